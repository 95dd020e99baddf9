# Fails when a source includes a header of a layer it may not use, so that the dependency arrows
# keep pointing down. Run as a script: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
#
# Each layer lists what its files may include besides the standard and system headers: a folder
# (every header in it). The platform sees the console and the frame only through the ports.
cmake_minimum_required(VERSION 3.25)

set(allowed_typewriter typewriter console frame ports)
set(allowed_console console frame charset ports)
set(allowed_frame frame ports)
set(allowed_charset charset)
set(allowed_ports ports)
set(allowed_platform platform charset ports)
set(layers typewriter console frame charset ports platform)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR")
endif()

set(wrong "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${layer}/*.cpp" "${SOURCE_DIR}/src/${layer}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" folder "${header}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the source
      endif()
      if(NOT folder IN_LIST allowed_${layer} AND NOT header IN_LIST allowed_${layer})
        file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
        string(APPEND wrong "  ${where} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "Includes that go the wrong way between layers:\n${wrong}"
                      "A lower layer returns what happened; see doc/ARCHITECTURE.md.")
endif()
