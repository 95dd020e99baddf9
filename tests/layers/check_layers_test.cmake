# Plants one way round the layer check in a copy of the miniature tree beside this file, builds it,
# and expects the build to fail with the rule named (or, for the clean tree, to pass).
# Run as: cmake -DCASE=<name> -DCLACKER_ROOT=<source> -DWORK_DIR=<dir> -DCXX=<compiler> -P
cmake_minimum_required(VERSION 3.25)

set(tree "${WORK_DIR}/${CASE}/tree")
set(build "${WORK_DIR}/${CASE}/build")
file(REMOVE_RECURSE "${WORK_DIR}/${CASE}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/tree/" DESTINATION "${tree}")

set(console "${tree}/src/console/console.cpp")
set(to_io "src/console/console.cpp uses src/platform/io/io.hpp: console may not use platform_io")
if(CASE STREQUAL "clean")
  set(expected "")
elseif(CASE STREQUAL "macro")
  file(APPEND "${console}" "#define LOWER \"platform/io/io.hpp\"\n#include LOWER\n")
  set(expected "${to_io}")
elseif(CASE STREQUAL "comment")
  file(APPEND "${console}" "#include /* the device */ \"platform/io/io.hpp\"\n")
  set(expected "${to_io}")
elseif(CASE STREQUAL "generated_header")
  file(WRITE "${tree}/plant.cmake"
       "file(WRITE \${CMAKE_BINARY_DIR}/generated/made.hpp \"#include \\\"platform/io/io.hpp\\\"\\n\")\n")
  file(APPEND "${console}" "#include \"made.hpp\"\n")
  set(expected "${to_io}")
elseif(CASE STREQUAL "symlink_to_header")
  file(CREATE_LINK "../platform/io/io.hpp" "${tree}/src/console/io.hpp" SYMBOLIC)
  file(APPEND "${console}" "#include \"io.hpp\"\n")
  set(expected "${to_io}")
elseif(CASE STREQUAL "symlink_to_folder")
  file(CREATE_LINK "../platform" "${tree}/src/console/devices" SYMBOLIC)
  file(APPEND "${console}" "#include \"console/devices/io/io.hpp\"\n")
  set(expected "${to_io}")
elseif(CASE STREQUAL "outside_every_zone")
  file(WRITE "${tree}/src/helpers/helper.hpp" "#pragma once\n")
  file(APPEND "${console}" "#include \"helpers/helper.hpp\"\n")
  set(expected "src/console/console.cpp uses src/helpers/helper.hpp, which lies outside every zone")
elseif(CASE STREQUAL "tests_are_read")
  file(WRITE "${tree}/tests/e2e/e2e_test.cpp"
       "#include \"platform/io/io.hpp\"\nint main() { return 0; }\n")
  set(expected "tests/e2e/e2e_test.cpp uses src/platform/io/io.hpp: e2e may not use platform_io")
elseif(CASE STREQUAL "declared_by_hand")
  file(APPEND "${console}" "namespace clacker::platform { int io_value(); }\n"
                           "int console_lower() { return clacker::platform::io_value(); }\n")
  set(expected "library console \\(console.cpp.o\\) uses _ZN7clacker8platform8io_valueEv of "
               "library platform_io: console may not use platform_io")
elseif(CASE STREQUAL "printer_reaches_terminal")
  file(APPEND "${tree}/src/platform/printer/printer.cpp" "#include \"platform/terminal/terminal.hpp\"\n")
  set(expected "src/platform/printer/printer.cpp uses src/platform/terminal/terminal.hpp: "
               "platform_printer may not use platform_terminal")
else()
  message(FATAL_ERROR "no case ${CASE}")
endif()
string(CONCAT expected ${expected})

execute_process(COMMAND ${CMAKE_COMMAND} -S "${tree}" -B "${build}" -DCMAKE_CXX_COMPILER=${CXX}
                        -DCLACKER_ROOT=${CLACKER_ROOT}
                RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configure_said)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the miniature tree did not configure:\n${configure_said}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE built
                OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(expected STREQUAL "")
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the clean tree failed the check:\n${said}")
  endif()
elseif(built EQUAL 0)
  message(FATAL_ERROR "${CASE}: the build passed, although it should fail with: ${expected}")
elseif(NOT said MATCHES "${expected}")
  message(FATAL_ERROR "${CASE}: the build failed, but not with the rule: ${expected}\n${said}")
endif()
