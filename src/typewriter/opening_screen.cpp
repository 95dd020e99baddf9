/*
 * Draws the opening screen and holds it until a key arrives: a banner in reversed colours where
 * the title moves in leftwards and the credit rightwards, then the instructions and two tones.
 * Both moves redraw the text one column further on each pass and are paced by pause(). Afterwards
 * the rows below the banner are blanked for the typing loop.
 */
#include "typewriter/driver.hpp"

namespace clacker::typewriter {

namespace {
using console::ByteString;
}  // namespace

void Typewriter::run_opening_screen() {
  TypewriterState& state = state_;
  console_.set_colours({.foreground = 0, .background = 7});
  counted_loop(state.row_counter, 1, 4, 1, [&] {
    console_.move_cursor({.row = as_position(state.row_counter), .column = 1});
    console_.write_text(state.blank_bar, true);
  });
  const ByteString title("Clacker! ");
  // The title's trailing blank wipes the exclamation mark left by the pass before: drawn at column
  // 65, it puts the blank on column 73, where the mark stood.
  counted_loop(state.row_counter, 66, 5, -1, [&] {
    console_.move_cursor({.row = 2, .column = as_position(state.row_counter)});
    console_.write_text(title, true);
    pause();
  });
  const ByteString credit(" Written by Quillhammer");
  // Moving right, it is the leading blank that covers the old first letter.
  counted_loop(state.row_counter, 5, 28, 1, [&] {
    console_.move_cursor({.row = 3, .column = as_position(state.row_counter)});
    console_.write_text(credit, true);
    pause();
  });
  // Drawn only now because the title's path crosses these columns.
  console_.move_cursor({.row = 2, .column = 64});
  console_.write_text(ByteString("Ver 1.1 (i)"), true);
  console_.set_colours({.foreground = 7, .background = 0});

  console_.move_cursor({.row = 8, .column = 1});
  console_.write_text(ByteString("This program simulates a typewriter.  Text which is "), false);
  console_.write_text(ByteString("entered on the screen is"), true);
  console_.write_text(ByteString(), true);
  console_.write_text(ByteString("sent to your printer.  No editing is provided."), true);
  console_.move_cursor({.row = 16, .column = 1});
  console_.write_text(ByteString("Make sure printer is on-line and ready to go."), true);
  console_.move_cursor({.row = 20, .column = 23});
  console_.write_text(ByteString("Press the "), false);
  console_.set_colours({.foreground = 0, .background = 7});
  console_.write_text(ByteString(" Return "), false);
  console_.set_colours({.foreground = 7, .background = 0});
  console_.write_text(ByteString(" key when ready..."), true);

  console_.sound_tone(800, 3);
  console_.sound_tone(600, 6);
  // Whichever key comes ends the wait, not just Return.
  while (console_.poll_key().empty()) {
  }

  console_.move_cursor({.row = 8, .column = 1});
  for (int row = 0; row < 15; ++row) console_.write_text(state.blank_bar, false);
  console_.write_text(state.blank_bar, true);
}

}  // namespace clacker::typewriter
