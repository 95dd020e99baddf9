# The host as the frame sees it, the redirected standard streams, and the limits of the process.
add_library(platform_host STATIC ${CMAKE_CURRENT_LIST_DIR}/host.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/standard_streams.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/process_limits.cpp)
target_link_libraries(platform_host PUBLIC platform_io ports)
