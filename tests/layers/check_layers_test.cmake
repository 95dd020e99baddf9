# Runs the layering check on small trees of one source each: wrong-way includes must fail it,
# the includes each layer may use must pass. Run as: cmake -DCHECKER=<script> -DWORK_DIR=<dir> -P
cmake_minimum_required(VERSION 3.25)

# source | included header | expected result (pass or fail)
set(cases
    "src/console/keyboard.cpp|platform/host.hpp|fail"
    "src/console/screen.hpp|typewriter/driver.hpp|fail"
    "src/typewriter/loop.cpp|platform/terminal_session.hpp|fail"
    "src/frame/program.cpp|console/console.hpp|fail"
    "src/platform/input.cpp|frame/program_end.hpp|fail"
    "src/platform/input.cpp|console/text_screen.hpp|fail"
    "src/platform/input.cpp|ports/key_port.hpp|pass"
    "src/platform/host.hpp|ports/host_port.hpp|pass"
    "src/console/keyboard.cpp|frame/program_end.hpp|pass"
    "src/console/keyboard.cpp|keyboard.hpp|pass"
    "src/typewriter/loop.cpp|console/console.hpp|pass")

set(failures "")
set(n 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 source)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  math(EXPR n "${n} + 1")
  set(tree "${WORK_DIR}/tree${n}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/${source}" "#include <vector>\n#include \"${header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECKER}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE said)
  if(result EQUAL 0)
    set(got pass)
  else()
    set(got fail)
    if(NOT said MATCHES "${source} includes ${header}")
      string(APPEND failures "  ${source} -> ${header}: the report does not name it\n")
    endif()
  endif()
  if(NOT got STREQUAL expected)
    string(APPEND failures "  ${source} -> ${header}: ${got}, expected ${expected}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The layering check judged wrongly:\n${failures}")
endif()
