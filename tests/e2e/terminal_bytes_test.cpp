// What a typing-loop cycle sends to the terminal: the line moved up a row, the input row
// blanked, the cursor hidden while the line is printed and shown again. The cursor's shape goes
// over the wire when it changes, not in every cycle.
#include <gtest/gtest.h>

#include <string>

#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

constexpr int kLineLength = 20;
// The least that shows a cycle: the line once more on row 13 and the input row blanked, as
// plain text would (the line, and as many blanks), with 15 % over it.
constexpr double kMostBytesPerCycle = 1.15 * 2 * kLineLength;

std::string letters_of_line(int line) {
  std::string letters;
  for (int index = 0; index < kLineLength; ++index) {
    letters += static_cast<char>('a' + (line + index) % 26);
  }
  return letters;
}

class TerminalBytes : public testing::TestWithParam<const char*> {};

TEST_P(TerminalBytes, CycleCostsLittleMoreThanTheLineMovedUp) {
  const std::string term = GetParam();
  Session session(clacker().terminal_type(term));
  ASSERT_TRUE(pass_opening_screen(session));
  // The first line brings the repeat hint; every cycle after it is as the later ones.
  for (int line = 0; line < 4; ++line) {
    const std::string letters = letters_of_line(line);
    session.send(letters);
    ASSERT_TRUE(session.wait_until(
        [&](const Terminal& screen) {
          return screen.row_text_trimmed(input_position.row) == letters;
        },
        "the line echoed"));
    ASSERT_TRUE(session.wait_until_reading());
    const std::size_t before = session.output().size();
    session.send("\r");
    ASSERT_TRUE(session.wait_until(
        [&](const Terminal& screen) {
          return waiting_for_line(screen) && screen.row_text_trimmed(13) == letters;
        },
        "the line moved up and the cursor back on the input row"));
    ASSERT_TRUE(session.wait_until_reading());
    if (line == 0) continue;
    const std::string cycle = session.output().substr(before);
    EXPECT_LE(static_cast<double>(cycle.size()), kMostBytesPerCycle)
        << term << ", line " << line << ": " << printable(cycle);
    if (term.starts_with("xterm")) {
      EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
      EXPECT_TRUE(session.screen().cursor_blinking());
    }
  }
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

// Every visible cell as plain text: each row up to its last cell that is not a blank in the
// normal colours (a coloured bar is seen, so its blanks count), then a line end.
std::size_t visible_text_bytes(const Terminal& screen) {
  std::size_t bytes = 0;
  for (int row = 1; row <= screen.rows(); ++row) {
    int last = screen.columns();
    while (last > 0 && screen.cell(row, last).glyph == U' ' && !screen.cell(row, last).reverse &&
           screen.pc_attribute(row, last) == 7) {
      --last;
    }
    bytes += static_cast<std::size_t>(last) + 2;
  }
  return bytes;
}

// A full redraw (a change of size starts again from a clear screen) costs at most 30 % over
// the plain text of what it shows, with or without bce, ech and rep.
TEST_P(TerminalBytes, AFullRedrawCostsLittleMoreThanWhatItShows) {
  const std::string term = GetParam();
  Session session(clacker().terminal_type(term));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send(letters_of_line(0) + "\r");
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal& screen) {
        return waiting_for_line(screen) && screen.row_text_trimmed(13) == letters_of_line(0);
      },
      "the line moved up"));
  session.resize(26, 80);
  ASSERT_TRUE(session.wait_until_reading());
  const std::size_t before = session.output().size();
  session.resize(25, 80);
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal& screen) {
        return waiting_for_line(screen) && screen.row_text_trimmed(13) == letters_of_line(0);
      },
      "the screen drawn again"));
  ASSERT_TRUE(session.wait_until_reading());
  const std::size_t redraw = session.output().size() - before;
  EXPECT_LE(static_cast<double>(redraw),
            1.3 * static_cast<double>(visible_text_bytes(session.screen())))
      << term << ": " << printable(session.output().substr(before));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalBytes,
                         testing::Values("xterm-256color", "screen-256color", "vt100", "linux"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace e2e
