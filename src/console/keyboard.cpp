/*
 * Turns key events, or the bytes of redirected standard input, into single keys or an edited line.
 * read_line runs a loop: it fetches a key, maps it to an action, lets the LineEditor change its
 * state, and has draw repeat that change on the screen. Typed characters gather in the editor's
 * pending group, which goes into the text when it is full, when no further key waits, or before
 * another action runs. While echo is shown, the screen cursor must stand at the editor's insertion
 * point between two draws, so a change that moves one must move the other.
 */
#include "console/keyboard.hpp"

#include <initializer_list>
#include <span>

#include "frame/program_end.hpp"

namespace clacker::console {

namespace {

constexpr std::uint8_t kCarriageReturn = 13;
// Ctrl+G, whose action is the bell.
constexpr std::uint8_t kBellKey = 7;
// Redirected input has no key for the character 0; its byte 0 types this one instead.
constexpr std::uint8_t kRedirectedNulCharacter = 254;

// The span carries the count, so the leading 0 in {0, code} is a byte of the key and not an end
// mark.
ByteString key_string(std::initializer_list<std::uint8_t> bytes) {
  return ByteString(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

}  // namespace

Keyboard::Keyboard(TextScreen& screen, KeySource& keys, ByteInput& standard_input,
                   const frame::Redirection& redirection)
    : screen_(screen), keys_(keys), standard_input_(standard_input), redirection_(redirection) {}

void Keyboard::flush_keys() {
  keys_.flush_keys();
}

ByteString Keyboard::poll_key(bool wait) {
  if (redirection_.input_redirected) {
    for (;;) {
      const TakenByte taken = standard_input_.read_byte();
      if (taken.outcome == InputOutcome::redraw_wanted) {
        screen_.present();
        continue;
      }
      if (taken.outcome != InputOutcome::key) frame::end_program();
      return key_string({taken.byte});
    }
  }
  for (;;) {
    // Asked again on each round, so a skipped event does not lead into a take_key that blocks a
    // caller who did not want to wait.
    if (!wait && !keys_.key_waiting()) return {};
    const TakenKey taken = keys_.take_key();
    // Only line input refuses keys: what poll_key takes, or a discard throws away, rings nothing.
    if (taken.outcome == InputOutcome::refused) continue;
    if (!answer_non_key(taken.outcome)) continue;
    const DecodedKey key = decode_key(taken.event);
    switch (key.kind) {
      case KeyKind::nothing:
        return {};
      case KeyKind::break_code:
        continue;
      case KeyKind::character:
        return key_string({key.code});
      case KeyKind::extended:
        return key_string({0, key.code});
    }
  }
}

void Keyboard::wait_for_any_key() {
  for (;;) {
    const TakenKey taken = keys_.take_key();
    // The end of the keys is tested here because answer_non_key would end the program on it. The
    // event is not decoded, so even a key that makes nothing ends the wait.
    if (taken.outcome == InputOutcome::key || taken.outcome == InputOutcome::no_more_input) return;
    answer_non_key(taken.outcome);
  }
}

bool Keyboard::answer_non_key(InputOutcome outcome) {
  switch (outcome) {
    case InputOutcome::key:
      return true;
    case InputOutcome::refused:
      screen_.beep();
      return false;
    case InputOutcome::redraw_wanted:
      screen_.present();
      return false;
    case InputOutcome::no_more_input:
      // The terminal is gone: nobody is left to type, so the program ends as it would at "/".
      frame::end_program();
  }
  return false;
}

ByteString Keyboard::read_line(const ByteString& prompt, bool stay_on_row) {
  // Written before echo mode begins, so a redirected standard output gets the prompt too.
  for (std::size_t index = 0; index < prompt.size(); ++index) screen_.put_char(prompt[index]);
  LineEditor editor;
  screen_.begin_echo();
  // A prompt that fills the row leaves the cursor past the last column; this brings it to the next
  // row before the first key.
  if (echo_shown()) wrap_step(editor, 0);

  while (!editor.state().line_accepted) {
    const std::optional<DecodedKey> next =
        redirection_.input_redirected ? next_input_byte(editor) : next_keyboard_key(editor);
    // Comes from the keyboard alone: the keys ran out with characters pending, so these are put in
    // and drawn before the wait. Redirected bytes go in by groups of 16 or with the next action.
    if (!next) {
      draw(editor, editor.put_pending_group());
      continue;
    }
    const DecodedKey key = *next;
    const std::optional<EditAction> action = line_action(key);
    if (!action) continue;
    if (*action == EditAction::type) {
      draw(editor, editor.type_character(key.code));
      continue;
    }
    draw(editor, editor.put_pending_group());
    // Does not return, so act never gets break_line from here.
    if (*action == EditAction::break_line) end_line_input(editor, true);
    draw(editor, editor.act(*action));
  }
  accept_line(editor, stay_on_row);
  return ByteString(editor.text());
}

std::optional<DecodedKey> Keyboard::next_keyboard_key(const LineEditor& editor) {
  for (;;) {
    const bool waiting = keys_.key_waiting();
    if (!waiting && editor.state().pending_length > 0) return std::nullopt;
    // A key already there is taken at once: the cursor would only flicker.
    if (!waiting) {
      screen_.show_cursor(editor.state().insert_mode ? CursorShape::insert : CursorShape::normal);
      screen_.present();
    }
    TakenKey taken = keys_.take_key();
    // While the cursor shows, the wait goes on through redraws and refusals.
    while (!waiting && taken.outcome != InputOutcome::key &&
           taken.outcome != InputOutcome::no_more_input) {
      answer_non_key(taken.outcome);
      taken = keys_.take_key();
    }
    if (!waiting) screen_.hide_cursor();
    // Typed ahead, a refusal is a key with the bell for its action: the keys before it are put
    // into the text and drawn first, as for every other key that is refused.
    if (taken.outcome == InputOutcome::refused) return DecodedKey{KeyKind::character, kBellKey};
    if (!answer_non_key(taken.outcome)) continue;
    const DecodedKey key = decode_key(taken.event);
    if (key.kind != KeyKind::nothing) return key;
  }
}

DecodedKey Keyboard::next_input_byte(LineEditor& editor) {
  screen_.present();
  for (;;) {
    const TakenByte taken = standard_input_.read_byte();
    if (taken.outcome == InputOutcome::redraw_wanted) {
      screen_.present();
      continue;
    }
    if (taken.outcome != InputOutcome::key) end_line_input(editor, false);
    if (taken.byte == 0) return {KeyKind::character, kRedirectedNulCharacter};
    if (character_action(taken.byte)) return {KeyKind::character, taken.byte};
  }
}

void Keyboard::accept_line(const LineEditor& editor, bool stay_on_row) {
  // Echo mode goes off first: while it is on, put_char does not write to standard output.
  screen_.end_echo();
  if (redirection_.output_redirected) {
    for (const std::uint8_t code : editor.text()) screen_.put_char(code);
  }
  if (stay_on_row) return;
  // The line end goes to standard output, and is made on the screen as well where it echoed.
  if (redirection_.output_redirected && !redirection_.input_redirected) screen_.new_line();
  screen_.put_char(kCarriageReturn);
}

void Keyboard::end_line_input(LineEditor& editor, bool by_break) {
  // The pending text is put in and the cursor moved behind it, so later output starts after the
  // line and not inside it.
  draw(editor, editor.put_pending_group());
  draw(editor, editor.act(EditAction::end_of_line));
  screen_.end_echo();
  if (!by_break) frame::raise_error(frame::ErrorNumber::input_past_end_of_file);
  flush_keys();
  frame::break_program();
}

// The editor comes by reference after its action has run, so its state is the new one while
// outcome holds the old point and length. Without echo no text is drawn, but the bell and the key
// line still act.
void Keyboard::draw(const LineEditor& editor, const EditOutcome& outcome) {
  switch (outcome.effect) {
    case EditEffect::none:
      return;
    case EditEffect::bell:
      screen_.beep();
      return;
    case EditEffect::key_line_toggle:
      screen_.toggle_key_line();
      return;
    case EditEffect::redraw:
      if (echo_shown()) redraw(editor, outcome);
      return;
    case EditEffect::moved:
      if (!echo_shown()) return;
      const int to = editor.state().insertion_point;
      // Going left needs no drawing. Going right from 3 to 5 rewrites characters 3 and 4, with a
      // wrap check for index 4 and then 5.
      for (int at = outcome.old_point; at > to; --at) screen_.step_back();
      for (int at = outcome.old_point; at < to; ++at) {
        write_text_char(editor.text()[static_cast<std::size_t>(at)]);
        wrap_step(editor, at + 1);
      }
      return;
  }
}

void Keyboard::redraw(const LineEditor& editor, const EditOutcome& outcome) {
  const auto text = editor.text();
  const int point = editor.state().insertion_point;
  const int length = editor.state().line_length;
  // In abcd with the point at 2, deleting c gives first_changed 2 and length 3: d is written, one
  // blank covers the old d, one step back undoes the blank, and one more returns to 2.
  for (int at = outcome.first_changed; at < outcome.old_point; ++at) screen_.step_back();
  for (int at = outcome.first_changed; at < length; ++at) {
    write_text_char(text[static_cast<std::size_t>(at)]);
  }
  if (outcome.old_length > length) {
    for (int at = length; at < outcome.old_length; ++at) screen_.put_char(' ');
    for (int at = length; at < outcome.old_length; ++at) screen_.step_back();
  }
  if (point < length) {
    for (int at = point; at < length; ++at) screen_.step_back();
  } else {
    wrap_step(editor, point);
  }
}

void Keyboard::write_text_char(std::uint8_t code) {
  // In echo mode 255 is a prefix; doubled it shows its own glyph.
  if (code == 255) screen_.put_char(255);
  screen_.put_char(code);
}

// A full row leaves the cursor at columns + 1. Writing the character at index, or a blank at the
// end of the text, forces the move to the next row; the step back then leaves the cursor in column
// 1 there, with the text unchanged.
void Keyboard::wrap_step(const LineEditor& editor, int index) {
  const ScreenState& state = screen_.screen_state();
  if (state.cursor_column != state.columns + 1) return;
  const auto text = editor.text();
  write_text_char(static_cast<std::size_t>(index) < text.size()
                      ? text[static_cast<std::size_t>(index)]
                      : std::uint8_t{' '});
  screen_.step_back();
}

}  // namespace clacker::console
