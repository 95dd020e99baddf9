add_library(console_printer STATIC ${CMAKE_CURRENT_LIST_DIR}/printer_channel.cpp)
target_link_libraries(console_printer PUBLIC console_strings ports frame)
