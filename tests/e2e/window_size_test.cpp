// Windows of any size the terminal can report, and a window resized without a pause: the
// program shows its screen at the top left in the memory it always takes, and after a storm of
// resizes it has drawn the screen for the size the storm ended with and takes the next key.
//
// The screen emulated is the window's top-left corner (SessionOptions::window): the program
// writes nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "harness/process_state.hpp"
#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

// The most private memory the program may hold, whatever the window's size: it needs about
// 1 MB. Under AddressSanitizer its shadow and quarantine come on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryCeilingKb = 64 * 1024;
#else
constexpr long kMemoryCeilingKb = 10 * 1024;
#endif

constexpr int kLargest = 65535;  // the most a window size can say
constexpr int kShownRows = 30;   // the window's corner that the screen emulates
constexpr int kShownColumns = 100;

// The program's private memory over a test, sampled while it waits; a wait stops as soon as the
// memory passes the ceiling, so that a program whose memory follows the window's size fails
// here before it has taken the machine.
class MemoryWatch {
 public:
  explicit MemoryWatch(const Session& session) : pid_(session.pid()) {}

  bool over_ceiling() {
    peak_ = std::max(peak_, private_memory_kb(pid_));
    return peak_ > kMemoryCeilingKb;
  }
  long peak() const { return peak_; }

  // Waits until done holds for the screen; false, with a failure, where it does not come or the
  // memory passed the ceiling first.
  bool wait_until(Session& session, const std::function<bool(const Terminal&)>& done,
                  std::string_view description) {
    const bool came = session.wait_until(
        [&](const Terminal& screen) { return over_ceiling() || done(screen); }, description);
    EXPECT_LE(peak_, kMemoryCeilingKb) << "private memory (kB) while waiting for " << description;
    return came && peak_ <= kMemoryCeilingKb;
  }

 private:
  pid_t pid_;
  long peak_ = 0;
};

// Everything right of `columns` and below `rows` is blank in the terminal's own colours.
bool blank_beyond(const Terminal& screen, int rows, int columns) {
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = row > rows ? 1 : columns + 1; column <= screen.columns(); ++column) {
      const Cell cell = screen.cell(row, column);
      if (cell.glyph != U' ' || cell.foreground != default_colour ||
          cell.background != default_colour || cell.reverse) {
        return false;
      }
    }
  }
  return true;
}

// The typing screen waiting for a line, drawn for a window `columns` wide (at most 80): its
// title bar reaches that column and nothing is drawn beyond it.
bool typing_screen_for(const Terminal& screen, int columns) {
  return waiting_for_line(screen) && screen.pc_attribute(1, std::min(columns, 78)) == 112 &&
         blank_beyond(screen, 25, columns);
}

TEST(LargeWindows, LargestWindowOpensInTheUsualMemoryAndTypes) {
  Session session(clacker().size(kShownRows, kShownColumns).window(kLargest, kLargest));
  MemoryWatch memory(session);
  ASSERT_TRUE(memory.wait_until(
      session,
      [](const Terminal& screen) {
        return screen.contains(opening_key_hint) && blank_beyond(screen, 25, 80);
      },
      "the opening screen at the top left"));
  session.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(memory.wait_until(
      session, [](const Terminal& screen) { return typing_screen_for(screen, 80); },
      "the typing screen"));
  session.send("hello\r");
  ASSERT_TRUE(memory.wait_until(
      session,
      [](const Terminal& screen) {
        return screen.row_text_trimmed(13) == "hello" && typing_screen_for(screen, 80);
      },
      "the typed line moved up"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

// Sizes from the smallest to the largest a window can say, in a storm of resizes with no pause
// between them: memory stays under the ceiling, and once the storm ends the program has drawn
// the screen again for the last size and takes the next key. The last size is narrower than the
// screen and than any size of the storm from where the title's version would be cut on, so that
// only its own redraw shows the screen so.
TEST(LargeWindows, ResizeStormEndsInARedrawForTheLastSize) {
  Session session(clacker().size(kShownRows, kShownColumns));
  ASSERT_TRUE(pass_opening_screen(session));
  MemoryWatch memory(session);
  constexpr int kLastColumns = 60;
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> size(1, kLargest);
  for (int resize = 0; resize < 100000; ++resize) {
    int columns = size(random);
    if (columns >= kLastColumns && columns < 80) columns += 20;
    session.resize_window(size(random), columns);
    if (resize % 1000 == 0) {
      ASSERT_FALSE(memory.over_ceiling()) << "private memory (kB): " << memory.peak();
    }
  }
  const std::size_t storm_ended = session.output().size();
  session.resize(25, kLastColumns);
  // The screen drawn after xterm's clear, the last one so far, is the one for 60 columns: the
  // storm's own sizes would show the version or a shorter title bar.
  const auto redrawn_for_last_size = [&](const Terminal& screen) {
    const std::string_view after_storm = std::string_view(session.output()).substr(storm_ended);
    const std::size_t last_clear = after_storm.rfind("\x1b[H\x1b[2J");
    return last_clear != std::string_view::npos &&
           after_storm.find(typing_prompt, last_clear) != std::string_view::npos &&
           after_storm.find("Ver 1.1", last_clear) == std::string_view::npos &&
           typing_screen_for(screen, kLastColumns);
  };
  ASSERT_TRUE(memory.wait_until(session, redrawn_for_last_size,
                                "the typing screen drawn again 60 columns wide"));
  session.send("x");
  ASSERT_TRUE(memory.wait_until(
      session,
      [](const Terminal& screen) {
        return screen.row_text_trimmed(input_position.row) == "x" &&
               screen.cursor() == Position{.row = input_position.row, .column = 2};
      },
      "the key typed after the storm"));
  session.resize(kShownRows, kShownColumns);
  ASSERT_TRUE(memory.wait_until(
      session,
      [](const Terminal& screen) {
        return screen.contains("Ver 1.1") && screen.contains(typing_prompt) &&
               screen.pc_attribute(1, 78) == 112 && blank_beyond(screen, 25, 80) &&
               screen.row_text_trimmed(input_position.row) == "x" &&
               screen.cursor() == Position{.row = input_position.row, .column = 2};
      },
      "the whole typing screen again"));
  session.send("\r");
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) {
        return waiting_for_line(screen) && screen.row_text_trimmed(13) == "x";
      },
      "the line typed after the storm printed"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
