#include "platform/terminal/window_size.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "platform/terminal/window_place.hpp"

namespace clacker::platform {
namespace {

constexpr console::DisplaySize kNeeded{.rows = 25, .columns = 80};

constexpr WindowPlace kWindow{};
constexpr WindowPlace kXterm{.kind = WindowPlace::Kind::xterm};
constexpr WindowPlace kTmuxStatusOn{.kind = WindowPlace::Kind::tmux_pane, .tmux_status_rows = 1};
constexpr WindowPlace kTmuxStatusTwo{.kind = WindowPlace::Kind::tmux_pane, .tmux_status_rows = 2};
constexpr WindowPlace kTmuxStatusOff{.kind = WindowPlace::Kind::tmux_pane};

struct TooSmallCase {
  console::DisplaySize found;
  WindowPlace place;
  const char* change;  // the message after "make the window "
};

class TooSmallMessage : public testing::TestWithParam<TooSmallCase> {};

TEST_P(TooSmallMessage, NamesBothSizesAndWhatToChangeWhereTheWindowIs) {
  const TooSmallCase& window = GetParam();
  const std::string sizes = "the window is " + std::to_string(window.found.columns) + "x" +
                            std::to_string(window.found.rows) +
                            " (columns x rows) and Clacker needs 80x25: make the window ";
  EXPECT_EQ(window_too_small_message(window.found, kNeeded, window.place), sizes + window.change);
}

// The status line's advice only where it gives back the rows missing; xterm's size is given at
// its start, and never smaller than the window already is.
INSTANTIATE_TEST_SUITE_P(
    Windows, TooSmallMessage,
    testing::Values(
        TooSmallCase{{24, 80}, kWindow, "one row taller"},
        TooSmallCase{{24, 80},
                     kTmuxStatusOn,
                     "one row taller (in tmux: `tmux set status off`, or a taller pane)"},
        TooSmallCase{{24, 80}, kTmuxStatusOff, "one row taller (in tmux: a taller pane)"},
        TooSmallCase{{23, 80},
                     kTmuxStatusTwo,
                     "2 rows taller (in tmux: `tmux set status off`, or a taller pane)"},
        TooSmallCase{{20, 132}, kTmuxStatusOn, "5 rows taller (in tmux: a taller pane)"},
        TooSmallCase{{25, 79}, kWindow, "one column wider"},
        TooSmallCase{{40, 40}, kTmuxStatusOn, "40 columns wider (in tmux: a wider pane)"},
        TooSmallCase{{24, 79},
                     kTmuxStatusOn,
                     "one column wider and one row taller (in tmux: a larger pane)"},
        TooSmallCase{{1, 1}, kWindow, "79 columns wider and 24 rows taller"},
        TooSmallCase{
            {24, 80}, kXterm, "one row taller (in xterm: start it with `-geometry 80x25`)"},
        TooSmallCase{
            {30, 60}, kXterm, "20 columns wider (in xterm: start it with `-geometry 80x30`)"}));

TEST(WindowPlace, TmuxStatusRowsFollowTheOption) {
  EXPECT_EQ(tmux_status_rows("on"), 1);
  EXPECT_EQ(tmux_status_rows("off"), 0);
  EXPECT_EQ(tmux_status_rows("2"), 2);
  EXPECT_EQ(tmux_status_rows("5"), 5);
  EXPECT_EQ(tmux_status_rows(""), 0);  // tmux gave no answer
  EXPECT_EQ(tmux_status_rows("6"), 0);
}

struct PlaceCase {
  const char* tmux;  // nullptr: unset, as for the others
  const char* screen;
  const char* xterm_version;
  bool takes_xterm_sequences;
  WindowPlace::Kind kind;
};

// The advice follows the window the program is in, not what an outer terminal left in the
// environment. A tmux that cannot answer (no server at TMUX's socket) leaves the status unknown.
TEST(WindowPlace, FoundFromTheEnvironment) {
  using Kind = WindowPlace::Kind;
  const auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  unsetenv("TMUX_PANE");
  for (const PlaceCase& place : {
           PlaceCase{nullptr, nullptr, nullptr, true, Kind::window},
           PlaceCase{nullptr, nullptr, "XTerm(379)", true, Kind::xterm},
           PlaceCase{nullptr, nullptr, "XTerm(379)", false, Kind::window},
           PlaceCase{nullptr, "1234.pts-0.host", "XTerm(379)", true, Kind::window},
           PlaceCase{"/nonexistent/tmux-socket,1,0", nullptr, "XTerm(379)", true, Kind::tmux_pane},
       }) {
    set("TMUX", place.tmux);
    set("STY", place.screen);
    set("XTERM_VERSION", place.xterm_version);
    const WindowPlace found = find_window_place(place.takes_xterm_sequences);
    EXPECT_EQ(found.kind, place.kind)
        << (place.tmux ? place.tmux : "") << " " << (place.screen ? place.screen : "") << " "
        << (place.xterm_version ? place.xterm_version : "") << " XT "
        << place.takes_xterm_sequences;
    EXPECT_EQ(found.tmux_status_rows, 0);
  }
  for (const char* name : {"TMUX", "STY", "XTERM_VERSION"}) unsetenv(name);
}

TEST(WindowSize, FitsWhenNeitherSideIsShort) {
  EXPECT_TRUE(window_fits({25, 80}, kNeeded));
  EXPECT_TRUE(window_fits({50, 132}, kNeeded));
  EXPECT_FALSE(window_fits({24, 132}, kNeeded));
  EXPECT_FALSE(window_fits({50, 79}, kNeeded));
}

// The request keeps what the window has beyond the size needed: it never asks to shrink.
TEST(WindowSize, RequestAsksToGrowOnly) {
  EXPECT_EQ(window_size_request({24, 80}, kNeeded), "\033[8;25;80t");
  EXPECT_EQ(window_size_request({24, 200}, kNeeded), "\033[8;25;200t");
  EXPECT_EQ(window_size_request({60, 40}, kNeeded), "\033[8;60;80t");
}

}  // namespace
}  // namespace clacker::platform
