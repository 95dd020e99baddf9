# Runs the layering check on small trees of one source each: wrong-way includes must fail it,
# the includes each layer may use must pass. Run as: cmake -DCHECKER=<script> -DWORK_DIR=<dir> -P
cmake_minimum_required(VERSION 3.25)

# source | include as written | expected result (pass or fail)
set(cases
    "src/console/keyboard.cpp|\"platform/host/host.hpp\"|fail"
    "src/console/screen.hpp|\"typewriter/driver.hpp\"|fail"
    "src/typewriter/loop.cpp|\"platform/terminal/terminal_session.hpp\"|fail"
    "src/frame/program.cpp|\"console/console.hpp\"|fail"
    "src/platform/input.cpp|\"frame/program_end.hpp\"|fail"
    "src/platform/input.cpp|\"console/text_screen.hpp\"|fail"
    # the ways round a check that reads only one form
    "src/platform/input.cpp|<console/text_screen.hpp>|fail"
    "src/platform/input.cpp|\"platform/../console/text_screen.hpp\"|fail"
    "src/platform/input.cpp|\"../console/text_screen.hpp\"|fail"
    "src/console/keyboard.cpp|\"./../platform/host/host.hpp\"|fail"
    # the folders beside the layers
    "tools/paper/model/page_model.cpp|\"console/text_screen.hpp\"|fail"
    "tools/clacker-paper.cpp|<platform/terminal/terminal_session.hpp>|fail"
    "src/console/keyboard.cpp|\"paper/model/page_model.hpp\"|fail"
    "src/platform/input.cpp|\"harness/session.hpp\"|fail"
    "fuzz/key_fuzz.cpp|\"harness/session.hpp\"|fail"
    "tools/clacker-paper.cpp|\"platform/io/write_all.hpp\"|pass"
    "tools/clacker-paper.cpp|\"paper/pdf/pdf_writer.hpp\"|pass"
    "bench/paper_bench.cpp|\"harness/session.hpp\"|pass"
    "fuzz/key_fuzz.cpp|\"platform/keys/key_sequence_decoder.hpp\"|pass"
    "src/platform/input.cpp|\"ports/key_port.hpp\"|pass"
    "src/platform/host/host.hpp|<ports/host_port.hpp>|pass"
    "src/platform/input.cpp|<sys/ioctl.h>|pass"
    "src/console/keyboard.cpp|\"frame/program_end.hpp\"|pass"
    "src/console/keyboard.cpp|\"keyboard.hpp\"|pass"
    "src/main.cpp|\"platform/host/host.hpp\"|pass"
    "src/typewriter/loop.cpp|\"console/console.hpp\"|pass")

set(failures "")
set(n 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 source)
  list(GET fields 1 written)
  list(GET fields 2 expected)
  math(EXPR n "${n} + 1")
  set(tree "${WORK_DIR}/tree${n}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/${source}" "#include <vector>\n#include ${written}\n")
  string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" header "${written}")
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
