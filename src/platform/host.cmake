add_library(platform_host STATIC ${CMAKE_CURRENT_LIST_DIR}/signals.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/host.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/standard_streams.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/system_clock.cpp)
target_link_libraries(platform_host PUBLIC console_ports frame)
