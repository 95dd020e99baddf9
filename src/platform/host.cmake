# The one write loop, for every layer and tool that writes to a descriptor.
add_library(platform_io STATIC ${CMAKE_CURRENT_LIST_DIR}/write_all.cpp)
target_include_directories(platform_io PUBLIC ${PROJECT_SOURCE_DIR}/src)
add_library(platform_host STATIC ${CMAKE_CURRENT_LIST_DIR}/signals.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/host.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/standard_streams.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/system_clock.cpp)
target_link_libraries(platform_host PUBLIC platform_io console_ports frame)
