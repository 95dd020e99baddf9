// The line editor of read_line: the state of one line being typed and the editing actions on it.
//
// The editor only changes its state. Each action reports what the echo must do on the screen, and
// the drawing reads the state afterwards; so the editor needs no screen, and the text always sits
// in consecutive cells from where the line began, however the screen scrolls meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console/key_actions.hpp"

namespace clacker::console {

inline constexpr int kMaxLineLength = 255;
inline constexpr int kPendingGroupSize = 16;

struct LineEditorState {
  std::array<std::uint8_t, kMaxLineLength> line_text{};
  int line_length = 0;
  int insertion_point = 0;  // 0 to line_length; line_length: after the end of the text
  bool insert_mode = false;
  // Characters typed ahead and not yet put into line_text.
  std::array<std::uint8_t, kPendingGroupSize> pending_group{};
  int pending_length = 0;
  bool line_accepted = false;
};

enum class EditEffect {
  none,
  // Write the text again from first_changed; old_point and old_length are from before the action.
  redraw,
  // The cursor went from old_point to insertion_point through the text, one character at a time.
  moved,
  bell,
  key_line_toggle,
};

struct EditOutcome {
  EditEffect effect = EditEffect::none;
  int first_changed = 0;
  int old_point = 0;
  int old_length = 0;
  bool operator==(const EditOutcome&) const = default;
};

class LineEditor {
 public:
  const LineEditorState& state() const { return state_; }
  std::span<const std::uint8_t> text() const {
    return std::span(state_.line_text).first(static_cast<std::size_t>(state_.line_length));
  }

  // A typed character joins the pending group; a full group is put into the text first, and the
  // outcome is that of putting it in.
  EditOutcome type_character(std::uint8_t code);
  // Puts the pending group into the text as one group; a group that does not fit is dropped whole.
  EditOutcome put_pending_group();
  // Any action but typing. The caller puts the pending group into the text first. Break acts as
  // end of line here; what ends the program is the caller's part.
  EditOutcome act(EditAction action);

 private:
  EditOutcome insert_group(std::span<const std::uint8_t> group);
  EditOutcome move_to(int point);
  EditOutcome redraw_from(int first_changed, int old_point, int old_length) const;
  EditOutcome word_left();
  EditOutcome word_right();
  EditOutcome remove_at(int index, int new_point);

  LineEditorState state_;
};

}  // namespace clacker::console
