add_library(platform_host STATIC ${CMAKE_CURRENT_LIST_DIR}/signals.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/host.cpp)
target_link_libraries(platform_host PUBLIC console_ports frame)
