// The opening screen on a real terminal: the title bar and the sliding texts, the explanation
// and the key hint while it waits, and what is left of it once a key has ended the wait.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

constexpr int screen_columns = 80;
constexpr int title_bar_rows = 4;
constexpr std::string_view title = "Clacker! ";
constexpr std::string_view credit = " Written by Quillhammer";

// A row of the screen as the terminal shows it: blanks, with each text at its column.
using Placed = std::vector<std::pair<int, std::string_view>>;
std::string row_of(const Placed& texts) {
  std::string row(screen_columns, ' ');
  for (const auto& [column, text] : texts) row.replace(column - 1, text.size(), text);
  return row;
}

// The title bar, reverse video up to column 78; columns 79 and 80 keep the normal colours.
std::vector<AttributeRun> bar_runs() {
  return {{.first_column = 1, .last_column = 78, .attribute = 112},
          {.first_column = 79, .last_column = 80, .attribute = 7}};
}
std::vector<AttributeRun> normal_runs() {
  return {{.first_column = 1, .last_column = 80, .attribute = 7}};
}

// Every row's text and attributes while the opening screen waits for its key.
struct RowPicture {
  std::string text;
  std::vector<AttributeRun> runs;
};
std::map<int, RowPicture> waiting_picture() {
  std::map<int, RowPicture> picture;
  for (int row = 1; row <= 25; ++row) {
    picture[row] = {.text = row_of({}), .runs = row <= title_bar_rows ? bar_runs() : normal_runs()};
  }
  picture[2].text = row_of({{5, title}, {64, "Ver 1.1 (i)"}});
  picture[3].text = row_of({{28, credit}});
  picture[8].text =
      row_of({{1, "This program simulates a typewriter.  Text which is entered on the screen is"}});
  picture[10].text = row_of({{1, "sent to your printer.  No editing is provided."}});
  picture[16].text = row_of({{1, "Make sure printer is on-line and ready to go."}});
  picture[20] = {.text = row_of({{23, "Press the  Return  key when ready..."}}),
                 .runs = {{.first_column = 1, .last_column = 32, .attribute = 7},
                          {.first_column = 33, .last_column = 40, .attribute = 112},
                          {.first_column = 41, .last_column = 80, .attribute = 7}}};
  return picture;
}

void expect_row(const Terminal& screen, int row, const RowPicture& expected) {
  EXPECT_EQ(screen.row_text(row), expected.text) << "row " << row << "\n" << screen.dump();
  EXPECT_EQ(screen.attribute_runs(row), expected.runs) << "row " << row << "\n" << screen.dump();
}

// Once the key has ended the wait only the finished title bar is left above the typing loop's
// rows: the explanation area is blank down to the row above the previous line's.
void expect_only_the_title_bar_left(const Terminal& screen) {
  const std::map<int, RowPicture> picture = waiting_picture();
  for (int row = 1; row <= title_bar_rows; ++row) expect_row(screen, row, picture.at(row));
  for (int row = title_bar_rows + 1; row <= 12; ++row) {
    expect_row(screen, row, {.text = row_of({}), .runs = normal_runs()});
  }
}

// A key that ends the wait, pressed the way a terminal sends it.
struct EndingKey {
  const char* name;
  std::function<void(Session&)> press;
};

std::ostream& operator<<(std::ostream& out, const EndingKey& key) {
  return out << key.name;
}

class OpeningScreen : public testing::TestWithParam<EndingKey> {};

TEST_P(OpeningScreen, WaitsWithEveryCellInPlaceThenLeavesOnlyTheTitleBar) {
  Session session(clacker());
  // The hint is the last text drawn before the wait (the wait sleeps between polls, so it does
  // not show as blocked reading).
  ASSERT_TRUE(session.wait_for_text(opening_key_hint));
  const Terminal& screen = session.screen();
  for (const auto& [row, expected] : waiting_picture()) expect_row(screen, row, expected);
  EXPECT_FALSE(screen.cursor_visible());

  GetParam().press(session);
  ASSERT_TRUE(session.wait_until(waiting_for_line, "the typing prompt"));
  expect_only_the_title_bar_left(screen);
  EXPECT_EQ(screen.row_text_trimmed(input_position.row), "") << "the key is not typed";
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(
    EndingKeys, OpeningScreen,
    testing::Values(
        EndingKey{"Return", [](Session& s) { s.press(VTERM_KEY_ENTER); }},
        EndingKey{"Letter", [](Session& s) { s.send("x"); }},
        EndingKey{"F5", [](Session& s) { s.press(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5))); }},
        // Ctrl+C is a key like any other here, not the break key.
        EndingKey{"CtrlC", [](Session& s) { s.send("\x03"); }}),
    [](const testing::TestParamInfo<EndingKey>& info) { return std::string(info.param.name); });

// Where `text` stands while it is on `row`, or nullopt.
std::optional<int> column_on_row(const Terminal& screen, int row, std::string_view text) {
  const std::size_t at = screen.row_text(row).find(text);
  if (at == std::string::npos) return std::nullopt;
  return static_cast<int>(at) + 1;
}

TEST(OpeningSlides, GlideInOverThePaintedBarAndAKeyTypedMeanwhileEndsTheWait) {
  Session session(clacker());
  const Terminal& screen = session.screen();
  // The title starts at column 66 and comes to rest at column 5.
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& now) {
        const std::optional<int> column = column_on_row(now, 2, title);
        return column && *column > 5;
      },
      "the title on its way left"));
  const int title_column = *column_on_row(screen, 2, title);
  EXPECT_LE(title_column, 66);
  EXPECT_EQ(screen.row_text(2), row_of({{title_column, title}})) << screen.dump();
  EXPECT_EQ(screen.row_text(3), row_of({})) << "the credit comes after the title";
  for (int row = 1; row <= title_bar_rows; ++row) {
    EXPECT_EQ(screen.attribute_runs(row), bar_runs()) << "row " << row << "\n" << screen.dump();
  }
  for (int row = title_bar_rows + 1; row <= 25; ++row) {
    EXPECT_EQ(screen.row_text_trimmed(row), "") << "row " << row << "\n" << screen.dump();
  }
  EXPECT_FALSE(screen.cursor_visible());

  // Typed now, the key waits until the opening screen asks for one.
  session.send("x");

  // The credit starts at column 5 and comes to rest at column 28, the title already at rest.
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& now) {
        const std::optional<int> column = column_on_row(now, 3, credit);
        return column && *column < 28;
      },
      "the credit on its way right"));
  const int credit_column = *column_on_row(screen, 3, credit);
  EXPECT_GE(credit_column, 5);
  EXPECT_EQ(screen.row_text(2), row_of({{5, title}})) << screen.dump();
  EXPECT_EQ(screen.row_text(3), row_of({{credit_column, credit}})) << screen.dump();

  ASSERT_TRUE(session.wait_until(waiting_for_line, "the typing prompt without another key"));
  expect_only_the_title_bar_left(screen);
  EXPECT_EQ(screen.row_text_trimmed(input_position.row), "") << "the key is not typed";
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

// Standard input from a file: its first byte is the key, and the rest of it is thrown away as
// keys typed ahead, so the program ends where the file ends without reading a line.
struct InputFile {
  const char* name;
  std::string contents;
  bool key_reaches_typing;  // whether there is a first byte to end the key wait
};

std::ostream& operator<<(std::ostream& out, const InputFile& file) {
  return out << file.name;
}

class OpeningScreenFromAFile : public testing::TestWithParam<InputFile> {};

TEST_P(OpeningScreenFromAFile, FirstByteIsTheKeyAndTheProgramEndsWhereTheFileEnds) {
  const InputFile& file = GetParam();
  const std::string path = testing::TempDir() + "clacker_opening_" + file.name + ".txt";
  std::ofstream(path, std::ios::binary) << file.contents;
  PtyPrinter printer;
  Session session(clacker().input(Stream::file(path)).set("LPT1", printer.path()));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  const Terminal& screen = session.screen();
  EXPECT_EQ(screen.contains(typing_prompt), file.key_reaches_typing) << session.describe();
  EXPECT_EQ(screen.contains(opening_key_hint), !file.key_reaches_typing) << session.describe();
  EXPECT_EQ(screen.row_text(2).find(title), 4u) << session.describe();
  EXPECT_EQ(screen.row_text_trimmed(input_position.row), "") << session.describe();
  EXPECT_EQ(printer.bytes(), "");
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

INSTANTIATE_TEST_SUITE_P(Files, OpeningScreenFromAFile,
                         testing::Values(InputFile{"empty", "", false},
                                         InputFile{"lines", "x\rhello\r=\rworld\r/\r", true}),
                         [](const testing::TestParamInfo<InputFile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
