/*
 * Moves a Session from one typewriter screen to the next: each step sends its keys, then waits for
 * a condition on the emulated screen or for the program's exit. pass_opening_screen has to succeed
 * before lines can be typed.
 */
#include "harness/typewriter.hpp"

namespace e2e {

bool waiting_for_line(const Terminal& screen) {
  return screen.contains(typing_prompt) && screen.cursor_visible() &&
         screen.cursor() == input_position;
}

bool pass_opening_screen(Session& session, Here here) {
  if (!session.wait_for_text(opening_key_hint, default_timeout, here)) return false;
  session.press(VTERM_KEY_ENTER, VTERM_MOD_NONE, here);
  return session.wait_until(waiting_for_line, "the typing prompt with the cursor at row 14",
                            default_timeout, here);
}

bool redrawn_after_resume(Session& session, std::string_view typed, Here here) {
  return session.wait_until(
      [typed](const Terminal& screen) {
        // The row is compared with its trailing blanks removed, so a `typed` that ends in a space
        // can never match.
        return !screen.contains("Stopped") && screen.contains(typing_prompt) &&
               screen.row_text_trimmed(input_position.row) == typed;
      },
      "the screen drawn again with the line typed so far", default_timeout, here);
}

ExitStatus end_typing(Session& session, Here here) {
  session.send("/\r", here);
  return session.wait_exit(default_timeout, here);
}

}  // namespace e2e
