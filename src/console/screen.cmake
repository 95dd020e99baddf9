add_library(console_screen STATIC ${CMAKE_CURRENT_LIST_DIR}/text_screen.cpp)
target_link_libraries(console_screen PUBLIC console_strings ports frame)
