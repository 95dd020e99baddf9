# The virtual printer: a pseudo-terminal whose bytes are appended to a file.
add_executable(clacker-paper ${CMAKE_CURRENT_LIST_DIR}/clacker-paper.cpp)
target_link_libraries(clacker-paper PRIVATE platform_io)
set_target_properties(clacker-paper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
