/*
 * Runs a TextScreen over a fake display and a fake byte output and checks what appears in the
 * cells, where the cursor goes and what is sent out instead. Text and control codes change the
 * screen's own model, and present carries that model to the display as a frame, which the tests
 * then read. Rows 1 to the last but one form the window that scrolls, while the last row is kept
 * apart for the key line. Once output is redirected, ordinary text and reports go to the byte
 * output, while echoed keys and the other operations still act on the screen. The fixtures open
 * the screen beforehand; tests with a Rig open it themselves.
 */
#include "console/text_screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ending.hpp"
#include "fake_byte_output.hpp"
#include "fake_display.hpp"
#include "frame/program_end.hpp"
#include "frame_text.hpp"

namespace clacker::console {
namespace {

using fakes::FakeByteOutput;
using fakes::FakeDisplay;

// A screen over fresh fakes, for tests that need one of their own or another display size.
struct Rig {
  // Only the fake's size is set here. The screen is left unopened, so the caller decides when
  // open_screen reads that size.
  explicit Rig(DisplaySize size = {25, 80}) { display.display_size = size; }
  FakeDisplay display;
  FakeByteOutput output;
  frame::Redirection redirection;
  // Declared last because it is built over the three members above, which have to exist before it
  // and outlive it.
  TextScreen screen{display, output, redirection};
};

class TextScreenTest : public ::testing::Test {
 protected:
  // Opens at the fake's default size, which the tests treat as 25 rows of 80 columns.
  TextScreenTest() { screen.open_screen(); }

  void write(const std::string& text, bool line_end = false) {
    screen.write_text(ByteString(text), line_end);
  }
  // Takes ints so that codes such as 255 can be listed beside characters without a cast at every
  // call.
  void put(std::initializer_list<int> codes) {
    for (const int code : codes) {
      screen.put_char(static_cast<std::uint8_t>(code));
    }
  }
  // Fills every row with its own letter (row 1 'A', row 2 'B', ...) so moves show up.
  void fill_rows_with_letters() {
    const ScreenState& s = screen.screen_state();
    for (int row = 1; row <= s.rows; ++row) {
      // A full row leaves the cursor just past its last column, and this move takes it away before
      // a further character can wrap. That is why even the last row can be filled without
      // scrolling. The key line must be off, or the move to the last row is refused.
      screen.move_cursor(row, 1);
      for (int column = 1; column <= s.columns; ++column) {
        screen.put_char(static_cast<std::uint8_t>('A' + row - 1));
      }
    }
  }
  // The codes of columns from..to of a row, after presenting the model.
  std::string row_text(int row, int from = 1, int to = 80) {
    // The frame has to be brought up to date first, otherwise it would still show the state of the
    // last present. Rows and columns count from 1, and both ends are included.
    screen.present();
    return fakes::row_codes(screen.frame(), row, from, to);
  }
  Cell at(int row, int column) {
    screen.present();
    return screen.frame().at(row, column);
  }
  // Row first, then column. The column can be one more than the width, 81 on a screen of 80, after
  // a row has been filled.
  std::pair<int, int> cursor() const {
    return {screen.screen_state().cursor_row, screen.screen_state().cursor_column};
  }

  FakeDisplay display;
  FakeByteOutput output;
  frame::Redirection redirection;
  TextScreen screen{display, output, redirection};
};

TEST_F(TextScreenTest, OpensBlankWithCursorHomeAndHidden) {
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  // A cell is a character code and an attribute: a space in colour 7 on 0.
  EXPECT_EQ(at(25, 80), (Cell{32, 7}));
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_FALSE(screen.frame().cursor_shown);
  // The window ends one row above the last, so row 25 stays out of the scrolling.
  EXPECT_EQ(screen.screen_state().window_bottom, 24);
}

TEST_F(TextScreenTest, FullRowLeavesCursorPastTheEndUntilTheNextGlyph) {
  write(std::string(80, 'x'));
  EXPECT_EQ(cursor(), std::make_pair(1, 81));
  EXPECT_EQ(row_text(2), std::string(80, ' '));
  // The line end uses up the waiting wrap: the cursor goes to row 2 and not on to row 3, so a full
  // row followed by a line end leaves no blank row.
  write("", true);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));

  write(std::string(80, 'y'));
  // Row 2 is full again, and this time the wrap is caused by the next character, which lands in
  // column 1 of row 3.
  write("z");
  EXPECT_EQ(row_text(3, 1, 2), "z ");
  EXPECT_EQ(cursor(), std::make_pair(3, 2));
}

TEST_F(TextScreenTest, BlankBarsOf78KeepTheLastTwoColumns) {
  fill_rows_with_letters();
  screen.move_cursor(8, 1);
  write(std::string(78, ' '));
  EXPECT_EQ(cursor(), std::make_pair(8, 79));
  // Only columns 79 and 80 are left, too few for 78 blanks, so the second bar starts on row 9. The
  // third does the same on row 10, and its line end brings the cursor to row 11.
  write(std::string(78, ' '));
  EXPECT_EQ(cursor(), std::make_pair(9, 79));
  write(std::string(78, ' '), true);
  EXPECT_EQ(cursor(), std::make_pair(11, 1));
  for (int row = 8; row <= 10; ++row) {
    const char letter = static_cast<char>('A' + row - 1);
    // The two columns a bar does not reach keep their letters, which shows that moving to a new
    // row clears nothing.
    EXPECT_EQ(row_text(row), std::string(78, ' ') + letter + letter) << "row " << row;
  }
  EXPECT_EQ(row_text(11), std::string(80, 'K'));
}

TEST_F(TextScreenTest, LongTextRunsOnWithoutABlankRow) {
  fill_rows_with_letters();
  screen.move_cursor(13, 1);
  std::string text;
  for (int i = 0; i < 100; ++i) {
    text.push_back(static_cast<char>('0' + i % 10));
  }
  // The text starts in column 1, so no fresh row is needed although it is longer than a row. 80
  // characters fill row 13 and the other 20 go to row 14, where the remaining 60 columns keep
  // their letters.
  write(text);
  EXPECT_EQ(row_text(13), text.substr(0, 80));
  EXPECT_EQ(row_text(14, 1, 20), text.substr(80));
  EXPECT_EQ(row_text(14, 21, 80), std::string(60, 'N'));
  EXPECT_EQ(cursor(), std::make_pair(14, 21));
}

TEST_F(TextScreenTest, TextOfExactlyTheRemainingWidthFits) {
  screen.move_cursor(5, 3);
  // Columns 3 to 80 are exactly 78, so the text stays on its row and the cursor waits at 81.
  write(std::string(78, '#'));
  EXPECT_EQ(row_text(5, 3, 80), std::string(78, '#'));
  EXPECT_EQ(row_text(6), std::string(80, ' '));
  EXPECT_EQ(cursor(), std::make_pair(5, 81));
}

TEST_F(TextScreenTest, TextOneLongerThanTheRestStartsOnTheNextRow) {
  screen.move_cursor(5, 3);
  // One character more than the 78 columns left moves the whole text down. It is not split, so row
  // 5 stays blank.
  write(std::string(79, '#'));
  EXPECT_EQ(row_text(5), std::string(80, ' '));
  EXPECT_EQ(row_text(6), std::string(79, '#') + ' ');
}

TEST_F(TextScreenTest, EmptyTextWithLineEndOnlyMovesDown) {
  fill_rows_with_letters();
  screen.move_cursor(7, 30);
  write("", true);
  EXPECT_EQ(cursor(), std::make_pair(8, 1));
  EXPECT_EQ(row_text(7), std::string(80, 'G'));
  EXPECT_EQ(row_text(8), std::string(80, 'H'));
  // Without a line end an empty text does nothing, not even move the cursor.
  write("");
  EXPECT_EQ(cursor(), std::make_pair(8, 1));
}

TEST_F(TextScreenTest, LineEndOnTheBottomRowScrollsOnlyTheTextWindow) {
  fill_rows_with_letters();
  // Set after the letters are written, so that the row freed by the scroll can be told apart by
  // its colours: 1 on 2 gives 1 + 16 * 2 = 33.
  screen.set_colours(1, 2);
  screen.move_cursor(24, 5);
  write("", true);
  for (int row = 1; row <= 23; ++row) {
    // Each row now holds the letter of the row below it: row 1 shows 'B' and row 23 shows 'X'.
    EXPECT_EQ(row_text(row), std::string(80, static_cast<char>('A' + row))) << "row " << row;
  }
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(at(24, 1).attribute, 1 + 16 * 2);
  EXPECT_EQ(row_text(25), std::string(80, 'Y'));
  EXPECT_EQ(at(25, 1).attribute, 7);
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(TextScreenTest, LineEndOnTheLabelRowScrollsTheWindowAndKeepsTheRow) {
  fill_rows_with_letters();
  // The last row is not part of the window, so a line end there scrolls rows 1 to 24 and puts the
  // cursor on row 24, leaving row 25 as it was.
  screen.move_cursor(25, 1);
  write("", true);
  EXPECT_EQ(row_text(1), std::string(80, 'B'));
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(row_text(25), std::string(80, 'Y'));
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(TextScreenTest, WrapFromTheLabelRowScrollsTheWindow) {
  fill_rows_with_letters();
  screen.move_cursor(25, 80);
  write("12");
  // "12" does not fit in the one column left: a new line first, from the label row.
  EXPECT_EQ(row_text(23), std::string(80, 'X'));
  // The row was cleared by the scroll, so a blank follows the two digits where an 'X' stood
  // before.
  EXPECT_EQ(row_text(24, 1, 3), "12 ");
  EXPECT_EQ(row_text(25), std::string(80, 'Y'));
}

struct ArgumentCase {
  const char* name;
  // In these calls {} stands for an argument that is left out, which is not the same as passing 0.
  std::function<void(TextScreen&)> call;
  int error;  // 0: accepted
};

// Adds nothing to the fixture; it gives the argument tests a suite name of their own.
class ArgumentTest : public TextScreenTest {};

TEST_F(ArgumentTest, BadArgumentsRaiseError5AndGoodOnesPass) {
  // Values come in pairs around a limit where possible: 31 is accepted as a scan line or
  // foreground and 32 is not, 15 as a background and 16 is not. A last scan line without a first
  // one is refused. Leaving out everything is fine for move_cursor but an error for set_colours
  // and set_screen_mode.
  const std::vector<ArgumentCase> cases = {
      {"move_cursor(0, 1)", [](TextScreen& s) { s.move_cursor(0, 1); }, 5},
      {"move_cursor(26, 1)", [](TextScreen& s) { s.move_cursor(26, 1); }, 5},
      {"move_cursor(1, 0)", [](TextScreen& s) { s.move_cursor(1, 0); }, 5},
      {"move_cursor(1, 81)", [](TextScreen& s) { s.move_cursor(1, 81); }, 5},
      {"move_cursor(-1, 1)", [](TextScreen& s) { s.move_cursor(-1, 1); }, 5},
      {"move_cursor(256)", [](TextScreen& s) { s.move_cursor(256); }, 5},
      {"move_cursor(25, 80)", [](TextScreen& s) { s.move_cursor(25, 80); }, 0},
      {"move_cursor(1, 1, 2)", [](TextScreen& s) { s.move_cursor(1, 1, 2); }, 5},
      {"move_cursor(1, 1, 1)", [](TextScreen& s) { s.move_cursor(1, 1, 1); }, 0},
      {"move_cursor(., ., ., 32)", [](TextScreen& s) { s.move_cursor({}, {}, {}, 32); }, 5},
      {"move_cursor(., ., ., 0, 32)", [](TextScreen& s) { s.move_cursor({}, {}, {}, 0, 32); }, 5},
      {"move_cursor(., ., ., ., 7)", [](TextScreen& s) { s.move_cursor({}, {}, {}, {}, 7); }, 5},
      {"move_cursor(., ., ., 0, 31)", [](TextScreen& s) { s.move_cursor({}, {}, {}, 0, 31); }, 0},
      {"move_cursor()", [](TextScreen& s) { s.move_cursor(); }, 0},
      {"set_colours()", [](TextScreen& s) { s.set_colours(); }, 5},
      {"set_colours(32, 0)", [](TextScreen& s) { s.set_colours(32, 0); }, 5},
      {"set_colours(7, 16)", [](TextScreen& s) { s.set_colours(7, 16); }, 5},
      {"set_colours(., ., 16)", [](TextScreen& s) { s.set_colours({}, {}, 16); }, 5},
      {"set_colours(-1)", [](TextScreen& s) { s.set_colours(-1); }, 5},
      {"set_colours(31, 15, 15)", [](TextScreen& s) { s.set_colours(31, 15, 15); }, 0},
      {"set_colours(., 3)", [](TextScreen& s) { s.set_colours({}, 3); }, 0},
      {"clear_screen(3)", [](TextScreen& s) { s.clear_screen(3); }, 5},
      {"clear_screen(-1)", [](TextScreen& s) { s.clear_screen(-1); }, 5},
      {"clear_screen(256)", [](TextScreen& s) { s.clear_screen(256); }, 5},
      {"clear_screen(2)", [](TextScreen& s) { s.clear_screen(2); }, 0},
      {"set_screen_mode()", [](TextScreen& s) { s.set_screen_mode(); }, 5},
      {"set_screen_mode(14)", [](TextScreen& s) { s.set_screen_mode(14); }, 5},
      {"set_screen_mode(1)", [](TextScreen& s) { s.set_screen_mode(1); }, 5},
      {"set_screen_mode(0, 1, 1)", [](TextScreen& s) { s.set_screen_mode(0, 1, 1); }, 5},
      {"set_screen_mode(0, ., ., 1)", [](TextScreen& s) { s.set_screen_mode(0, {}, {}, 1); }, 5},
      {"set_screen_mode(0, 256)", [](TextScreen& s) { s.set_screen_mode(0, 256); }, 5},
      {"set_screen_mode(0, 1, 0, 0)", [](TextScreen& s) { s.set_screen_mode(0, 1, 0, 0); }, 0},
      {"set_screen_mode(., 0)", [](TextScreen& s) { s.set_screen_mode({}, 0); }, 0},
  };
  for (const ArgumentCase& c : cases) {
    // Accepted calls change the screen, so each case gets a new one and cannot affect the next.
    Rig rig;
    rig.screen.open_screen();
    EXPECT_EQ(fakes::error_number_of([&] { c.call(rig.screen); }), c.error) << c.name;
  }
}

TEST_F(ArgumentTest, LabelRowIsRefusedWhileTheLabelLineIsOn) {
  screen.set_key_line(1);
  // The same move is accepted while the key line is off, as the table above shows for row 25; with
  // it on, 24 is the last row allowed.
  EXPECT_EQ(fakes::error_number_of([&] { screen.move_cursor(25, 1); }), 5);
  EXPECT_EQ(fakes::error_number_of([&] { screen.move_cursor(24, 1); }), 0);
}

TEST_F(ArgumentTest, FailedMoveChangesNothing) {
  screen.move_cursor(3, 4);
  // Row 5 is valid and only the column is wrong, so this would show a row that was stored before
  // the column was checked.
  EXPECT_EQ(fakes::error_number_of([&] { screen.move_cursor(5, 81); }), 5);
  EXPECT_EQ(cursor(), std::make_pair(3, 4));
}

TEST_F(TextScreenTest, MoveCursorSetsTheScanLinesOfTheShapes) {
  // With only the first scan line given, the last one takes the same value, so the normal cursor
  // becomes a single line.
  screen.move_cursor({}, {}, {}, 2);
  EXPECT_EQ(screen.screen_state().normal_cursor_shape.first, 2);
  EXPECT_EQ(screen.screen_state().normal_cursor_shape.last, 2);
  EXPECT_EQ(screen.screen_state().insert_cursor_shape.last, 2);
  screen.move_cursor({}, {}, {}, 3, 9);
  EXPECT_EQ(screen.screen_state().normal_cursor_shape.first, 3);
  EXPECT_EQ(screen.screen_state().normal_cursor_shape.last, 9);
  EXPECT_EQ(screen.screen_state().insert_cursor_shape.first, 4);
  EXPECT_EQ(screen.screen_state().insert_cursor_shape.last, 9);
}

TEST_F(TextScreenTest, ColoursApplyToNewTextAndClearsOnly) {
  write("old");
  screen.set_colours(0, 7);
  write("new");
  EXPECT_EQ(at(1, 1).attribute, 7);
  // Colour 0 on 7 gives 0 + 16 * 7 = 112, while the cells of "old" keep the 7 they were written
  // with.
  EXPECT_EQ(at(1, 4).attribute, 112);
  EXPECT_EQ(screen.screen_state().fill_attribute, 112);
  screen.clear_screen();
  // The top, a middle and the last row are sampled, because clearing without an argument covers
  // the whole screen, row 25 included, and not just the window.
  for (const int row : {1, 12, 25}) {
    EXPECT_EQ(at(row, 1), (Cell{32, 112})) << "row " << row;
    EXPECT_EQ(at(row, 80), (Cell{32, 112})) << "row " << row;
  }
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(TextScreenTest, AttributeFormulaWithBlinkAndBrightBackground) {
  // 20 is 16 for blinking plus colour 4, and the background 9 loses its 8 and becomes 1, so the
  // attribute is 4 + 16 + 128 = 148.
  screen.set_colours(20, 9);  // blinking red on bright blue: the background loses its bright bit
  EXPECT_EQ(screen.screen_state().write_attribute, 4 + 16 * 1 + 128);
  screen.set_colours(15);  // background kept
  EXPECT_EQ(screen.screen_state().write_attribute, 15 + 16 * 1);
  // The state keeps the 9 as it was given; only the attribute made from it uses the reduced value.
  EXPECT_EQ(screen.screen_state().background, 9);
}

TEST_F(TextScreenTest, ClearScreenKinds) {
  fill_rows_with_letters();
  screen.move_cursor(5, 5);
  // Kind 1 changes neither the text nor the cursor here, unlike the two kinds that follow.
  screen.clear_screen(1);
  EXPECT_EQ(row_text(3), std::string(80, 'C'));
  EXPECT_EQ(cursor(), std::make_pair(5, 5));

  // Kind 2 clears the window, rows 1 to 24, and sends the cursor home, but leaves the last row
  // alone.
  screen.clear_screen(2);
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(row_text(25), std::string(80, 'Y'));
  EXPECT_EQ(cursor(), std::make_pair(1, 1));

  screen.clear_screen(0);
  EXPECT_EQ(row_text(25), std::string(80, ' '));
}

TEST_F(TextScreenTest, TabStopsEveryEightColumns) {
  screen.move_cursor(2, 75);
  put({9});
  // The stops are at columns 1, 9, 17 and so on up to 73. The next one after 75 would be 81, which
  // is the waiting place past the end, so the tab does not wrap.
  EXPECT_EQ(cursor(), std::make_pair(2, 81));
  screen.move_cursor(3, 9);
  // "ab" ends with the cursor at 11, the tab moves it to 17 and 'c' is written there, leaving the
  // cursor at 18.
  write("ab\tc");
  EXPECT_EQ(row_text(3, 9, 18), "ab      c ");
  EXPECT_EQ(cursor(), std::make_pair(3, 18));
  screen.move_cursor(4, 9);
  put({9});
  EXPECT_EQ(cursor(), std::make_pair(4, 17));
}

TEST_F(TextScreenTest, TabPastTheEndWrapsFirst) {
  write(std::string(80, 'x'));
  put({9});
  // From column 81 the tab first goes to row 2, column 1, and from there to the stop at 9.
  EXPECT_EQ(cursor(), std::make_pair(2, 9));
}

TEST_F(TextScreenTest, BeepWritesNothingAndPresentsBeforeTheBell) {
  int waits = 0;
  // The gate runs once for each beep; counting the calls shows that the bell passes through it.
  screen.set_beep_gate([&] { ++waits; });
  write("a\ab");
  EXPECT_EQ(row_text(1, 1, 3), "ab ");
  EXPECT_EQ(display.bells, 1);
  EXPECT_EQ(waits, 1);
  ASSERT_EQ(display.frames_at_bell.size(), 1U);
  // The number of frames shown when the bell rang. At least one means that the text before the
  // bell was already visible.
  EXPECT_GE(display.frames_at_bell[0], 1U);
}

TEST_F(TextScreenTest, BackspaceAndOtherLowCodesAreGlyphs) {
  screen.move_cursor(1, 5);
  // Only some low codes act as controls. These four each take a cell and move the cursor one
  // column on.
  put({8, 0, 27, 14});
  EXPECT_EQ(at(1, 5).code, 8);
  EXPECT_EQ(at(1, 6).code, 0);
  EXPECT_EQ(at(1, 7).code, 27);
  EXPECT_EQ(at(1, 8).code, 14);
  EXPECT_EQ(cursor(), std::make_pair(1, 9));
}

TEST_F(TextScreenTest, HomeAndFormFeed) {
  fill_rows_with_letters();
  screen.move_cursor(10, 10);
  // Code 11 only moves the cursor home, while 12 also clears the screen, including the last row.
  put({11});
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(row_text(1), std::string(80, 'A'));
  screen.move_cursor(10, 10);
  put({12});
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  EXPECT_EQ(row_text(25), std::string(80, ' '));
}

struct MoveCase {
  int code;
  int row, column;
  // Where the cursor should be after the single code has been sent from row and column.
  int want_row, want_column;
};

TEST_F(TextScreenTest, CursorMovingCodesStopAtTheWindowEdges) {
  // Codes 28 to 31 move right, left, up and down. Right from column 80 goes on to the next row and
  // left from column 1 to the end of the row above, but at the corners of the window, and for the
  // tested moves on row 25, the cursor stays where it is.
  const std::vector<MoveCase> cases = {
      {28, 5, 10, 5, 11},   {28, 5, 80, 6, 1},    {28, 24, 80, 24, 80}, {28, 25, 80, 25, 80},
      {29, 5, 10, 5, 9},    {29, 5, 1, 4, 80},    {29, 1, 1, 1, 1},     {29, 25, 1, 25, 1},
      {30, 5, 10, 4, 10},   {30, 1, 10, 1, 10},   {30, 25, 10, 25, 10}, {31, 5, 10, 6, 10},
      {31, 24, 10, 24, 10}, {31, 25, 10, 25, 10},
  };
  fill_rows_with_letters();
  for (const MoveCase& c : cases) {
    screen.move_cursor(c.row, c.column);
    put({c.code});
    EXPECT_EQ(cursor(), std::make_pair(c.want_row, c.want_column))
        << "code " << c.code << " from " << c.row << "," << c.column;
  }
  EXPECT_EQ(row_text(1), std::string(80, 'A'));  // moving never scrolls
}

TEST_F(TextScreenTest, CursorRightFromPastTheEndGoesToTheNextRow) {
  write(std::string(80, 'x'));
  // The cursor is at column 81, so moving right takes the waiting wrap and ends in column 1, not
  // in column 2.
  put({28});
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(TextScreenTest, EchoShowsControlCodesAsGlyphsExceptReturn) {
  screen.begin_echo();
  // Codes 7, 9 and 10 each fill a cell without ringing, tabbing or breaking the line. Only 13
  // keeps its effect, so 'b' appears on row 2.
  put({'a', 7, 9, 10, 13, 'b'});
  EXPECT_EQ(row_text(1, 1, 5), std::string("a\a\t\n "));
  EXPECT_EQ(display.bells, 0);
  EXPECT_EQ(at(2, 1).code, 'b');
  EXPECT_EQ(cursor(), std::make_pair(2, 2));
}

TEST_F(TextScreenTest, EchoPrefix255Rules) {
  screen.begin_echo();
  put({'a', 'b', 'c'});
  // While echoing, 255 announces that the next code is an instruction. Here the cursor goes from
  // column 4 back to 3 and the 'c' there is blanked.
  put({255, 8});  // back over 'c', blanking it
  EXPECT_EQ(row_text(1, 1, 3), "ab ");
  EXPECT_EQ(cursor(), std::make_pair(1, 3));
  // Doubling the prefix shows the glyph 255 itself.
  put({255, 255});
  EXPECT_EQ(at(1, 3).code, 255);
  EXPECT_EQ(cursor(), std::make_pair(1, 4));
  // A prefix before an ordinary character swallows both, so neither the cells nor the cursor
  // change.
  put({255, 'x'});  // shows nothing
  EXPECT_EQ(cursor(), std::make_pair(1, 4));
  EXPECT_EQ(at(1, 4).code, ' ');
  // Each prefix covers one code only, so it is repeated for the second step left: from column 4 to
  // 2.
  put({255, 29, 255, 29});  // control codes act
  EXPECT_EQ(cursor(), std::make_pair(1, 2));
  put({255, 7});
  EXPECT_EQ(display.bells, 1);
  // Code 21 after the prefix switches the key line on, and sending the pair again switches it off
  // and blanks the row.
  put({255, 21});
  EXPECT_TRUE(screen.screen_state().key_line_on);
  EXPECT_EQ(at(25, 1).code, '1');
  put({255, 21});
  EXPECT_FALSE(screen.screen_state().key_line_on);
  EXPECT_EQ(at(25, 1).code, ' ');
}

TEST_F(TextScreenTest, EchoBackspaceAtColumnOneDoesNothing) {
  fill_rows_with_letters();
  screen.begin_echo();
  screen.move_cursor(3, 1);
  // Unlike code 29, which steps from column 1 to the end of the row above, this backspace stops at
  // the start of its row and blanks nothing.
  put({255, 8});
  EXPECT_EQ(cursor(), std::make_pair(3, 1));
  EXPECT_EQ(row_text(2), std::string(80, 'B'));
  EXPECT_EQ(row_text(3), std::string(80, 'C'));
}

TEST_F(TextScreenTest, EchoBackspaceFromPastTheEndBlanksTheLastColumn) {
  screen.begin_echo();
  write(std::string(80, 'x'));
  put({255, 8});
  // One step back from column 81 is 80, the last character written, so that cell is blanked and 79
  // is kept.
  EXPECT_EQ(cursor(), std::make_pair(1, 80));
  EXPECT_EQ(at(1, 80).code, ' ');
  EXPECT_EQ(at(1, 79).code, 'x');
}

TEST_F(TextScreenTest, KeyLineShowsNumberedFields) {
  screen.set_colours(0, 7);
  screen.move_cursor(10, 10);
  screen.set_key_line(1);
  std::string expected;
  for (int key = 1; key <= 10; ++key) {
    std::string field = std::to_string(key);
    // Ten fields of eight columns fill the row of 80 exactly. The field for key 10 starts at 9 * 8
    // + 1 = 73, which is where the '1' and '0' are looked for below.
    field.resize(8, ' ');
    expected += field;
  }
  EXPECT_EQ(row_text(25), expected);
  EXPECT_EQ(at(25, 73).code, '1');
  EXPECT_EQ(at(25, 74).code, '0');
  EXPECT_EQ(at(25, 80).attribute, 112);
  // Drawing the key line must not leave the cursor on row 25.
  EXPECT_EQ(cursor(), std::make_pair(10, 10));

  screen.set_colours(7, 0);
  // Clearing the screen with the key line on draws it again in the current colours instead of
  // leaving the row blank.
  screen.clear_screen();
  EXPECT_EQ(row_text(25), expected);
  EXPECT_EQ(at(25, 1).attribute, 7);

  screen.set_colours(1, 0);
  screen.set_key_line(0);
  EXPECT_EQ(row_text(25), std::string(80, ' '));
  // The blanked row takes the colours in force when the line is switched off, here 1 on 0, and not
  // those it was drawn with.
  EXPECT_EQ(at(25, 1).attribute, 1);
}

TEST_F(TextScreenTest, KeyLineOffWhileOffChangesNothing) {
  fill_rows_with_letters();
  screen.move_cursor(4, 4);
  // Row 25 is blanked only if the key line was on; otherwise whatever text a program put there
  // stays.
  screen.set_key_line(0);
  EXPECT_EQ(row_text(25), std::string(80, 'Y'));
  EXPECT_EQ(cursor(), std::make_pair(4, 4));
}

TEST_F(TextScreenTest, OtherKeyLineValuesListTheKeysAsText) {
  // A value other than 0 and 1 prints one row for each of the ten keys from the cursor on, so the
  // cursor ends on row 11 and the last row is not used.
  screen.set_key_line(2);
  EXPECT_EQ(row_text(1, 1, 3), "F1 ");
  EXPECT_EQ(row_text(10, 1, 4), "F10 ");
  EXPECT_EQ(cursor(), std::make_pair(11, 1));
  EXPECT_FALSE(screen.screen_state().key_line_on);
}

TEST_F(TextScreenTest, ScreenModeZeroKeepsContentsAndCursor) {
  fill_rows_with_letters();
  screen.move_cursor(7, 7);
  screen.set_colours(2, 1);
  // Choosing the mode the screen is already in resets neither the cells nor the cursor, and the
  // colours stay 2 on 1, which is 18.
  screen.set_screen_mode(0);
  EXPECT_EQ(row_text(7), std::string(80, 'G'));
  EXPECT_EQ(cursor(), std::make_pair(7, 7));
  EXPECT_EQ(screen.screen_state().write_attribute, 2 + 16);
}

TEST_F(TextScreenTest, PresentCarriesCursorAndShape) {
  screen.move_cursor(3, 9);
  // Visibility and shape travel with the frame, so this reaches the display at the next present,
  // as does hiding the cursor later.
  screen.show_cursor(CursorShape::insert);
  screen.present();
  EXPECT_TRUE(display.frames.back().cursor_shown);
  EXPECT_EQ(display.frames.back().cursor_shape, CursorShape::insert);
  EXPECT_EQ(display.frames.back().cursor_row, 3);
  EXPECT_EQ(display.frames.back().cursor_column, 9);
  screen.hide_cursor();
  screen.present();
  EXPECT_FALSE(display.frames.back().cursor_shown);
}

TEST_F(TextScreenTest, CloseShowsTheCursorWhereTheTextEndedAndBlanksTheLabelRow) {
  screen.set_key_line(1);
  // Leaves the key line in place, so that the close really has something to blank on row 25.
  screen.clear_screen();
  screen.move_cursor(20, 1);
  screen.close_screen();
  // Reading the last frame needs at least one. No test line calls present here, so that frame
  // comes from close_screen itself.
  ASSERT_FALSE(display.frames.empty());
  const ScreenFrame& last = display.frames.back();
  EXPECT_TRUE(last.cursor_shown);
  EXPECT_EQ(last.cursor_shape, CursorShape::normal);
  EXPECT_EQ(last.cursor_row, 20);
  EXPECT_EQ(last.cursor_column, 1);
  EXPECT_EQ(last.at(25, 1).code, ' ');
}

TEST_F(TextScreenTest, CloseClampsACursorPastTheEnd) {
  write(std::string(80, 'x'));
  screen.close_screen();
  // The waiting place at 81 is not a real column, so the cursor is shown on the last one instead.
  EXPECT_EQ(display.frames.back().cursor_column, 80);
}

TEST_F(TextScreenTest, CloseOfAnUnusedScreenDrawsNothing) {
  // The fixture has opened the screen, but opening alone does not count as use.
  screen.close_screen();
  EXPECT_TRUE(display.frames.empty());
}

TEST_F(TextScreenTest, ReportTextWrapsAndScrollsAtTheWindowBottom) {
  fill_rows_with_letters();
  screen.move_cursor(25, 75);
  // From row 25 a report's line end behaves like that of ordinary text: rows 1 to 24 scroll and
  // the cursor goes to row 24.
  screen.write_report_line_end();
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
  EXPECT_EQ(row_text(23), std::string(80, 'X'));
  // In a report the bell code is shown as a glyph and does not ring.
  screen.write_report_text("Illegal \a function call");
  EXPECT_EQ(row_text(24, 1, 10), "Illegal \a ");
  EXPECT_EQ(display.bells, 0);
  screen.write_report_line_end();
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
  EXPECT_EQ(row_text(23, 1, 10), "Illegal \a ");
  EXPECT_EQ(row_text(25), std::string(80, 'Y'));
  EXPECT_TRUE(output.bytes.empty());
}

// Reports are plain characters: whatever colours the screen was given, each cell written keeps
// its own, and the row that a line end frees at the bottom takes those of its first cell.
TEST_F(TextScreenTest, ReportTextKeepsTheColoursOfTheCellsItWrites) {
  screen.set_colours(0, 7);
  screen.move_cursor(23, 1);
  // Gives all of row 23 the attribute 0 + 16 * 7 = 0x70, part of which the next write replaces.
  write(std::string(80, ' '));
  screen.set_colours(7, 0);
  screen.move_cursor(23, 75);
  write(" Ret  ");            // 0 on 7 from column 1 to 74, 7 on 0 from 75 to 80
  screen.set_colours(14, 4);  // the report must not take these
  screen.move_cursor(23, 71);
  // Ten columns are left for eleven characters, yet the report starts right here and runs over the
  // edge. Ordinary text would have moved to a fresh row first.
  screen.write_report_text("Hit any key");
  EXPECT_EQ(row_text(23, 71, 80), "Hit any ke");
  EXPECT_EQ(row_text(24, 1, 1), "y") << "wrapped past column 80";
  for (const int column : {71, 74}) EXPECT_EQ(at(23, column).attribute, 0x70) << column;
  for (const int column : {75, 80}) EXPECT_EQ(at(23, column).attribute, 0x07) << column;
  // Row 24 has not been written in other colours, so the wrapped 'y' takes the 0x07 it finds
  // there.
  EXPECT_EQ(at(24, 1).attribute, 0x07);
  screen.set_colours(0, 7);
  screen.move_cursor(24, 1);
  // Gives only the first cell of row 24 the attribute 0x70. After the scroll the whole freed row
  // has it, right up to column 80.
  write(" ");
  screen.move_cursor(24, 5);
  screen.write_report_line_end();
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
  EXPECT_EQ(at(22, 71).attribute, 0x70) << "scrolled with its colours";
  EXPECT_EQ(at(24, 1).code, ' ');
  EXPECT_EQ(at(24, 1).attribute, 0x70) << "the freed row in the colours of its first cell";
  EXPECT_EQ(at(24, 80).attribute, 0x70);
}

struct GeometryCase {
  int found_rows, found_columns;
  // The size the screen should settle on for the size found on the display.
  int rows, columns;  // 0: start-up failure
};

TEST(TextScreenGeometry, TakenFromTheDisplaySize) {
  // Widths from 80 up become 80, and 40 to 79 become 40. Among the sizes tried, 43 and 50 rows are
  // kept and 30 and 44 become 25. A display that reports 0 by 0 is taken as 25 by 80, while 24
  // rows or 39 columns are too few to start.
  const std::vector<GeometryCase> cases = {
      {25, 80, 25, 80}, {0, 0, 25, 80},   {30, 100, 25, 80}, {43, 80, 43, 80}, {50, 132, 50, 80},
      {44, 80, 25, 80}, {25, 79, 25, 40}, {25, 40, 25, 40},  {24, 80, 0, 0},   {25, 39, 0, 0},
  };
  for (const GeometryCase& c : cases) {
    Rig rig({c.found_rows, c.found_columns});
    TextScreen& screen = rig.screen;
    try {
      screen.open_screen();
      EXPECT_EQ(screen.screen_state().rows, c.rows) << c.found_rows << "x" << c.found_columns;
      EXPECT_EQ(screen.screen_state().columns, c.columns) << c.found_rows << "x" << c.found_columns;
      EXPECT_EQ(screen.screen_state().window_bottom, c.rows - 1);
    } catch (const frame::ProgramEnd& end) {
      // A ProgramEnd is accepted only for a case that expects failure. If open_screen succeeds
      // where it should fail, the comparisons with 0 above report it.
      EXPECT_EQ(c.rows, 0) << c.found_rows << "x" << c.found_columns;
      EXPECT_EQ(end.kind, frame::EndKind::startup_failure);
      EXPECT_NE(end.text.find("40 columns and 25 rows"), std::string::npos) << end.text;
    }
  }
}

TEST(TextScreenGeometry, FortyColumnsStayFortyColumns) {
  Rig rig({25, 60});
  TextScreen& screen = rig.screen;
  FakeDisplay& display = rig.display;
  screen.open_screen();
  EXPECT_EQ(fakes::error_number_of([&] { screen.move_cursor(1, 41); }), 5);
  // 41 characters from column 1 fill the 40 columns of row 1 and put one on row 2, so the cursor
  // ends at row 2, column 2.
  screen.write_text(ByteString(std::string(41, 'x')), false);
  EXPECT_EQ(screen.screen_state().cursor_row, 2);
  EXPECT_EQ(screen.screen_state().cursor_column, 2);
  screen.set_key_line(1);
  screen.present();
  // Fields stay eight columns wide on the narrow screen, so only five fit and the fifth starts at
  // 4 * 8 + 1 = 33.
  EXPECT_EQ(display.frames.back().at(25, 33).code, '5');
  EXPECT_EQ(display.frames.back().cells.size(), 25U * 40U);
}

TEST(TextScreenGeometry, FiftyRowsScrollRowsOneTo49) {
  Rig rig({50, 80});
  TextScreen& screen = rig.screen;
  FakeDisplay& display = rig.display;
  screen.open_screen();
  // Row 50 lies below the window here, so its text has to survive the scroll that the line end on
  // row 49 causes, while the 'x' moves up to row 48.
  screen.move_cursor(50, 1);
  screen.write_text(ByteString("last"), false);
  screen.move_cursor(49, 1);
  screen.write_text(ByteString("x"), true);
  screen.present();
  EXPECT_EQ(display.frames.back().at(48, 1).code, 'x');
  EXPECT_EQ(display.frames.back().at(50, 1).code, 'l');
  EXPECT_EQ(screen.screen_state().cursor_row, 49);
}

class RedirectedTest : public TextScreenTest {
 protected:
  // The base constructor has already opened the screen, so the switch takes effect on a running
  // screen.
  RedirectedTest() { redirection.output_redirected = true; }
};

TEST_F(RedirectedTest, TextGoesToStandardOutputWithCrLfLineEnds) {
  // A line feed and a carriage return in the text each go out as the pair of both. The bell, sent
  // later as a code, goes out as a plain byte and does not ring the display.
  write("ab\ncd\re", true);
  put({10, 7, 'z'});
  EXPECT_EQ(output.bytes, "ab\r\ncd\r\ne\r\n\r\n\az");
  EXPECT_EQ(row_text(1, 1, 4), "    ");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(display.bells, 0);
}

TEST_F(RedirectedTest, FitRuleCountsTheBytesSentSinceTheLastLineEnd) {
  write(std::string(78, '.'));
  write("ab");  // fits in the 2 left
  // 78 + 2 fill the 80 columns without a line end being sent. It goes out only now, when the next
  // text needs room.
  write("c");   // does not
  EXPECT_EQ(output.bytes, std::string(78, '.') + "ab\r\nc");
}

TEST_F(RedirectedTest, FitRuleCountsTabsToTheNextStopAndResetsOnControls) {
  write("\t" + std::string(72, '.'));  // 8 + 72 = 80: fits
  EXPECT_EQ(output.bytes.find('\r'), std::string::npos);
  // This empties only the fake's record. The count of columns sent is held by the screen and is
  // reset by the line end on the next line.
  output.bytes.clear();
  write("", true);
  // The tab counts as 8 columns and 71 dots make 79, so the two characters of "ab" no longer fit
  // in the one that is left.
  write("\t" + std::string(71, '.'));
  write("ab");  // 79 sent, 1 left
  EXPECT_EQ(output.bytes, "\r\n\t" + std::string(71, '.') + "\r\nab");
  output.bytes.clear();
  write(std::string(70, '.') + "\f");
  write(std::string(80, '.'));  // the form feed reset the count: 80 fit
  EXPECT_EQ(output.bytes.find('\r'), std::string::npos);
}

TEST_F(RedirectedTest, LongTextIsNotBrokenFromALineStart) {
  // At the start of a line there is nothing to move away from, so the text goes out in one piece
  // even though it is longer than 80.
  write(std::string(100, '.'), true);
  EXPECT_EQ(output.bytes, std::string(100, '.') + "\r\n");
}

TEST_F(RedirectedTest, EchoStillWritesTheScreenOrNowhere) {
  screen.begin_echo();
  // Echo ignores the redirected output: the key appears on the screen, and nothing is sent.
  put({'k'});
  EXPECT_EQ(at(1, 1).code, 'k');
  EXPECT_TRUE(output.bytes.empty());
  // Changed in the middle of the test to show that it is looked at for each character. With input
  // redirected as well, the echoed 'm' is dropped.
  redirection.input_redirected = true;
  put({'m'});
  EXPECT_EQ(at(1, 2).code, ' ');
  EXPECT_TRUE(output.bytes.empty());
}

TEST_F(RedirectedTest, OtherOperationsStillActOnTheScreen) {
  // The cursor move and the clear reach the screen as usual, and the clear brings the cursor back
  // to 1, 1.
  screen.move_cursor(5, 5);
  screen.clear_screen();
  screen.set_key_line(1);
  EXPECT_EQ(at(25, 1).code, '1');
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_TRUE(output.bytes.empty());
}

TEST_F(RedirectedTest, ReportsGoToStandardOutput) {
  screen.write_report_line_end();
  screen.write_report_text("Illegal function call");
  screen.write_report_line_end();
  // A report follows the redirection like ordinary text, with a carriage return and line feed for
  // each of its two line ends.
  EXPECT_EQ(output.bytes, "\r\nIllegal function call\r\n");
}

}  // namespace
}  // namespace clacker::console
