/*
 * Drives a LineEditor directly with characters and editing actions, without a keyboard or a
 * screen, and checks the text, cursor, mode and outcome that result. Typed characters first wait
 * in a pending group, which enters the text as a unit when put_pending_group is called or when a
 * seventeenth character arrives. The first tests check this grouping, the 255-character limit and
 * the redraw positions step by step. The last one runs a table of key strings through edit, which
 * plays each string on a new editor and returns the final state with the number of bells.
 */
#include "console/line_editor.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace clacker::console {
namespace {

// Copies the text so it can be compared with, and printed as, a plain string. The two text() calls
// must view the same storage, since one gives the start of the range and the other its end.
std::string text_of(const LineEditor& editor) {
  return std::string(editor.text().begin(), editor.text().end());
}

// Leaves up to 16 characters pending and puts nothing in itself. The outcomes are dropped, so a
// test that wants the redraw or the bell calls put_pending_group afterwards and looks at that
// result.
void type_group(LineEditor& editor, const std::string& characters) {
  for (const char c : characters) editor.type_character(static_cast<std::uint8_t>(c));
}

TEST(LineEditor, PendingCharactersReachTheTextOnlyAsAGroup) {
  LineEditor editor;
  type_group(editor, "abc");
  EXPECT_EQ(editor.state().line_length, 0);
  // The three numbers are the first changed position, the cursor before the edit and the length
  // before it, all 0 here because the line was empty.
  EXPECT_EQ(editor.put_pending_group(), (EditOutcome{EditEffect::redraw, 0, 0, 0}));
  EXPECT_EQ(text_of(editor), "abc");
  EXPECT_EQ(editor.put_pending_group(), EditOutcome{}) << "an empty group changes nothing";
}

TEST(LineEditor, TheSeventeenthCharacterPutsTheFullGroupInFirst) {
  LineEditor editor;
  type_group(editor, std::string(16, 'a'));
  // With 16 characters already waiting there is no room for the 'b', so typing it puts the sixteen
  // in and then leaves 'b' as the only pending character.
  EXPECT_EQ(editor.type_character('b').effect, EditEffect::redraw);
  EXPECT_EQ(text_of(editor), std::string(16, 'a'));
  EXPECT_EQ(editor.state().pending_length, 1);
}

TEST(LineEditor, AGroupThatDoesNotFitIsDroppedWholeWithOneBell) {
  LineEditor editor;
  // 25 groups of 10 give 250 characters. From there six more would make 256, one past the limit,
  // while five reach exactly 255.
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
  // The cursor is now at 253, two back from 255, so X and Y replace the 'd' and 'e' at 253 and 254
  // and the length does not grow.
  type_group(editor, "XY");
  EXPECT_EQ(editor.put_pending_group().effect, EditEffect::redraw);
  EXPECT_EQ(text_of(editor).substr(250), "abcXY");
  editor.act(EditAction::start_of_line);
  // Insert mode has to be switched on after the move to the start, because moving the cursor ends
  // it.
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
  // The cursor stood at 3 in a text of 4, and the deleted 'c' was at 2, hence 2, 3, 4. The next
  // deletion starts from cursor 2 and length 3, and erasing "ab" changes everything from 0.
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
  // The space joins the pending group instead of the text, so the outcome is still the empty one.
  // The key also ends the insert mode switched on just before.
  EXPECT_EQ(editor.act(EditAction::cursor_right), EditOutcome{});
  EXPECT_FALSE(editor.state().insert_mode);
  EXPECT_EQ(editor.state().pending_length, 1);
  editor.put_pending_group();
  EXPECT_EQ(text_of(editor), "ab ");
}

// The editing rules as one table: keys in a tiny language (plain characters are typed, each run
// of them reaching the text as groups of up to 16; {name} is an editing key, before which the
// pending group is put in, as read_line does), then the text, the cursor and the mode they leave.
struct EditCase {
  const char* name;
  std::string keys;
  std::string text;
  // Counted from 0, so 3 is the place after "abc".
  int cursor;
  bool insert_mode = false;
  int bells = 0;
};

// The map is built once and returned by reference, which lets edit compare an iterator from one
// call with the end() of another.
const std::map<std::string, EditAction>& editing_keys() {
  static const std::map<std::string, EditAction> keys{
      {"home", EditAction::start_of_line},
      {"end", EditAction::end_of_line},
      {"left", EditAction::cursor_left},
      {"right", EditAction::cursor_right},
      {"wl", EditAction::word_left},
      {"wr", EditAction::word_right},
      {"eol", EditAction::erase_to_end},
      {"esc", EditAction::erase_line},
      {"del", EditAction::delete_char},
      {"bs", EditAction::delete_left},
      {"tab", EditAction::tab},
      {"ins", EditAction::insert_toggle},
      {"ctrl-j", EditAction::no_action},
      {"f1", EditAction::function_key},
  };
  return keys;
}

// What edit observed after the last key, in the same terms as the expectations of an EditCase.
struct Edited {
  std::string text;
  int cursor = 0;
  bool insert_mode = false;
  int bells = 0;
};

// Plays a key string on a new editor, so no case inherits text or mode from another. Bells are
// counted from typing, from putting groups in and from actions alike, because a group can be
// refused at any of the three.
Edited edit(const std::string& keys) {
  LineEditor editor;
  int bells = 0;
  const auto count = [&bells](EditOutcome outcome) {
    if (outcome.effect == EditEffect::bell) ++bells;
  };
  for (std::size_t at = 0; at < keys.size(); ++at) {
    if (keys[at] != '{') {
      count(editor.type_character(static_cast<std::uint8_t>(keys[at])));
      continue;
    }
    // Each '{' in a key string needs its '}'. Setting at to the closing brace lets the loop's own
    // step move on to the character after it.
    const std::size_t close = keys.find('}', at);
    const std::string name = keys.substr(at + 1, close - at - 1);
    at = close;
    // Without this the action would see a text that lacks the characters just typed: in
    // "abc{left}{bs}" the cursor has to stand after 'c' before it can move left.
    count(editor.put_pending_group());
    const auto action = editing_keys().find(name);
    // A misspelt key name fails the test here, and the end iterator is not dereferenced.
    if (action == editing_keys().end())
      ADD_FAILURE() << "no editing key {" << name << "}";
    else
      count(editor.act(action->second));
  }
  // Puts in what was typed after the last key. For 256 characters, 15 groups are in by now, and
  // this last group of 16 would take 240 to 256, so it is refused with one bell.
  count(editor.put_pending_group());
  return {text_of(editor), editor.state().insertion_point, editor.state().insert_mode, bells};
}

TEST(LineEditor, EditingRules) {
  // Typing 250 characters leaves 10 of them pending after 15 full groups. The {end} that follows
  // in the table puts those in, so "abcdef" forms a group of its own; without it the 10 and the 6
  // would join into one group of 16 and be refused at 240.
  const std::string a250(250, 'a');
  const std::vector<EditCase> cases{
      {"word left skips what is no word, then the word", "abc, def{wl}", "abc, def", 5},
      {"word left twice reaches the start", "abc, def{wl}{wl}", "abc, def", 0},
      {"word left at the start stays", "abc{home}{wl}", "abc", 0},
      {"word right goes past the word and what follows it", "abc, def{home}{wr}", "abc, def", 5},
      {"word right stops at the end", "abc, def{home}{wr}{wr}{wr}", "abc, def", 8},
      {"words are letters and digits only", "a_b9{wl}", "a_b9", 2},
      {"tab at the start is eight spaces", "{tab}", "        ", 8},
      {"tab goes to the next stop of eight", "abc{tab}", "abc     ", 8},
      {"tab at a stop goes a whole eight", "abcdefgh{tab}", "abcdefgh        ", 16},
      {"tab in insert mode pushes the text on", "abcd{home}{ins}{tab}", "        abcd", 8, true},
      {"tab in overwrite mode writes over", "abcdefghij{home}{tab}", "        ij", 8},
      {"delete left at column 1 deletes under the cursor", "abc{home}{bs}", "bc", 0},
      {"delete left in an empty line does nothing", "{bs}", "", 0},
      {"delete left in the middle", "abc{left}{bs}", "ac", 1},
      {"delete at the end does nothing", "abc{del}", "abc", 3},
      {"delete under the cursor", "abc{home}{del}", "bc", 0},
      {"overwrite is the mode at start", "abc{home}XY", "XYc", 2},
      {"insert mode pushes the text on", "abc{home}{ins}XY", "XYabc", 2, true},
      {"moving the cursor ends insert mode", "abc{ins}{left}", "abc", 2},
      {"deleting keeps insert mode", "abc{ins}{bs}", "ab", 2, true},
      {"ctrl+j does nothing but end insert mode", "ab{ins}{ctrl-j}", "ab", 2},
      {"a function key does nothing at all", "ab{ins}{f1}", "ab", 2, true},
      {"right at the end types a space", "ab{right}", "ab ", 3},
      {"right inside the text moves", "ab{home}{right}", "ab", 1},
      {"erase to the end", "abcdef{home}{right}{right}{eol}", "ab", 2},
      {"escape erases the line", "abc{left}{esc}", "", 0},
      {"end after home", "abc{home}{end}", "abc", 3},
      {"255 characters fit", std::string(255, 'a'), std::string(255, 'a'), 255},
      {"the group that passes 255 is refused whole", std::string(256, 'a'), std::string(240, 'a'),
       240, false, 1},
      {"a group of five fills 250 to 255", a250 + "{end}abcde", a250 + "abcde", 255},
      {"a group of six at 250 rings", a250 + "{end}abcdef", a250, 250, false, 1},
      {"overwriting inside a full line still works", a250 + "{end}abcde{left}{left}XY",
       a250 + "abcXY", 255},
      {"inserting into a full line rings", a250 + "{end}abcde{home}{ins}Z", a250 + "abcde", 0, true,
       1},
      {"a tab that passes 255 rings", a250 + "{end}{tab}", a250, 250, false, 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Edited got = edit(c.keys);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.cursor, c.cursor);
    EXPECT_EQ(got.insert_mode, c.insert_mode);
    EXPECT_EQ(got.bells, c.bells);
  }
}

}  // namespace
}  // namespace clacker::console
