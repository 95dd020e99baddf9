// The whole typewriter over the real console services, with every device an in-memory fake: the
// screens it draws, the bytes it prints and the way it ends.
#include "typewriter/driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fake_byte_input.hpp"
#include "fake_byte_output.hpp"
#include "fake_clock.hpp"
#include "fake_display.hpp"
#include "fake_key_source.hpp"
#include "fake_printer_device.hpp"
#include "fake_tick_source.hpp"
#include "fake_tone_output.hpp"
#include "frame_text.hpp"

namespace clacker::typewriter {
namespace {

using console::KeyEvent;
using console::ScreenFrame;

// Standard output always counts as a console here, and the break checking and keystroke calls do
// nothing, so input_redirected is the only answer a test can change. What the program writes to
// standard output is gathered in output, so that a test can require it to stay empty.
class QuietHost : public frame::HostPort {
 public:
  bool standard_output_is_console() override { return true; }
  bool standard_input_is_console() override { return !input_redirected; }
  void switch_break_checking_off() override {}
  void restore_break_checking() override {}
  void discard_keystrokes() override {}
  void write_standard_output(std::string_view bytes) override { output += bytes; }
  // A test sets this in its body, when the fixture's members are already built, so it counts only
  // for what is asked of the host from then on.
  bool input_redirected = false;
  std::string output;
};

constexpr KeyEvent kEnter{13, 0x1C};

// A test queues keys, hooks the fakes where it needs to look in the middle of a run, calls run()
// once and then reads what the display, the printer and the tone output have recorded.
class TypewriterTest : public ::testing::Test {
 protected:
  // Keys the user types in one go once the program waits for them.
  void type_after_pause(const std::string& text, bool enter = true) {
    keys.pause();
    type(text);
    if (enter) keys.type({kEnter});
  }
  void type(const std::string& text) {
    // The cast is needed where char is signed, because braces refuse the narrowing to an unsigned
    // byte. The second code is 0 for typed text; only kEnter carries one.
    for (char c : text) keys.type({KeyEvent{static_cast<std::uint8_t>(c), 0}});
  }
  // The opening screen's key, typed during the slides, then the given lines one at a time.
  void type_lines(const std::vector<std::string>& lines) {
    // The last line is normally "/", since something has to end the run. The printer failure test
    // leaves it out because the failure ends the run there.
    keys.type({kEnter});
    for (const std::string& line : lines) type_after_pause(line);
  }

  // The result does not tell a failure from an orderly end: the printer failure test gets 0 as
  // well, so a test that cares must also look at program.end_cause().
  int run() {
    console.register_actions(program);
    return program.start_program([&] { typewriter.run_typewriter(); });
  }

  // Needs at least one drawn frame. The reference points into the display's own list, so hooks
  // that run while drawing goes on copy the frame instead of keeping the reference.
  const ScreenFrame& shown() const { return display.frames.back(); }
  // Rows and columns count from 1 and both ends are included: columns 5 to 13 give the nine
  // characters "Clacker! ".
  static std::string row_text(const ScreenFrame& frame, int row, int from = 1, int to = 80) {
    return fakes::row_codes(frame, row, from, to);
  }
  // For a text of blanks only, the search gives npos, and adding 1 wraps it to 0, so the whole
  // text is erased. Leading blanks stay, which lets tests check indentation.
  static std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::string printed() const {
    return std::string(printer_device.bytes.begin(), printer_device.bytes.end());
  }

  // Members are built from top to bottom, each from ones above it, and destroyed in reverse.
  // Moving one above something it is built from would hand over an object that does not exist yet.
  QuietHost host;
  frame::Program program{host};
  fakes::FakeDisplay display;
  fakes::FakeByteOutput standard_output;
  console::TextScreen screen{display, standard_output, program.redirection()};
  fakes::FakeKeySource keys;
  fakes::FakeByteInput standard_input;
  console::Keyboard keyboard{screen, keys, standard_input, program.redirection()};
  fakes::FakePrinterDevice printer_device;
  console::PrinterChannel printer{printer_device};
  fakes::FakeClock clock;
  fakes::FakeTickSource ticks{clock};
  fakes::FakeToneOutput tone_output;
  console::TonePlayer tones{tone_output, ticks};
  console::Console console{{screen, keyboard, printer, tones, clock}};
  Typewriter typewriter{console};
};

TEST_F(TypewriterTest, OpeningScreenWaitsWithTitleExplanationAndTones) {
  // The key is typed during the slides: it waits and ends the key wait when that is reached.
  type_lines({"/"});
  // The ticks run from inside the key wait, so the tones sound while the opening screen is up.
  keys.on_wait = [&] { ticks.run_until_stopped(); };
  EXPECT_EQ(run(), 0);
  // The frame drawn when the key wait began.
  const auto waiting = std::find_if(display.frames.begin(), display.frames.end(), [](auto& f) {
    // The search takes the first frame with the prompt. The last frame would not do, since by the
    // end of the run the screen has been blanked.
    return row_text(f, 20).find("key when ready...") != std::string::npos;
  });
  ASSERT_NE(waiting, display.frames.end());
  const ScreenFrame& s = *waiting;
  EXPECT_EQ(row_text(s, 2, 5, 13), "Clacker! ");
  EXPECT_EQ(row_text(s, 2, 64, 74), "Ver 1.1 (i)");
  EXPECT_EQ(row_text(s, 3, 28, 50), " Written by Quillhammer");
  EXPECT_EQ(trimmed(row_text(s, 8)),
            "This program simulates a typewriter.  Text which is entered on the screen is");
  EXPECT_EQ(trimmed(row_text(s, 10)), "sent to your printer.  No editing is provided.");
  EXPECT_EQ(trimmed(row_text(s, 16)), "Make sure printer is on-line and ready to go.");
  EXPECT_EQ(trimmed(row_text(s, 20)),
            std::string(22, ' ') + "Press the  Return  key when ready...");
  // 112 (0x70) is reverse video and 7 the normal colours: the title bar covers rows 1 to 4 but
  // stops at column 78.
  for (int row = 1; row <= 4; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(s.at(row, column).attribute, column <= 78 ? 112 : 7) << row << "," << column;
    }
  }
  // The prompt fills columns 23 to 58, after 22 blanks. Its reversed part is " Return " with one
  // blank on each side: eight cells, 33 to 40.
  for (int column = 23; column <= 58; ++column) {
    EXPECT_EQ(s.at(20, column).attribute, column >= 33 && column <= 40 ? 112 : 7) << column;
  }
  EXPECT_FALSE(s.cursor_shown);
  const std::vector<fakes::SoundedTone> heard = tone_output.sounded();
  ASSERT_EQ(heard.size(), 2u);
  // The first tone's start is compared with itself, so it may begin at any tick. The second must
  // start exactly 99 ticks later, leaving no gap between them.
  EXPECT_EQ(heard[0], (fakes::SoundedTone{1491, heard[0].first_tick, 99}));
  EXPECT_EQ(heard[1], (fakes::SoundedTone{1988, heard[0].first_tick + 99, 198}));
}

TEST_F(TypewriterTest, TitleSlidesInFromTheRightOneColumnAPause) {
  keys.type({kEnter});
  type_after_pause("/");
  run();
  // Frames drawn at each pause: the title's first letter moves from column 66 to column 5.
  std::vector<int> title_columns;
  // Only the slide's own frames count: one that already shows "Ver" or "Written" belongs to a
  // later stage of the opening screen.
  for (const ScreenFrame& f : display.frames) {
    const std::string row = row_text(f, 2);
    const auto at = row.find("Clacker!");
    if (at != std::string::npos && row.find("Ver") == std::string::npos &&
        row_text(f, 3).find("Written") == std::string::npos) {
      // Several frames may show the title in one place, so a column is noted only when it differs
      // from the last one. The found position counts from 0, hence the 1 added.
      if (title_columns.empty() || title_columns.back() != static_cast<int>(at) + 1) {
        title_columns.push_back(static_cast<int>(at) + 1);
      }
    }
  }
  // Columns 66 down to 5, both included, make 66 - 5 + 1 = 62 places; a skipped column would make
  // the count smaller.
  ASSERT_EQ(title_columns.size(), 62u);
  EXPECT_EQ(title_columns.front(), 66);
  EXPECT_EQ(title_columns.back(), 5);
}

TEST_F(TypewriterTest, FirstAndLaterCyclesShowPromptHintsAndPreviousLine) {
  std::vector<ScreenFrame> waiting;
  type_lines({"hello", "/"});
  keys.on_wait = [&] { waiting.push_back(shown()); };
  run();
  // The hook runs once for each pause, and the opening key has none before it, so waiting[i] is
  // the screen just before line i is typed.
  ASSERT_EQ(waiting.size(), 2u);
  const ScreenFrame& first = waiting[0];
  const ScreenFrame& later = waiting[1];
  EXPECT_EQ(trimmed(row_text(first, 13)), "");
  EXPECT_EQ(trimmed(row_text(first, 16)), "Enter line to be typed onto your printer.");
  EXPECT_EQ(trimmed(row_text(first, 18)), "   Use only the  Return  key for a blank line.");
  EXPECT_EQ(trimmed(row_text(first, 20)), "   Use a single \"/\" to end program.");
  EXPECT_EQ(trimmed(row_text(first, 22)), "");
  EXPECT_EQ(first.at(18, 17).attribute, 112);
  EXPECT_EQ(first.at(18, 24).attribute, 112);
  EXPECT_EQ(first.at(18, 25).attribute, 7);
  EXPECT_EQ(first.cursor_row, 14);
  EXPECT_EQ(first.cursor_column, 1);
  EXPECT_TRUE(first.cursor_shown);
  // After the opening screen only its title bar is left.
  EXPECT_EQ(trimmed(row_text(first, 2)),
            std::string(4, ' ') + "Clacker!" + std::string(51, ' ') + "Ver 1.1 (i)");
  EXPECT_EQ(first.at(4, 78).attribute, 112);
  for (int row = 5; row <= 12; ++row) EXPECT_EQ(trimmed(row_text(first, row)), "") << row;

  EXPECT_EQ(trimmed(row_text(later, 13)), "hello");
  EXPECT_EQ(trimmed(row_text(later, 14)), "");
  // The hint for "=" appears only once a line has been entered, and moves the one for "/" from row
  // 20 to row 22.
  EXPECT_EQ(trimmed(row_text(later, 20)), "   Use a single \"=\" to repeat previous line.");
  EXPECT_EQ(trimmed(row_text(later, 22)), "   Use a single \"/\" to end program.");
  EXPECT_EQ(printed(), "hello\r\n");
}

TEST_F(TypewriterTest, RepeatPrintsThePreviousLineAndBlankLinesShowTheNotice) {
  std::vector<ScreenFrame> waiting;
  type_lines({"=", "abc", "=", "=", "", "/"});
  keys.on_wait = [&] { waiting.push_back(shown()); };
  run();
  // "=" first repeats the empty previous line: a blank line on paper.
  EXPECT_EQ(printed(), "\r\nabc\r\nabc\r\nabc\r\n\r\n");
  // waiting[1] follows the first "=", waiting[4] the third, and waiting[5] the blank line.
  ASSERT_EQ(waiting.size(), 6u);
  EXPECT_EQ(trimmed(row_text(waiting[1], 13)), " previous line was blank");
  EXPECT_EQ(waiting[1].at(13, 1).attribute, 112);
  // The notice's text is 24 characters long, but its reverse video runs to column 25: a closing
  // blank that trimmed() drops and only the attribute shows.
  EXPECT_EQ(waiting[1].at(13, 25).attribute, 112);
  EXPECT_EQ(waiting[1].at(13, 26).attribute, 7);
  EXPECT_EQ(trimmed(row_text(waiting[4], 13)), "abc");
  EXPECT_EQ(trimmed(row_text(waiting[5], 13)), " previous line was blank");
}

// A command is a line that is exactly "/" or "=". One more character, even a blank before or after
// it, makes it text; only the last "/" here ends the run.
TEST_F(TypewriterTest, CommandLookAlikesArePrintedAsTyped) {
  type_lines({" /", "/ ", "//", "/a", "==", " =", "/"});
  run();
  EXPECT_EQ(printed(), " /\r\n/ \r\n//\r\n/a\r\n==\r\n =\r\n");
}

TEST_F(TypewriterTest, EndCommandPrintsNothingAndLeavesTheScreenBlank) {
  type_lines({"/"});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(printer_device.open_calls, 0) << "a run that prints nothing never opens the device";
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed(row_text(shown(), row)), "") << row;
  EXPECT_EQ(shown().cursor_row, 20);
  EXPECT_EQ(shown().cursor_column, 1);
  EXPECT_TRUE(shown().cursor_shown);
  EXPECT_EQ(host.output, "");
}

TEST_F(TypewriterTest, TheClosingScreenIsShownBeforeThePrinterIsClosed) {
  type_lines({"abc", "/"});
  // Closing may wait for the printer as long as its time-out; the screen must not stay frozen
  // on the typing screen meanwhile.
  std::optional<ScreenFrame> during_close;
  // The frame is copied at the moment of closing. Were the device never closed, the optional would
  // stay empty and the assertion below would stop the test before it is read.
  printer_device.on_close = [&] { during_close = shown(); };
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(during_close.has_value());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed(row_text(*during_close, row)), "") << row;
  EXPECT_EQ(during_close->cursor_row, 20);
  EXPECT_EQ(during_close->cursor_column, 1);
}

TEST_F(TypewriterTest, ControlCharactersReachThePrinterAsBytesAndTheScreenAsGlyphs) {
  const std::string controls{1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};
  std::vector<ScreenFrame> waiting;
  type_lines({controls, "/"});
  keys.on_wait = [&] { waiting.push_back(shown()); };
  run();
  EXPECT_EQ(printed(), controls + "\r\n");
  ASSERT_EQ(waiting.size(), 2u);
  // Eleven codes were typed, so columns 1 to 11 must hold the same eleven codes, one to a cell.
  EXPECT_EQ(row_text(waiting[1], 13, 1, 11), controls);
}

TEST_F(TypewriterTest, LongPreviousLineShowsOnlyWhatTheBlankingLeaves) {
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('a' + i % 26);
  std::vector<ScreenFrame> waiting;
  type_lines({line, "/"});
  keys.on_wait = [&] { waiting.push_back(shown()); };
  run();
  ASSERT_EQ(waiting.size(), 2u);
  const ScreenFrame& s = waiting[1];
  // The repeated line fills row 13 with its first 80 characters and runs on into row 14, where the
  // input line had been typed from column 1.
  EXPECT_EQ(row_text(s, 13), line.substr(0, 80));
  // The 20 characters that ran on into row 14 are blanked by the prompt's rows.
  EXPECT_EQ(row_text(s, 14), std::string(78, ' ') + line.substr(78, 2))
      << "columns 79 and 80 keep what the input line left there";
  // A line end goes to the printer after 80 characters, so 100 typed ones become paper lines of 80
  // and 20.
  EXPECT_EQ(printed(), line.substr(0, 80) + "\r\n" + line.substr(80) + "\r\n");
}

TEST_F(TypewriterTest, PrinterFailureEndsWithTheReportBelowAndTheKeyPrompt) {
  // The third write fails, and "he" is what reached the paper: each character is a write of its
  // own.
  printer_device.fail_on_write = 3;
  printer_device.write_failure = console::PrinterFailure::write_fault;
  type_lines({"hello"});
  keys.pause();
  keys.type({KeyEvent{'x', 0}});  // answers the key prompt
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(printed(), "he");
  const ScreenFrame& s = shown();
  // The line end after the input line left the cursor on row 15: the report starts below it.
  const std::string report = trimmed(row_text(s, 16));
  EXPECT_EQ(report.substr(0, 40), "Device fault in module X        at addre");
  // The address is not fixed, so the report is checked by its first 40 characters, its whole
  // length, and an address other than zero.
  EXPECT_EQ(report.size(),
            std::string("Device fault in module X        at address 0000:0000").size());
  EXPECT_NE(report.substr(report.size() - 9), "0000:0000") << "the call site is named";
  EXPECT_EQ(trimmed(row_text(s, 17)), "");
  // Plain characters over what the row held: the rest of the hint stays.
  EXPECT_EQ(row_text(s, 18, 1, 31), "Hit any key to return to system");
  // Plain characters keep each cell's colours: the hint's " Return " stays in reverse video.
  for (int column = 1; column <= 31; ++column) {
    const bool in_return = column >= 17 && column <= 24;
    EXPECT_EQ(s.at(18, column).attribute, in_return ? 0x70 : 0x07) << "column " << column;
  }
  EXPECT_EQ(s.cursor_row, 19);
  EXPECT_EQ(s.cursor_column, 1);
  EXPECT_TRUE(keys.empty()) << "the prompt took its key";
  EXPECT_EQ(program.end_cause(), 25);
}

TEST_F(TypewriterTest, RedirectedInputEndsAtTheDiscardBeforeAnyLine) {
  host.input_redirected = true;
  standard_input.add("x");  // ends the opening screen's wait
  // This line is waiting in the redirected input but must never be typed: the printer stays
  // unopened and the run still ends in an orderly way.
  standard_input.add("hello\r");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(printer_device.open_calls, 0);
  EXPECT_EQ(program.end_cause(), frame::kEndCauseOrderly);
}

}  // namespace
}  // namespace clacker::typewriter
