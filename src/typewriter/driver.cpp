/*
 * Runs the typewriter's stages in a fixed order over one shared state record. Set-up must come
 * first, because the later stages draw with the blank bar and the quote it stores there.
 */
#include "typewriter/driver.hpp"

#include "frame/program_end.hpp"

namespace clacker::typewriter {

Typewriter::Typewriter(console::Console& console) : console_(console) {}

void Typewriter::run_typewriter() {
  set_up();
  run_opening_screen();
  run_typing_loop();
  close_down();
}

void Typewriter::set_up() {
  console_.set_screen_mode({.mode = 0});
  console_.set_colours({.foreground = 7, .background = 0});
  console_.set_key_line(0);
  console_.clear_screen();
  state_.repeat_offered = 0;
  state_.quote = console_.char_string(34);
  state_.blank_bar = console::ByteString(std::string(78, ' '));
}

void Typewriter::close_down() {
  console_.clear_screen();
  console_.move_cursor({.row = 20, .column = 1});
  frame::end_program();
}

void Typewriter::pause() {
  // It counts in delay_counter, so a caller's loop over row_counter is not disturbed.
  counted_loop(state_.delay_counter, 1, 200, 1, [&] { console_.pause_pass(); });
}

}  // namespace clacker::typewriter
