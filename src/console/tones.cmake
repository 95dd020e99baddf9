add_library(console_tones STATIC ${CMAKE_CURRENT_LIST_DIR}/tone_player.cpp)
target_link_libraries(console_tones PUBLIC ports frame)
