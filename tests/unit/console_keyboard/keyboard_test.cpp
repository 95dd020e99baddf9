/*
 * Drives a Keyboard over a real TextScreen, with fakes for the display, the keys and the standard
 * streams. A test queues its input first, then calls read_line or poll_key, which runs to its end
 * on the test's own thread; on_wait gives a look at the screen in the middle of a call. Results
 * are checked in the returned text, the cells and cursor of the screen, the bells, the bytes sent
 * to output and the way the program ended. Pauses in the queue matter: they separate keys typed
 * one by one from keys typed ahead, which the keyboard handles in groups.
 */
#include "console/keyboard.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ending.hpp"
#include "fake_byte_input.hpp"
#include "fake_byte_output.hpp"
#include "fake_display.hpp"
#include "fake_key_source.hpp"
#include "frame/program_end.hpp"
#include "frame_text.hpp"

namespace clacker::console {
namespace {

// Each event is a character and a scan code. The cursor keys carry 0xE0 as their character and the
// function and Alt keys carry 0, so there the scan code alone tells which key it is.
constexpr KeyEvent kEnter{13, 0x1C};
constexpr KeyEvent kBackspace{8, 0x0E};
constexpr KeyEvent kTab{9, 0x0F};
constexpr KeyEvent kEsc{27, 0x01};
constexpr KeyEvent kCtrlC{3, 0x2E};
constexpr KeyEvent kBreak{0, 0};
constexpr KeyEvent kHome{0xE0, 0x47};
constexpr KeyEvent kEnd{0xE0, 0x4F};
constexpr KeyEvent kLeft{0xE0, 0x4B};
constexpr KeyEvent kRight{0xE0, 0x4D};
constexpr KeyEvent kUp{0xE0, 0x48};
constexpr KeyEvent kDown{0xE0, 0x50};
constexpr KeyEvent kPgUp{0xE0, 0x49};
constexpr KeyEvent kIns{0xE0, 0x52};
constexpr KeyEvent kDel{0xE0, 0x53};
constexpr KeyEvent kCtrlLeft{0xE0, 0x73};
constexpr KeyEvent kCtrlRight{0xE0, 0x74};
constexpr KeyEvent kCtrlEnd{0xE0, 0x75};
constexpr KeyEvent kF1{0, 0x3B};
constexpr KeyEvent kF12{0, 0x86};
constexpr KeyEvent kAltA{0, 0x1E};
constexpr KeyEvent kAltUp{0, 0x98};

// Gives 'A' as 1 and 'J' as 10, and works for the signs just after Z too: '\\' gives 28 and ']'
// gives 29. Do not pass '@': it gives {0, 0}, which is kBreak.
constexpr KeyEvent ctrl(char letter) {
  return {static_cast<std::uint8_t>(letter - 'A' + 1), 0};
}

// Keys written as text and named keys in one list: {"abc", kHome, "X"}.
struct Keys {
  // The constructors are implicit so that text and KeyEvent values can stand side by side in one
  // braced list. Text characters get scan code 0, and a zero byte ends the text, so a key with
  // character 0 has to be given as a KeyEvent.
  struct Item {
    Item(const char* text) {
      for (const char* c = text; *c != '\0'; ++c)
        events.push_back({static_cast<std::uint8_t>(*c), 0});
    }
    Item(KeyEvent event) : events{event} {}
    std::vector<KeyEvent> events;
  };
  Keys(std::initializer_list<Item> items) {
    for (const Item& item : items)
      events.insert(events.end(), item.events.begin(), item.events.end());
  }
  std::vector<KeyEvent> events;
};

std::string as_text(const ByteString& s) {
  return std::string(s.view());
}

// Joins the keyboard and screen under test to the fakes. Each test gets a fresh set, so bell, wait
// and frame counts start anew, but a test that loops over cases shares one set and must clear the
// screen or the keys itself.
class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() { screen.open_screen(); }

  // Keys typed one at a time: the program waits before each.
  void press(const Keys& keys) {
    // The parameter hides the member of the same name, hence this-> for the key source.
    for (const KeyEvent& event : keys.events) {
      this->keys.pause();
      this->keys.type({event});
    }
  }
  // Keys typed ahead all at once.
  void type_ahead(const Keys& keys) {
    for (const KeyEvent& event : keys.events) this->keys.type({event});
  }

  // Presents first so that the frame holds the latest writes. Tests that count presented frames
  // take their counts before calling this, or read a recorded frame directly.
  std::string row_text(int row, int from = 1, int to = 80) {
    screen.present();
    return fakes::row_codes(screen.frame(), row, from, to);
  }
  // Row first, then column, both counted from 1.
  std::pair<int, int> cursor() const {
    return {screen.screen_state().cursor_row, screen.screen_state().cursor_column};
  }

  fakes::FakeDisplay display;
  fakes::FakeByteOutput output;
  frame::Redirection redirection;
  // Members are built in the order they are declared, so the screen must follow the display,
  // output and redirection it is given, and the keyboard must come after the screen, keys and
  // input.
  TextScreen screen{display, output, redirection};
  fakes::FakeKeySource keys;
  fakes::FakeByteInput input;
  Keyboard keyboard{screen, keys, input, redirection};
};

TEST_F(KeyboardTest, EditingKeysGiveTextAndCursor) {
  struct Case {
    const char* name;
    Keys keys;
    std::string text;
    int column;  // of the cursor when Enter is acted on, the line starting at column 1
  };
  // The text decides what was edited, and the column tells where the cursor stood. In "Tab
  // overwrites" the cursor is on b, at offset 1; Tab writes seven blanks up to offset 8, X goes
  // there, and the cursor ends in column 10. In "Left ends insert mode" X replaces the c, where
  // insert mode would have given "abXc".
  const std::vector<Case> cases = {
      {"overwrite after Home", {"abc", kHome, "X"}, "Xbc", 2},
      {"insert after Home", {"abc", kHome, kIns, "X"}, "Xabc", 2},
      {"Home ends insert mode", {"abc", kIns, kHome, "X"}, "Xbc", 2},
      {"Left ends insert mode", {"abc", kIns, kLeft, "X"}, "abX", 4},
      {"Ctrl+J ends insert mode", {"abc", kHome, kIns, ctrl('J'), "X"}, "Xbc", 2},
      {"Del keeps insert mode", {"abc", kHome, kIns, kDel, "XY"}, "XYbc", 3},
      {"Ctrl+R toggles insert", {"abc", kHome, ctrl('R'), "X"}, "Xabc", 2},
      {"Backspace after Left", {"abc", kLeft, kLeft, kBackspace}, "bc", 1},
      {"Backspace at the start deletes", {"abc", kHome, kBackspace}, "bc", 1},
      {"Backspace inside", {"abcd", kLeft, kLeft, kBackspace}, "acd", 2},
      {"Backspace on nothing", {kBackspace, "a"}, "a", 2},
      {"Del at the start", {"abc", kHome, kDel}, "bc", 1},
      {"Del at the end", {"abc", kDel}, "abc", 4},
      {"Right at the end adds a space", {"ab", kRight}, "ab ", 4},
      {"Right rewrites", {"abc", kHome, kRight, kRight, "X"}, "abX", 4},
      {"Ctrl+backslash is Right", {"abc", kHome, ctrl('\\'), "X"}, "aXc", 3},
      {"Ctrl+] is Left", {"abc", ctrl(']'), "X"}, "abX", 4},
      {"End", {"abc", kHome, kEnd, "d"}, "abcd", 5},
      {"Ctrl+N is End, Ctrl+K Home", {"abc", ctrl('K'), ctrl('N'), "d"}, "abcd", 5},
      {"Tab on an empty line", {kTab}, "        ", 9},
      {"Tab after three", {"abc", kTab}, "abc     ", 9},
      {"Tab overwrites", {"abc", kLeft, kLeft, kTab, "X"}, "a       X", 10},
      {"Esc erases the line", {"abc", kEsc, "d"}, "d", 2},
      {"Ctrl+U erases the line", {"abc", ctrl('U')}, "", 1},
      {"Ctrl+E erases to the end", {"abcd", kLeft, kLeft, ctrl('E')}, "ab", 3},
      {"Ctrl+End erases to the end", {"abcd", kLeft, kLeft, kCtrlEnd}, "ab", 3},
      {"word left", {"ab  cd", kCtrlLeft, "X"}, "ab  Xd", 6},
      {"word left twice", {"ab  cd", kCtrlLeft, kCtrlLeft, "X"}, "Xb  cd", 2},
      {"word right", {"ab  cd", kHome, kCtrlRight, "X"}, "ab  Xd", 6},
      {"word right twice", {"ab  cd", kHome, kCtrlRight, kCtrlRight, "X"}, "ab  cdX", 8},
      {"Ctrl+B and Ctrl+F", {"ab.cd", ctrl('B'), ctrl('B'), ctrl('F'), "X"}, "ab.Xd", 5},
      {"words are letters and digits", {"a1_\xe9z", ctrl('B'), "X"}, "a1_\xe9X", 6},
      {"keys without text", {"a", kF1, kF12, kUp, kAltA, kAltUp, "b"}, "ab", 3},
      {"control characters are typed", {ctrl('A'), ctrl('Z')}, "\x01\x1a", 3},
      {"character 255 takes one cell",
       {"\xff", "a"},
       "\xff"
       "a",
       3},
      {"Enter alone", {}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one screen, so each needs an empty row 1 and the cursor back at its start.
    screen.clear_screen();
    press(c.keys);
    press({kEnter});
    // With true as the second argument the cursor stays where Enter found it, so its column can be
    // checked; without it the cursor moves to the row below.
    const ByteString got = keyboard.read_line(ByteString(), true);
    EXPECT_EQ(as_text(got), c.text);
    // Three cells past the text are read as well, to show that characters left over from a longer
    // line were erased.
    EXPECT_EQ(row_text(1, 1, static_cast<int>(c.text.size()) + 3), c.text + "   ");
    EXPECT_EQ(cursor(), std::make_pair(1, c.column));
    EXPECT_TRUE(keys.empty());
  }
}

TEST_F(KeyboardTest, RefusedKeysBeepAndFunctionKeysStaySilent) {
  press({"a", kF1, kF12, kUp, kDown, kPgUp, kAltA, ctrl('G'), ctrl('L'), kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "a");
  // Up, Down, PgUp, Alt+A, Ctrl+G and Ctrl+L ring once each; F1 and F12 do not.
  EXPECT_EQ(display.bells, 6);
}

TEST_F(KeyboardTest, CursorShowsOnlyWhileAKeyIsAwaitedInTheShapeOfTheMode) {
  std::vector<ScreenFrame> while_waiting;
  // Copies the newest frame at each wait. This needs the keyboard to present before it waits,
  // since back() must not be called on an empty list.
  keys.on_wait = [&] { while_waiting.push_back(display.frames.back()); };
  press({"a", kIns, "b", kEnter});
  keyboard.read_line(ByteString());
  // Four keys are pressed one by one, so there are four waits: index 1 is the wait after "a" and
  // index 2 the one after Ins.
  ASSERT_EQ(while_waiting.size(), 4u);
  for (const ScreenFrame& f : while_waiting) EXPECT_TRUE(f.cursor_shown);
  EXPECT_EQ(while_waiting[1].cursor_shape, CursorShape::normal);
  EXPECT_EQ(while_waiting[2].cursor_shape, CursorShape::insert);
  EXPECT_EQ(while_waiting[1].cursor_column, 2) << "the display was current while waiting";
  EXPECT_EQ(while_waiting[1].at(1, 1).code, 'a');
  screen.present();
  EXPECT_FALSE(display.frames.back().cursor_shown);
}

TEST_F(KeyboardTest, PromptIsWrittenBeforeTheTextAndNeverEdited) {
  // Backspace at the start of the text deletes the a instead of reaching into the prompt, and Esc
  // then erases the remaining b but leaves the prompt standing.
  press({"ab", kHome, kBackspace, kEsc, "c", kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString("> "))), "c");
  EXPECT_EQ(row_text(1, 1, 4), "> c ");
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(KeyboardTest, TypedAheadCharactersGoInAsOneGroupThatIsRefusedWhole) {
  // Brings the line to 250 characters, five short of the 255 it can hold.
  for (int i = 0; i < 25; ++i) press({"0123456789"});
  // Without this pause the ten letters would wait together with the last 9 and could join its
  // group.
  keys.pause();
  type_ahead({"abcdefghij"});  // 260 would not fit: one bell for all ten
  press({"abcde", kEnter});
  const std::string got = as_text(keyboard.read_line(ByteString()));
  EXPECT_EQ(display.bells, 1);
  EXPECT_EQ(got.size(), 255u);
  // Offsets 248 and 249 hold the last two digits, 8 and 9. None of the refused letters got in, so
  // the five typed afterwards fill the line to 255.
  EXPECT_EQ(got.substr(248), "89abcde");
}

TEST_F(KeyboardTest, CharactersTypedOneByOnePastTheLimitBeepEach) {
  for (int i = 0; i < 25; ++i) press({"0123456789"});
  // The letters a to e fill the line to 255, and f and g ring a bell each. Left then puts the
  // cursor on e, where X overwrites without making the line longer, so it is accepted.
  press({"abcdefg", kLeft, "X", kEnter});
  const std::string got = as_text(keyboard.read_line(ByteString()));
  EXPECT_EQ(display.bells, 2);
  EXPECT_EQ(got.substr(248), "89abcdX");
}

TEST_F(KeyboardTest, SeventeenKeysTypedAheadFormTwoGroups) {
  type_ahead({"abcdefghijklmnopq", kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "abcdefghijklmnopq");
  // No wait took place, so both groups and Enter came from the keys already typed ahead.
  EXPECT_EQ(keys.waits, 0);
}

TEST_F(KeyboardTest, EightyCharactersWrapToTheNextRowAndEnterGoesBelow) {
  // Row 15 is filled beforehand so that the single blank the wrap writes there can be told from
  // untouched cells.
  screen.move_cursor(15, 1);
  for (int i = 0; i < 80; ++i) screen.put_char('Z');
  screen.move_cursor(14, 1);
  ScreenFrame after_80th;
  press({std::string(80, 'x').c_str()});
  keys.pause();
  keys.on_wait = [&] {
    // Only the wait before Enter sees 80 keys taken, as pauses do not count as keys.
    if (keys.taken == 80) after_80th = display.frames.back();
  };
  keys.type({kEnter});
  keyboard.read_line(ByteString());
  EXPECT_EQ(after_80th.cursor_row, 15);
  EXPECT_EQ(after_80th.cursor_column, 1);
  EXPECT_EQ(after_80th.at(15, 1).code, ' ') << "a blank is written where the cursor shows";
  EXPECT_EQ(after_80th.at(15, 2).code, 'Z');
  // The wrap has already moved the cursor to row 15, and Enter goes one row further.
  EXPECT_EQ(cursor(), std::make_pair(16, 1));
}

TEST_F(KeyboardTest, ALineOnTheBottomRowScrollsAndEditsAcrossTheRowBoundary) {
  screen.move_cursor(25, 1);
  screen.put_char('L');
  // Six cells are left on row 24, so a to f fit and g wraps. That scrolls the rows above row 25,
  // and the start of the line moves up to row 23.
  screen.move_cursor(24, 75);
  // Home and End must therefore cross between rows 23 and 24: X replaces the a on the upper row
  // and Backspace removes the j on the lower one.
  press({"abcdefghij", kHome, "X", kEnd, kBackspace, kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString(), true)), "Xbcdefghi");
  EXPECT_EQ(row_text(23, 75, 80), "Xbcdef");
  EXPECT_EQ(row_text(24, 1, 5), "ghi  ");
  EXPECT_EQ(row_text(25, 1, 2), "L ") << "the label row never scrolls";
  EXPECT_EQ(cursor(), std::make_pair(24, 4));
}

TEST_F(KeyboardTest, ChangesInsideALongLineRedrawTheRestOfIt) {
  std::string line;
  for (int i = 0; i < 100; ++i) line.push_back(static_cast<char>('a' + i % 26));
  press({line.c_str(), kHome, kDel, kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString(), true)), line.substr(1));
  EXPECT_EQ(row_text(1), line.substr(1, 80));
  // After Del, 99 characters remain: 80 on row 1 and 19 on row 2. The twentieth cell must be
  // blank, or the old last character would still show.
  EXPECT_EQ(row_text(2, 1, 20), line.substr(81) + " ");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(KeyboardTest, CtrlTSwitchesTheLabelLineWithoutTouchingTheText) {
  std::vector<bool> label_line;
  // Records the state before each key, so a switch shows up one entry after its Ctrl+T: the first
  // is the third key and turns entry four to true.
  keys.on_wait = [&] { label_line.push_back(screen.screen_state().key_line_on); };
  press({"ab", ctrl('T'), "c", ctrl('T'), kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "abc");
  EXPECT_EQ(label_line, (std::vector<bool>{false, false, false, true, true, false}));
}

TEST_F(KeyboardTest, BreakWritesTheTextOutFlushesKeysAndEnds) {
  // Ctrl+C and the break code must end the line in the same way.
  for (const KeyEvent break_key : {kCtrlC, kBreak}) {
    screen.clear_screen();
    press({"abc", kHome, break_key});
    // No pause comes before these keys, so they wait right behind the break key and a flush can
    // discard them. Keys behind a pause would survive it.
    type_ahead({"more", kEnter});  // typed before the break takes effect
    const frame::ProgramEnd end =
        fakes::ending_of([&] { keyboard.read_line(ByteString()); }).value();
    EXPECT_EQ(end.kind, frame::EndKind::breaking);
    // Home had moved the cursor to column 1, so the break must move it past the text before the
    // program ends.
    EXPECT_EQ(cursor(), std::make_pair(1, 4)) << "right after the text";
    EXPECT_FALSE(screen.screen_state().echo_mode);
    EXPECT_TRUE(keys.empty()) << "waiting keys are discarded";
    EXPECT_EQ(row_text(1, 1, 4), "abc ");
  }
  // One flush for each of the two break keys.
  EXPECT_EQ(keys.flushes, 2);
  EXPECT_EQ(output.bytes, "");
}

TEST_F(KeyboardTest, BreakTypedAheadPutsThePendingCharactersInFirst) {
  // All four keys wait at once, so a break that dropped the group being gathered would lose "abc"
  // from the screen.
  type_ahead({"abc", kCtrlC});
  EXPECT_EQ(fakes::ending_of([&] { keyboard.read_line(ByteString()); }).value().kind,
            frame::EndKind::breaking);
  EXPECT_EQ(row_text(1, 1, 4), "abc ");
  EXPECT_EQ(cursor(), std::make_pair(1, 4));
}

TEST_F(KeyboardTest, PollKeyReturnsOneKeyWithoutWaitingOrDrawing) {
  struct Case {
    Keys typed;
    std::string result;
  };
  // An extended key comes back as a zero byte and its scan code, which is why the expected strings
  // give their length. Ctrl+C is returned as an ordinary character here. A break code is skipped
  // and the key behind it is returned, while a key that decodes to nothing ends the poll with an
  // empty result.
  const std::vector<Case> cases = {
      {{}, ""},
      {{kF1}, std::string("\0\x3b", 2)},
      {{ctrl('C')}, "\x03"},
      {{kEnter}, "\r"},
      {{kHome}, std::string("\0\x47", 2)},
      {{kAltA}, std::string("\0\x1e", 2)},
      {{kBreak}, ""},
      {{kBreak, "a"}, "a"},
      {{kAltUp, "a"}, ""},
      {{KeyEvent{0xFD, 0}, "a"}, ""},
  };
  for (const Case& c : cases) {
    type_ahead(c.typed);
    const std::size_t frames = display.frames.size();
    EXPECT_EQ(as_text(keyboard.poll_key()), c.result);
    EXPECT_EQ(display.frames.size(), frames);
    // Some cases leave an "a" behind, which the next case would otherwise read.
    keys.flush_keys();
  }
  EXPECT_EQ(keys.waits, 0);
}

TEST_F(KeyboardTest, AKeyThatDecodesToNothingLeavesTheKeysBehindItWaiting) {
  type_ahead({kAltUp, "a"});
  EXPECT_EQ(as_text(keyboard.poll_key()), "");
  EXPECT_EQ(as_text(keyboard.poll_key()), "a");
}

TEST_F(KeyboardTest, KeysThatDecodeToNothingAreDroppedWhileALineIsRead) {
  // Unlike in poll_key, where such a key ends the call, read_line goes on to the next key.
  press({"a", kAltUp, KeyEvent{0xE0, 0}, "b", kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "ab");
  EXPECT_EQ(display.bells, 0);
}

TEST_F(KeyboardTest, WhatTheKeysReportBesidesKeysIsAnsweredHere) {
  // Typed ahead: a refusal beeps in its place, after the keys typed before it are drawn and
  // before those after it.
  keys.type({{'a', 0}});
  keys.refuse();
  keys.type({{'b', 0}});
  // While the line waits: a redraw presents the screen with the cursor still shown.
  keys.want_redraw();
  keys.type({kEnter});
  // Taken before the call. The frames that follow are, in order, the one before the bell, the one
  // before the wait and the one for the redraw.
  const std::size_t frames_before = display.frames.size();
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "ab");
  EXPECT_EQ(display.bells, 1);
  ASSERT_EQ(display.frames_at_bell.size(), 1u);
  // An ASSERT, because the next check uses frames_before as an index and needs that frame to
  // exist.
  ASSERT_EQ(display.frames_at_bell[0], frames_before + 1);
  EXPECT_EQ(fakes::row_codes(display.frames[frames_before], 1, 1, 2), "a ")
      << "the beep comes after the key before it and before the key after it";
  ASSERT_GE(display.frames.size(), frames_before + 3);
  const ScreenFrame& redrawn = display.frames[frames_before + 2];
  EXPECT_TRUE(redrawn.cursor_shown);
  EXPECT_EQ(fakes::row_codes(redrawn, 1, 1, 2), "ab");

  // poll_key drops a refusal without a beep and goes on to the key behind it, or answers empty:
  // the discard of type-ahead rings no bell for what it throws away.
  keys.refuse();
  keys.type({{'x', 0}});
  keys.refuse();
  EXPECT_EQ(as_text(keyboard.poll_key()), "x");
  EXPECT_EQ(as_text(keyboard.poll_key()), "");
  EXPECT_EQ(display.bells, 1);
}

TEST_F(KeyboardTest, PollKeyThatMayWaitSleepsThroughRedrawsUntilAKey) {
  keys.want_redraw();
  keys.pause();
  keys.type({kBreak});  // dropped: the wait goes on
  keys.pause();
  keys.type({kF1});
  const std::size_t frames = display.frames.size();
  EXPECT_EQ(as_text(keyboard.poll_key(true)), std::string("\0\x3b", 2));
  EXPECT_EQ(display.frames.size(), frames + 1) << "one present, for the redraw";
  // The waits are the one that ends in a redraw, the one before the dropped break and the one
  // before F1.
  EXPECT_EQ(keys.waits, 3);
}

TEST_F(KeyboardTest, AHungUpTerminalEndsTheProgramInOrderWhereverAKeyIsAwaited) {
  const std::vector<std::function<void(Keyboard&)>> waits = {
      [](Keyboard& k) { k.read_line(ByteString()); },
      [](Keyboard& k) { k.poll_key(true); },
  };
  // With the terminal hung up the fake reports the end of input when its queue is empty; otherwise
  // it would throw KeysRanOut.
  keys.hang_up();
  for (const auto& wait : waits) {
    const std::optional<frame::ProgramEnd> end = fakes::ending_of([&] { wait(keyboard); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, frame::EndKind::orderly);
  }
  // Keys queued after the hang-up are still delivered, so the first call below takes this one and
  // the second finds nothing.
  keys.type({{'a', 0}});
  keyboard.wait_for_any_key();
  keyboard.wait_for_any_key();  // the key prompt: no key can come, so it waits no longer
  EXPECT_TRUE(keys.empty());
}

class RedirectedKeyboardTest : public KeyboardTest {
 protected:
  // Called after the fixture has built the screen and keyboard, so these tests depend on both
  // noticing a later change to redirection.
  void redirect(bool in, bool out) { redirection = {in, out}; }
};

TEST_F(RedirectedKeyboardTest, InputBytesStandForKeys) {
  redirect(true, false);
  // The length is passed because the input contains a zero byte, where a plain C string would end.
  input.add(
      std::string("ab\x1b"
                  "cd\r"
                  "\x00x\xfd\r"
                  "\x01\x09|\r",
                  15));
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "cd");
  // In a line the zero byte becomes character 254, and the byte 0xFD is dropped.
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "\xfex");
  // Character 1 takes one cell, so the tab adds seven blanks and the bar stands at offset 8.
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "\x01       |")
      << "a tab reaches the next multiple of 8";
  // With input redirected the key source is not used at all.
  EXPECT_EQ(keys.taken, 0);
  EXPECT_EQ(row_text(1, 1, 3), "cd ") << "the echo still shows";
}

TEST_F(RedirectedKeyboardTest, EndOfInputInALineIsError62AfterTheText) {
  redirect(true, false);
  input.add(
      "abc\x1b"
      "de");
  const frame::ProgramEnd end = fakes::ending_of([&] { keyboard.read_line(ByteString()); }).value();
  EXPECT_EQ(end.kind, frame::EndKind::error);
  // A line cut off by the end of redirected input is an error, whereas a hung-up terminal ends the
  // program in order.
  EXPECT_EQ(static_cast<int>(end.error_number), 62);
  EXPECT_EQ(row_text(1, 1, 3), "de ");
  // The cursor stands right after "de"; the "abc" before it was erased by the Esc byte.
  EXPECT_EQ(cursor(), std::make_pair(1, 3));
}

TEST_F(RedirectedKeyboardTest, CtrlCInInputBreaks) {
  redirect(true, false);
  input.add(
      "ab\x03"
      "cd\r");
  EXPECT_EQ(fakes::ending_of([&] { keyboard.read_line(ByteString()); }).value().kind,
            frame::EndKind::breaking);
  EXPECT_EQ(cursor(), std::make_pair(1, 3));
}

TEST_F(RedirectedKeyboardTest, PollKeyReadsEveryByteAndEndsInOrderAtTheEnd) {
  redirect(true, false);
  input.add(std::string("\0a", 2));
  // A zero byte is returned unchanged as a string of length one, unlike in read_line, which turns
  // it into 254.
  EXPECT_EQ(as_text(keyboard.poll_key()), std::string("\0", 1));
  EXPECT_EQ(as_text(keyboard.poll_key()), "a");
  // Polling at the end of input gives an orderly end, not the error 62 that read_line raises in
  // the middle of a line.
  EXPECT_EQ(fakes::ending_of([&] { keyboard.poll_key(); }).value().kind, frame::EndKind::orderly);
}

TEST_F(RedirectedKeyboardTest, WithBothRedirectedNothingIsEchoedAndTheLineGoesOut) {
  redirect(true, true);
  // The backspace removes the b before x is added. Output gets just the finished line with CR and
  // LF, so the correction leaves no trace there.
  input.add("ab\x08x\r");
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "ax");
  EXPECT_EQ(output.bytes, "ax\r\n");
  EXPECT_EQ(row_text(1, 1, 3), "   ");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(RedirectedKeyboardTest, WithOutputRedirectedTheEchoShowsAndTheLineAlsoGoesOut) {
  redirect(false, true);
  press({"abc", kLeft, "X", kEnter});
  EXPECT_EQ(as_text(keyboard.read_line(ByteString())), "abX");
  // The overwritten c never reaches the output: the line is sent once, in its final form, while
  // the screen follows each key.
  EXPECT_EQ(output.bytes, "abX\r\n");
  EXPECT_EQ(row_text(1, 1, 4), "abX ");
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

}  // namespace
}  // namespace clacker::console
