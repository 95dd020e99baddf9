# libFuzzer targets, built only with CLACKER_FUZZ=ON and clang. Included before the libraries are
# added, so that all of them are compiled with the fuzzer's coverage hooks and the sanitizers;
# only the targets themselves link the fuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "CLACKER_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# clang 14 finds no std::source_location in this libstdc++; the folder supplies one.
include_directories(BEFORE SYSTEM ${CMAKE_CURRENT_LIST_DIR}/compat)

foreach(target IN ITEMS key_input terminal_input screen page_model)
  add_executable(fuzz_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp)
  target_include_directories(fuzz_${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                                                    ${PROJECT_SOURCE_DIR}/tests/fakes)
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
endforeach()
target_link_libraries(fuzz_key_input PRIVATE console_keyboard platform_keys)
target_link_libraries(fuzz_terminal_input PRIVATE platform_keys)
target_link_libraries(fuzz_screen PRIVATE console_screen)
target_link_libraries(fuzz_page_model PRIVATE paper_model)
