/*
 * Holds one line in a fixed array of 255 bytes and applies edits to it, returning for each a
 * record of what the echo has to redraw. type_character queues characters; put_pending_group hands
 * the queue to insert_group, which checks the length before it changes the text. act reads the
 * point and length first, so the outcome can carry the old values while the state already has the
 * new ones. The insertion point stays within 0 to line_length throughout.
 */
#include "console/line_editor.hpp"

#include <algorithm>

namespace clacker::console {

namespace {

// Codes from 128 up and the underscore count as separators.
bool is_word_character(std::uint8_t code) {
  return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
         (code >= '0' && code <= '9');
}

// Actions that leave insert mode before they act; the others keep it.
bool ends_insert_mode(EditAction action) {
  // An action missing from this list, such as a delete or the tab, keeps insert mode; a new one
  // does so too until it is added.
  switch (action) {
    case EditAction::accept:
    case EditAction::break_line:
    case EditAction::start_of_line:
    case EditAction::end_of_line:
    case EditAction::cursor_left:
    case EditAction::cursor_right:
    case EditAction::word_left:
    case EditAction::word_right:
    case EditAction::erase_to_end:
    case EditAction::erase_line:
    case EditAction::no_action:
      return true;
    default:
      return false;
  }
}

constexpr int kTabWidth = 8;

}  // namespace

EditOutcome LineEditor::type_character(std::uint8_t code) {
  EditOutcome outcome;
  // The 17th character finds the group full: the first 16 are put into the text and it starts a
  // new group, even if they were refused.
  if (state_.pending_length == kPendingGroupSize) outcome = put_pending_group();
  state_.pending_group[static_cast<std::size_t>(state_.pending_length++)] = code;
  return outcome;
}

EditOutcome LineEditor::put_pending_group() {
  const auto group =
      std::span(state_.pending_group).first(static_cast<std::size_t>(state_.pending_length));
  // Clearing the count leaves the bytes in place for the span to read; the group is gone even when
  // insert_group refuses it.
  state_.pending_length = 0;
  if (group.empty()) return {};
  return insert_group(group);
}

EditOutcome LineEditor::insert_group(std::span<const std::uint8_t> group) {
  const int group_length = static_cast<int>(group.size());
  const int old_point = state_.insertion_point;
  const int old_length = state_.line_length;
  auto* const text = state_.line_text.data();
  if (state_.insert_mode) {
    if (old_length + group_length > kMaxLineLength) return {EditEffect::bell};
    // Copied from the back because the ranges overlap: from the front, the tail would overwrite
    // itself.
    std::copy_backward(text + old_point, text + old_length, text + old_length + group_length);
    state_.line_length = old_length + group_length;
  } else {
    // Overwriting 5 bytes at point 3 of a 6-byte line gives 2 past the end and a length of 8; a
    // result of 0 or less leaves the length as it is.
    const int past_end = old_point + group_length - old_length;
    if (past_end > 0 && old_length + past_end > kMaxLineLength) return {EditEffect::bell};
    if (past_end > 0) state_.line_length = old_length + past_end;
  }
  std::copy(group.begin(), group.end(), text + old_point);
  state_.insertion_point = old_point + group_length;
  return redraw_from(old_point, old_point, old_length);
}

EditOutcome LineEditor::act(EditAction action) {
  if (ends_insert_mode(action)) state_.insert_mode = false;
  const int point = state_.insertion_point;
  const int length = state_.line_length;
  switch (action) {
    case EditAction::type:
      return {};
    case EditAction::accept:
      state_.line_accepted = true;
      return {};
    case EditAction::start_of_line:
      state_.insertion_point = 0;
      return redraw_from(point, point, length);
    case EditAction::break_line:
    case EditAction::end_of_line:
      state_.insertion_point = length;
      return redraw_from(point, point, length);
    case EditAction::cursor_left:
      return point > 0 ? move_to(point - 1) : EditOutcome{};
    case EditAction::cursor_right:
      // At the end of the text the cursor types a space.
      if (point < length) return move_to(point + 1);
      // With the pending group emptied by the caller, this just queues the space, which enters the
      // text with the next put.
      return type_character(' ');
    case EditAction::word_left:
      return word_left();
    case EditAction::word_right:
      return word_right();
    case EditAction::erase_to_end:
      state_.line_length = point;
      return redraw_from(point, point, length);
    case EditAction::erase_line:
      state_.line_length = 0;
      state_.insertion_point = 0;
      return redraw_from(0, point, length);
    case EditAction::delete_char:
      return point < length ? remove_at(point, point) : EditOutcome{};
    case EditAction::delete_left:
      if (point > 0) return remove_at(point - 1, point - 1);
      // At the start of the line the first character goes and the point stays at 0.
      return length > 0 ? remove_at(0, 0) : EditOutcome{};
    case EditAction::tab: {
      std::array<std::uint8_t, kTabWidth> spaces{};
      spaces.fill(' ');
      // At point 10 this is 6 spaces, up to the next multiple of 8; at point 8 it is a full 8.
      // Outside insert mode they overwrite text.
      return insert_group(
          std::span(spaces).first(static_cast<std::size_t>(kTabWidth - point % kTabWidth)));
    }
    case EditAction::insert_toggle:
      state_.insert_mode = !state_.insert_mode;
      return {};
    case EditAction::key_line_toggle:
      return {EditEffect::key_line_toggle};
    case EditAction::bell:
      return {EditEffect::bell};
    case EditAction::no_action:
    case EditAction::function_key:
      return {};
  }
  return {};
}

EditOutcome LineEditor::move_to(int point) {
  const EditOutcome outcome{EditEffect::moved, 0, state_.insertion_point, state_.line_length};
  state_.insertion_point = point;
  return outcome;
}

EditOutcome LineEditor::redraw_from(int first_changed, int old_point, int old_length) const {
  return {EditEffect::redraw, first_changed, old_point, old_length};
}

// Skips separators, then the word before them: in "ab cd" it goes from 5 to 3, and from 3 to 0.
EditOutcome LineEditor::word_left() {
  const auto& text = state_.line_text;
  int point = state_.insertion_point;
  while (point > 0 && !is_word_character(text[static_cast<std::size_t>(point - 1)])) --point;
  while (point > 0 && is_word_character(text[static_cast<std::size_t>(point - 1)])) --point;
  return point != state_.insertion_point ? move_to(point) : EditOutcome{};
}

// Skips the rest of the word, then the separators: in "ab cd" it goes from 0 to 3, and from 3 to
// the end.
EditOutcome LineEditor::word_right() {
  const auto& text = state_.line_text;
  const int length = state_.line_length;
  int point = state_.insertion_point;
  while (point < length && is_word_character(text[static_cast<std::size_t>(point)])) ++point;
  while (point < length && !is_word_character(text[static_cast<std::size_t>(point)])) ++point;
  return point != state_.insertion_point ? move_to(point) : EditOutcome{};
}

EditOutcome LineEditor::remove_at(int index, int new_point) {
  const int old_point = state_.insertion_point;
  const int old_length = state_.line_length;
  auto* const text = state_.line_text.data();
  // index must lie below line_length. The tail moves one place left, and copying forward works
  // because the target lies before the source.
  std::copy(text + index + 1, text + old_length, text + index);
  state_.line_length = old_length - 1;
  state_.insertion_point = new_point;
  return redraw_from(index, old_point, old_length);
}

}  // namespace clacker::console
