add_library(console_keyboard STATIC
            ${CMAKE_CURRENT_LIST_DIR}/key_actions.cpp
            ${CMAKE_CURRENT_LIST_DIR}/line_editor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp)
target_link_libraries(console_keyboard PUBLIC console_screen console_strings ports frame)
