add_library(platform_terminal STATIC
            ${CMAKE_CURRENT_LIST_DIR}/after_the_end.cpp
            ${CMAKE_CURRENT_LIST_DIR}/terminal_capabilities.cpp
            ${CMAKE_CURRENT_LIST_DIR}/terminal_renderer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/terminal_session.cpp
            ${CMAKE_CURRENT_LIST_DIR}/terminal_display.cpp
            ${CMAKE_CURRENT_LIST_DIR}/window_size.cpp
            ${CMAKE_CURRENT_LIST_DIR}/window_place.cpp)
target_link_libraries(platform_terminal PUBLIC charset platform_io ports PkgConfig::TINFO)
