# Sound outputs: the PC speaker (console ioctl, event device), ALSA, a WAV file, silence, and the
# tick thread that times them.
add_library(platform_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sound_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tick_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/square_wave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alsa_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pc_speaker.cpp)
# ALSA's headers only: the library is loaded when a sound card is tried (alsa_output.cpp).
target_include_directories(platform_sound PRIVATE
                           $<TARGET_PROPERTY:PkgConfig::ALSA,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(platform_sound PUBLIC platform_io ports ${CMAKE_DL_LIBS})
