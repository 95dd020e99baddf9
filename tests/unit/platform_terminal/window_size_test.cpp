#include "platform/window_size.hpp"

#include <gtest/gtest.h>

namespace clacker::platform {
namespace {

constexpr console::DisplaySize kNeeded{.rows = 25, .columns = 80};

struct TooSmallCase {
  console::DisplaySize found;
  bool in_tmux;
  const char* change;  // the message after "make the window "
};

class TooSmallMessage : public testing::TestWithParam<TooSmallCase> {};

TEST_P(TooSmallMessage, NamesBothSizesAndWhatToChange) {
  const TooSmallCase& window = GetParam();
  const std::string sizes = "the window is " + std::to_string(window.found.columns) + "x" +
                            std::to_string(window.found.rows) +
                            " (columns x rows) and Clacker needs 80x25: make the window ";
  EXPECT_EQ(window_too_small_message(window.found, kNeeded, window.in_tmux), sizes + window.change);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TooSmallMessage,
    testing::Values(
        TooSmallCase{{24, 80}, false, "one row taller"},
        TooSmallCase{
            {24, 80}, true, "one row taller (in tmux: `tmux set status off`, or a taller pane)"},
        TooSmallCase{{20, 132}, true, "5 rows taller (in tmux: a taller pane)"},
        TooSmallCase{{25, 79}, false, "one column wider"},
        TooSmallCase{{40, 40}, true, "40 columns wider (in tmux: a wider pane)"},
        TooSmallCase{
            {24, 79}, true, "one column wider and one row taller (in tmux: a larger pane)"},
        TooSmallCase{{1, 1}, false, "79 columns wider and 24 rows taller"}));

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
