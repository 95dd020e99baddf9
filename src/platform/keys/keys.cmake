add_library(platform_keys STATIC
            ${CMAKE_CURRENT_LIST_DIR}/key_sequence_decoder.cpp
            ${CMAKE_CURRENT_LIST_DIR}/known_key_sequences.cpp
            ${CMAKE_CURRENT_LIST_DIR}/pc_character_keys.cpp
            ${CMAKE_CURRENT_LIST_DIR}/input_charset.cpp
            ${CMAKE_CURRENT_LIST_DIR}/key_trace.cpp
            ${CMAKE_CURRENT_LIST_DIR}/terminal_input.cpp)
target_link_libraries(platform_keys PUBLIC platform_terminal ports PkgConfig::TINFO)
