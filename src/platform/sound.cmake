add_library(platform_sound STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_outputs.cpp)
target_link_libraries(platform_sound PUBLIC platform_host console_ports PkgConfig::ALSA)
