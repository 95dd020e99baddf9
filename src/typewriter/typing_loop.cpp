/*
 * Reads lines and passes them to the printer until a lone slash is entered, which returns control
 * to run_typewriter for the closing sequence. Each cycle redraws the hints, reads a line, resolves
 * a repeat request, prints, and keeps the printed line in the state record for the next cycle to
 * show or repeat.
 */
#include "typewriter/driver.hpp"

namespace clacker::typewriter {

namespace {
using console::ByteString;
}  // namespace

void Typewriter::run_typing_loop() {
  TypewriterState& state = state_;
  const ByteString use_single("   Use a single ");
  bool first_cycle = true;
  for (;;) {
    // The first cycle has no previous line; without this test the empty string would be announced
    // as a blank one.
    if (!first_cycle) {
      // Show the previous line.
      console_.move_cursor({.row = 12, .column = 1});
      for (int row = 0; row < 6; ++row) console_.write_text(state.blank_bar, false);
      console_.write_text(state.blank_bar, true);
      console_.move_cursor({.row = 13, .column = 1});
      if (!state.previous_line.empty()) {
        console_.write_text(state.previous_line, true);
      } else {
        // An empty line would be invisible on the screen, so a notice in reversed colours stands
        // in for it.
        console_.set_colours({.foreground = 0, .background = 7});
        console_.write_text(ByteString(" previous line was blank "), true);
        console_.set_colours({.foreground = 7, .background = 0});
      }
    }
    first_cycle = false;

    // Prompt and hints.
    counted_loop(state.row_counter, 14, 21, 1, [&] {
      console_.move_cursor({.row = as_position(state.row_counter), .column = 1});
      console_.write_text(state.blank_bar, false);
    });
    console_.write_text(state.blank_bar, true);
    console_.move_cursor({.row = 16, .column = 1});
    console_.write_text(ByteString("Enter line to be typed onto your printer."), true);
    console_.write_text(ByteString(), true);
    console_.write_text(ByteString("   Use only the "), false);
    console_.set_colours({.foreground = 0, .background = 7});
    console_.write_text(ByteString(" Return "), false);
    console_.set_colours({.foreground = 7, .background = 0});
    console_.write_text(ByteString(" key for a blank line."), true);
    console_.write_text(ByteString(), true);
    if (state.repeat_offered != 0) {
      console_.write_text(use_single, false);
      console_.write_text(state.quote, false);
      console_.write_text(ByteString("="), false);
      console_.write_text(state.quote, false);
      console_.write_text(ByteString(" to repeat previous line."), true);
      console_.write_text(ByteString(), true);
    }
    console_.write_text(use_single, false);
    console_.write_text(state.quote, false);
    console_.write_text(ByteString("/"), false);
    console_.write_text(state.quote, false);
    console_.write_text(ByteString(" to end program."), true);
    // The hints start at row 16, so the cursor has to go back up to the input row after they are
    // drawn.
    console_.move_cursor({.row = 14, .column = 1});

    // Read a line, after throwing away what was typed ahead.
    while (!console_.poll_key().empty()) {
    }
    console_.assign_string(state.entered_line, console_.read_line(ByteString()));

    // Interpret it: exact comparison of the whole line.
    if (console_.strings_equal(state.entered_line, ByteString("/"))) return;
    // This does not depend on repeat_offered: in the first cycle, before the hint is shown, "="
    // takes the still empty previous_line.
    if (console_.strings_equal(state.entered_line, ByteString("="))) {
      console_.assign_string(state.entered_line, state.previous_line);
    }

    console_.print_line(state.entered_line);

    // The repeated text is stored, not the "=" itself, so repeats can be chained: "abc", "=", "="
    // sends abc three times.
    console_.assign_string(state.previous_line, state.entered_line);
    state.repeat_offered = 1;
  }
}

}  // namespace clacker::typewriter
