// The keyboard operations: poll_key takes one waiting key without echo, read_line reads one
// edited line with echo through the text screen.
//
// Both take key events from the KeySource, or bytes of standard input once start-up has found it
// redirected. Before it waits for a key, read_line brings the display up to date and shows the
// cursor in the shape of the editing mode; the cursor is hidden again as soon as the key is there.
// The break key or Ctrl+C during read_line, the end of redirected input and the string store all
// end the program through the frame and do not return.
#pragma once

#include <cstdint>
#include <optional>

#include "console/byte_string.hpp"
#include "console/key_actions.hpp"
#include "console/line_editor.hpp"
#include "console/text_screen.hpp"
#include "frame/redirection.hpp"
#include "ports/key_port.hpp"
#include "ports/stdio_port.hpp"

namespace clacker::console {

class Keyboard {
 public:
  // redirection is read from the first key on; start-up fills it in before that.
  Keyboard(TextScreen& screen, KeySource& keys, ByteInput& standard_input,
           const frame::Redirection& redirection = frame::kNoRedirection);

  // The empty string when no key waits; else one byte (a character) or the two bytes 0 and the
  // scan code (a key that makes no character). With input redirected: the next byte, waiting for
  // it; the end of the input ends the program in order.
  // With wait, a key that is not there yet is waited for (the caller would only poll again).
  ByteString poll_key(bool wait = false);
  // The accepted text, 0 to 255 bytes, without the Enter. Unless stay_on_row, the cursor goes to
  // the start of the next row afterwards.
  ByteString read_line(const ByteString& prompt, bool stay_on_row = false);
  // Discards every key that waits.
  void flush_keys();
  // Waits for one key and ignores it; also returns once no key can come.
  void wait_for_any_key();

 private:
  // The next key for the editor: nullopt when the keys ran out while characters are pending.
  std::optional<DecodedKey> next_keyboard_key(const LineEditor& editor);
  // The next byte of redirected input as a key; its end ends line input.
  DecodedKey next_input_byte(LineEditor& editor);
  // Beeps for a refusal, presents for a redraw; true for a key. Ends the program once no key
  // can come.
  bool answer_non_key(InputOutcome outcome);
  void accept_line(const LineEditor& editor, bool stay_on_row);
  [[noreturn]] void end_line_input(LineEditor& editor, bool by_break);

  // The echo of the editor on the screen.
  bool echo_shown() const { return !redirection_.echo_nowhere(); }
  void draw(const LineEditor& editor, const EditOutcome& outcome);
  void write_text_char(std::uint8_t code);
  void wrap_step(const LineEditor& editor, int index);
  void redraw(const LineEditor& editor, const EditOutcome& outcome);

  TextScreen& screen_;
  KeySource& keys_;
  ByteInput& standard_input_;
  const frame::Redirection& redirection_;
};

}  // namespace clacker::console
