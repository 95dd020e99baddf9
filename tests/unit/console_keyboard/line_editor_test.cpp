#include "console/line_editor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clacker::console {
namespace {

std::string text_of(const LineEditor& editor) {
  return std::string(editor.text().begin(), editor.text().end());
}

void type_group(LineEditor& editor, const std::string& characters) {
  for (const char c : characters) editor.type_character(static_cast<std::uint8_t>(c));
}

TEST(LineEditor, PendingCharactersReachTheTextOnlyAsAGroup) {
  LineEditor editor;
  type_group(editor, "abc");
  EXPECT_EQ(editor.state().line_length, 0);
  EXPECT_EQ(editor.put_pending_group(), (EditOutcome{EditEffect::redraw, 0, 0, 0}));
  EXPECT_EQ(text_of(editor), "abc");
  EXPECT_EQ(editor.put_pending_group(), EditOutcome{}) << "an empty group changes nothing";
}

TEST(LineEditor, TheSeventeenthCharacterPutsTheFullGroupInFirst) {
  LineEditor editor;
  type_group(editor, std::string(16, 'a'));
  EXPECT_EQ(editor.type_character('b').effect, EditEffect::redraw);
  EXPECT_EQ(text_of(editor), std::string(16, 'a'));
  EXPECT_EQ(editor.state().pending_length, 1);
}

TEST(LineEditor, AGroupThatDoesNotFitIsDroppedWholeWithOneBell) {
  LineEditor editor;
  for (int i = 0; i < 25; ++i) {
    type_group(editor, "0123456789");
    editor.put_pending_group();
  }
  ASSERT_EQ(editor.state().line_length, 250);
  type_group(editor, "abcdef");
  EXPECT_EQ(editor.put_pending_group().effect, EditEffect::bell);
  EXPECT_EQ(editor.state().line_length, 250);
  EXPECT_EQ(editor.state().pending_length, 0);
  type_group(editor, "abcde");
  EXPECT_EQ(editor.put_pending_group().effect, EditEffect::redraw);
  EXPECT_EQ(editor.state().line_length, 255);

  // Overwriting inside a full text still works; inserting does not.
  editor.act(EditAction::cursor_left);
  editor.act(EditAction::cursor_left);
  type_group(editor, "XY");
  EXPECT_EQ(editor.put_pending_group().effect, EditEffect::redraw);
  EXPECT_EQ(text_of(editor).substr(250), "abcXY");
  editor.act(EditAction::start_of_line);
  editor.act(EditAction::insert_toggle);
  type_group(editor, "Z");
  EXPECT_EQ(editor.put_pending_group().effect, EditEffect::bell);
  EXPECT_EQ(text_of(editor).substr(0, 3), "012");
}

TEST(LineEditor, RedrawStartsAtTheFirstChangedCharacter) {
  LineEditor editor;
  type_group(editor, "abcd");
  editor.put_pending_group();
  editor.act(EditAction::cursor_left);
  EXPECT_EQ(editor.act(EditAction::delete_left), (EditOutcome{EditEffect::redraw, 2, 3, 4}));
  EXPECT_EQ(editor.act(EditAction::delete_char), (EditOutcome{EditEffect::redraw, 2, 2, 3}));
  EXPECT_EQ(editor.act(EditAction::erase_line), (EditOutcome{EditEffect::redraw, 0, 2, 2}));
  EXPECT_EQ(editor.act(EditAction::delete_left), EditOutcome{}) << "nothing to delete";
}

TEST(LineEditor, RightAtTheEndTypesASpaceInOverwriteMode) {
  LineEditor editor;
  type_group(editor, "ab");
  editor.put_pending_group();
  editor.act(EditAction::insert_toggle);
  EXPECT_EQ(editor.act(EditAction::cursor_right), EditOutcome{});
  EXPECT_FALSE(editor.state().insert_mode);
  EXPECT_EQ(editor.state().pending_length, 1);
  editor.put_pending_group();
  EXPECT_EQ(text_of(editor), "ab ");
}

}  // namespace
}  // namespace clacker::console
