add_library(console_strings STATIC ${CMAKE_CURRENT_LIST_DIR}/byte_string.cpp)
target_link_libraries(console_strings PUBLIC ports frame)
