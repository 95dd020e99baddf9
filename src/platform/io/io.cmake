# The one write loop, the one read loop, the signals and the monotonic clock, for every platform library and tool;
# none knows the frame.
add_library(platform_io STATIC ${CMAKE_CURRENT_LIST_DIR}/write_all.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/read_file.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/signals.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/shown_value.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/lock_holder.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/system_clock.cpp)
target_include_directories(platform_io PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(platform_io PUBLIC ports)
