# Fails when a source includes a header of a layer it may not use, so that the dependency arrows
# keep pointing down. Run as a script: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
#
# Every include is read, in both forms ("..." and <...>), and resolved the way the compiler would
# find it in this tree: beside the including file first (after `..` is normalised away), then from
# the include roots. What it resolves to is judged by the zone it lands in; an include that lands
# in no zone of the tree is a system or library header and is not judged.
#
# Each zone lists the zones its files may include, or single headers of another zone.
cmake_minimum_required(VERSION 3.25)

# zone -> folder of the tree
set(folder_typewriter src/typewriter)
set(folder_console src/console)
set(folder_frame src/frame)
set(folder_charset src/charset)
set(folder_ports src/ports)
set(folder_platform src/platform)
set(folder_paper tools/paper)
set(folder_tools tools)
set(folder_harness tests/e2e/harness)
set(folder_fakes tests/fakes)
set(folder_bench bench)
set(folder_fuzz fuzz)
# Most specific first: tools/paper before tools.
set(zones typewriter console frame charset ports platform paper tools harness fakes bench fuzz)
set(src_layers typewriter console frame charset ports platform)

# The platform sees the console and the frame only through the ports. The virtual printer stands
# beside the layers: it shares the code page table and the one careful write, nothing else.
set(allowed_typewriter typewriter console frame ports)
set(allowed_console console frame charset ports)
set(allowed_frame frame ports)
set(allowed_charset charset)
set(allowed_ports ports)
set(allowed_platform platform charset ports)
set(allowed_main ${src_layers})
set(allowed_paper paper charset platform/io/write_all.hpp)
set(allowed_tools tools paper charset platform/io/write_all.hpp)
set(allowed_bench bench ${src_layers} paper harness)
set(allowed_fuzz fuzz ${src_layers} paper fakes)

# Include roots, as the targets' include directories give them.
set(include_roots src tools tests/e2e tests/fakes)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR")
endif()
cmake_path(NORMAL_PATH SOURCE_DIR OUTPUT_VARIABLE root)
string(REGEX REPLACE "/$" "" root "${root}")

# The zone of a path relative to the tree (empty when it lies in none), and the path inside it.
function(zone_of relative out_zone)
  set(${out_zone} "" PARENT_SCOPE)
  foreach(zone IN LISTS zones)
    if(relative MATCHES "^${folder_${zone}}/")
      set(${out_zone} ${zone} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Where `header`, included from the file at `source` (relative to the tree), lands: a path
# relative to the tree, or empty for a header from outside it. A quoted include is looked for
# beside its file first, as the compiler does.
function(resolve_include source header quoted out_path)
  set(${out_path} "" PARENT_SCOPE)
  cmake_path(GET source PARENT_PATH source_dir)
  set(named_folder "")
  set(places "")
  if(quoted)
    list(APPEND places "${source_dir}")
  endif()
  list(APPEND places ${include_roots})
  foreach(place IN LISTS places)
    set(candidate "${place}/${header}")
    cmake_path(NORMAL_PATH candidate)
    if(candidate MATCHES "^\\.\\./" OR candidate STREQUAL "..")
      continue()  # leaves the tree
    endif()
    if(EXISTS "${root}/${candidate}")
      set(${out_path} "${candidate}" PARENT_SCOPE)
      return()
    endif()
    # A header that is not there (yet) is judged by the zone its path names: a path that climbs
    # out of its folder with `..`, or one whose first folder is a zone's from an include root.
    if(named_folder)
      continue()
    endif()
    zone_of("${candidate}" zone)
    if(NOT zone)
      continue()
    endif()
    if(place STREQUAL source_dir)
      if(NOT candidate MATCHES "^${source_dir}/")
        set(named_folder "${candidate}")
      endif()
    elseif(header MATCHES "/")
      string(REGEX REPLACE "^(${place}/[^/]+)/.*" "\\1" named "${candidate}")
      if(named STREQUAL folder_${zone})
        set(named_folder "${candidate}")
      endif()
    endif()
  endforeach()
  set(${out_path} "${named_folder}" PARENT_SCOPE)
endfunction()

set(wrong "")
file(GLOB_RECURSE sources "${root}/src/*.cpp" "${root}/src/*.hpp" "${root}/tools/*.cpp"
     "${root}/tools/*.hpp" "${root}/bench/*.cpp" "${root}/bench/*.hpp" "${root}/fuzz/*.cpp"
     "${root}/fuzz/*.hpp")
foreach(source_path IN LISTS sources)
  file(RELATIVE_PATH source "${root}" "${source_path}")
  if(source STREQUAL "src/main.cpp")
    set(zone main)
  else()
    zone_of("${source}" zone)
  endif()
  if(NOT zone)
    continue()
  endif()
  file(STRINGS "${source_path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
    set(quoted OFF)
    if(line MATCHES "include[ \t]*\"")
      set(quoted ON)
    endif()
    resolve_include("${source}" "${header}" ${quoted} target)
    if(NOT target)
      continue()
    endif()
    zone_of("${target}" target_zone)
    if(NOT target_zone OR target_zone STREQUAL zone)
      continue()
    endif()
    string(REPLACE "${folder_${target_zone}}/" "${target_zone}/" named "${target}")
    if(target_zone IN_LIST allowed_${zone} OR named IN_LIST allowed_${zone})
      continue()
    endif()
    string(APPEND wrong "  ${source} includes ${header} (${target})\n")
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "Includes that go the wrong way between layers:\n${wrong}"
                      "A lower layer returns what happened; see doc/ARCHITECTURE.md.")
endif()
