# The host as the frame sees it, and the redirected standard streams.
add_library(platform_host STATIC ${CMAKE_CURRENT_LIST_DIR}/host.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/standard_streams.cpp)
target_link_libraries(platform_host PUBLIC platform_io ports)
