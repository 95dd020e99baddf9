// Real keys from a real terminal: what line input makes of the bytes a terminal sends for
// editing keys, function keys, UTF-8 letters, control characters and the break key, as seen on
// the screen and on the printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

constexpr std::string_view key_prompt = "Hit any key to return to system";
// The typing loop shows the line printed last on this row in the next cycle.
constexpr int previous_line_row = 13;

// Code points in UTF-8 text: the cells it takes here, where every glyph is one cell wide.
int glyph_count(std::string_view utf8) {
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

// The typewriter at its first prompt, printing on a pseudo-terminal printer.
class Keyboard : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pass_opening_screen(session_)); }

  // Waits until the input row shows exactly `text` with the cursor shown at `column`.
  bool wait_for_input(const std::string& text, int column, Here here = Here::current()) {
    const Position cursor{.row = input_position.row, .column = column};
    return session_.wait_until(
        [&](const Terminal& screen) {
          return screen.row_text_trimmed(input_position.row) == text && screen.cursor() == cursor &&
                 screen.cursor_visible();
        },
        "the input row \"" + text + "\" with the cursor at column " + std::to_string(column),
        default_timeout, here);
  }

  // Enters the line and waits until it is printed and shown as the previous line.
  bool enter_and_wait_for_print(const std::string& printed, const std::string& shown,
                                Here here = Here::current()) {
    session_.send("\r", here);
    if (!printer_.received().wait_for_text(printed + "\r\n", default_timeout, here)) return false;
    return session_.wait_until(
        [&](const Terminal& screen) {
          return waiting_for_line(screen) && screen.row_text_trimmed(previous_line_row) == shown;
        },
        "\"" + shown + "\" as the previous line", default_timeout, here);
  }

  PtyPrinter printer_;
  Session session_{clacker().set("LPT1", printer_.path())};
};

TEST_F(Keyboard, EscErasesTheLineTypedSoFar) {
  session_.send("abc");
  ASSERT_TRUE(wait_for_input("abc", 4));
  // Esc alone, with nothing behind it within the escape delay, is the Esc key.
  session_.send("\033");
  ASSERT_TRUE(wait_for_input("", 1));
  session_.send("d");
  ASSERT_TRUE(enter_and_wait_for_print("d", "d"));
  EXPECT_EQ(printer_.bytes(), "d\r\n");
}

TEST_F(Keyboard, CtrlLeftGoesBackAWordAtATime) {
  session_.send("ab  cd");
  ASSERT_TRUE(wait_for_input("ab  cd", 7));
  session_.press(VTERM_KEY_LEFT, VTERM_MOD_CTRL);
  ASSERT_TRUE(wait_for_input("ab  cd", 5));
  session_.press(VTERM_KEY_LEFT, VTERM_MOD_CTRL);
  ASSERT_TRUE(wait_for_input("ab  cd", 1));
  // Back at the start the next character overwrites the first.
  session_.send("X");
  ASSERT_TRUE(enter_and_wait_for_print("Xb  cd", "Xb  cd"));
}

void send(Session& session, const std::string& bytes) {
  session.send(bytes);
}
// VTERM_KEY_FUNCTION gives an int, which press() would take for a character.
void press_function_key(Session& session, int number) {
  session.press(static_cast<VTermKey>(VTERM_KEY_FUNCTION(number)));
}

// A key typed between "a" and "b": what the line shows, what is printed and how many bells.
struct KeyCase {
  const char* name;
  std::function<void(Session&)> type;
  std::string shown;         // on the input row, and on the previous-line row once printed
  std::string printed;       // the printer's bytes before the line end
  std::optional<int> bells;  // nullopt: either is fine, as long as nothing else shows
};

// A case's name as a test name: letters and digits kept, everything else an underscore.
std::string test_name(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const KeyCase& key) {
  return out << key.name;
}

class KeyBetweenTwoLetters : public Keyboard, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyBetweenTwoLetters, ShowsPrintsAndRingsAsItShould) {
  const KeyCase& key = GetParam();
  const int bells_before = session_.screen().bells();
  session_.send("a");
  key.type(session_);
  session_.send("b");
  ASSERT_TRUE(wait_for_input(key.shown, glyph_count(key.shown) + 1));
  const int bells = session_.screen().bells() - bells_before;
  if (key.bells) {
    EXPECT_EQ(bells, *key.bells) << session_.describe();
  }
  ASSERT_TRUE(enter_and_wait_for_print(key.printed, key.shown));
  EXPECT_EQ(printable(printer_.bytes()), printable(key.printed + "\r\n"));
  // No byte of an escape sequence is left on the screen, not even Esc as its glyph.
  EXPECT_EQ(session_.screen().find("\u2190"), std::nullopt) << session_.describe();
  EXPECT_EQ(session_.screen().find("["), std::nullopt) << session_.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyBetweenTwoLetters,
    testing::Values(
        KeyCase{"F1", [](Session& s) { press_function_key(s, 1); }, "ab", "ab", 0},
        KeyCase{"F12", [](Session& s) { press_function_key(s, 12); }, "ab", "ab", 0},
        KeyCase{"Up", [](Session& s) { s.press(VTERM_KEY_UP); }, "ab", "ab", 1},
        KeyCase{"e acute", [](Session& s) { send(s, "\u00e9"); }, "a\u00e9b", "a\202b", 0},
        KeyCase{"euro sign", [](Session& s) { send(s, "\u20ac"); }, "ab", "ab", 1},
        KeyCase{"Ctrl+A", [](Session& s) { send(s, "\x01"); }, "a\u263ab", "a\001b", 0},
        KeyCase{"invalid UTF-8", [](Session& s) { send(s, "\xff\xfe"); }, "ab", "ab", std::nullopt},
        KeyCase{"unknown escape", [](Session& s) { send(s, "\033[99~"); }, "ab", "ab",
                std::nullopt}),
    [](const testing::TestParamInfo<KeyCase>& info) { return test_name(info.param.name); });

// The break key during line input ends the program at once, the line unprinted.
struct BreakCase {
  const char* name;
  std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const BreakCase& key) {
  return out << key.name;
}

class BreakKey : public Keyboard, public testing::WithParamInterface<BreakCase> {};

TEST_P(BreakKey, EndsWithBreakAfterTheTextAndTheKeyPromptBelow) {
  session_.send("abc");
  ASSERT_TRUE(wait_for_input("abc", 4));
  session_.send(GetParam().bytes);
  ASSERT_TRUE(session_.wait_for_text(key_prompt));
  const Terminal& screen = session_.screen();
  EXPECT_EQ(screen.row_text_trimmed(input_position.row), "abc*Break*");
  EXPECT_EQ(screen.find(key_prompt), (Position{.row = input_position.row + 1, .column = 1}));
  // A key typed before the prompt waits would be thrown away with the type-ahead.
  ASSERT_TRUE(session_.wait_until_reading());
  session_.send("x");
  EXPECT_EQ(session_.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(printer_.bytes(), "");
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(session_.modes_now(), session_.modes_before());
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakKey,
                         testing::Values(BreakCase{"CtrlC", "\x03"},
                                         // Alt+Ctrl+C: the terminal's Esc prefix, then Ctrl+C.
                                         BreakCase{"AltCtrlC", "\033\x03"}),
                         [](const testing::TestParamInfo<BreakCase>& info) {
                           return std::string(info.param.name);
                         });

// The function-key label line: the numbers 1 to 10 at the start of each 8-column field.
std::string label_line() {
  std::string line;
  for (int key = 1; key <= 10; ++key) {
    const std::string number = std::to_string(key);
    line += number + std::string(8 - number.size(), ' ');
  }
  return line;
}

TEST_F(Keyboard, CtrlTShowsAndRemovesTheLabelLineLeavingTheText) {
  const int label_row = 25;
  session_.send("ab");
  ASSERT_TRUE(wait_for_input("ab", 3));
  session_.send("\x14");
  ASSERT_TRUE(session_.wait_until(
      [&](const Terminal& screen) { return screen.row_text(label_row) == label_line(); },
      "the label line on row 25"));
  EXPECT_EQ(session_.screen().attribute_runs(label_row),
            (std::vector<AttributeRun>{{.first_column = 1, .last_column = 80, .attribute = 7}}));
  ASSERT_TRUE(wait_for_input("ab", 3));
  session_.send("\x14");
  ASSERT_TRUE(session_.wait_until(
      [&](const Terminal& screen) { return screen.row_text_trimmed(label_row).empty(); },
      "row 25 blank again"));
  ASSERT_TRUE(wait_for_input("ab", 3));
  session_.send("c");
  ASSERT_TRUE(enter_and_wait_for_print("abc", "abc"));
}

TEST_F(Keyboard, InsertKeyChangesTheCursorShapeUntilAMoveEndsInsertMode) {
  session_.send("ab");
  ASSERT_TRUE(wait_for_input("ab", 3));
  const int overwrite_shape = session_.screen().cursor_shape();
  const auto shape_is = [&](bool insert) {
    return [&, insert](const Terminal& screen) {
      return screen.cursor_visible() && (screen.cursor_shape() != overwrite_shape) == insert;
    };
  };
  session_.press(VTERM_KEY_INS);
  ASSERT_TRUE(session_.wait_until(shape_is(true), "another cursor shape in insert mode"));
  session_.press(VTERM_KEY_INS);
  ASSERT_TRUE(session_.wait_until(shape_is(false), "the overwrite shape again"));
  session_.press(VTERM_KEY_INS);
  ASSERT_TRUE(session_.wait_until(shape_is(true), "the insert shape again"));
  // Home moves to the start of the line and leaves insert mode.
  session_.press(VTERM_KEY_HOME);
  ASSERT_TRUE(wait_for_input("ab", 1));
  ASSERT_TRUE(session_.wait_until(shape_is(false), "the overwrite shape after Home"));
  session_.send("X");
  ASSERT_TRUE(enter_and_wait_for_print("Xb", "Xb"));
}

}  // namespace
}  // namespace e2e
