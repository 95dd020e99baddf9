// The typewriter behind a 9600-baud line, beside the same screens as plain text.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness/typewriter.hpp"
#include "program_measures.hpp"

namespace bench::program {
namespace {

constexpr int kSerialBytesPerSecond = 960;  // 9600 baud, 8 data bits, start and stop bit

// The time `text` takes through the same line as plain text: cat writing it into a terminal
// whose line carries kSerialBytesPerSecond.
double plain_text_ms(const std::filesystem::path& work, const std::string& text) {
  const std::filesystem::path file = work / "plain-text";
  std::ofstream(file, std::ios::binary) << text;
  ProgramOptions options{.command = {"/bin/cat", file.string()},
                         .rows = 25,
                         .columns = 80,
                         .environment = {},
                         .bytes_per_second = kSerialBytesPerSecond};
  PtyProgram cat(options);
  require(cat.wait_until([&](const PtyProgram& p) { return p.output().size() >= text.size(); })
              .has_value(),
          "the plain text did not pass the line", cat);
  return ms(cat.last_output_at() - cat.started_at());
}

// Where `text` starts on `row`, if it is there.
std::optional<int> column_of(const e2e::Terminal& screen, int row, std::string_view text) {
  const std::size_t at = screen.row_text(row).find(text);
  if (at == std::string::npos) return std::nullopt;
  return static_cast<int>(at) + 1;
}

const std::map<std::string, std::string> kVt220 = {{"TERM", "vt220"}};

bool opening_shown(const PtyProgram& p) {
  return p.screen().contains(e2e::opening_key_hint);
}

// Enter after a line typed at once, and the next prompt settled.
void enter_line(PtyProgram& program) {
  program.send("\r");
  require(program.wait_until(waiting_for_line).has_value(), "no prompt after a line", program);
  require(program.wait_idle(), "the typewriter does not settle", program);
}

// A change of size and back: the renderer draws the whole screen again.
void resize_and_back(PtyProgram& program) {
  program.resize(26, 80);
  require(program.wait_idle(), "no redraw after a resize", program);
  program.resize(25, 80);
  require(program.wait_idle(), "no redraw after a resize", program);
}

// The screens as they are to be, on a fast line.
struct Screens {
  ScreenCells opening;
  ScreenCells cycled;  // after two lines
  ScreenCells redrawn;
};

Screens screens_on_a_fast_line(int line_length) {
  Screens screens;
  PtyProgram fast(typewriter_options(kVt220));
  require(fast.wait_until(opening_shown).has_value(), "no opening screen", fast);
  require(fast.wait_idle(), "the typewriter does not settle", fast);
  screens.opening = cells_of(fast.screen());
  fast.send("\r");
  require(fast.wait_until(waiting_for_line).has_value(), "no typing prompt", fast);
  for (int line = 0; line < 2; ++line) {
    type_letters(fast, line, line_length);
    enter_line(fast);
  }
  screens.cycled = cells_of(fast.screen());
  resize_and_back(fast);
  screens.redrawn = cells_of(fast.screen());
  end_typing(fast);
  return screens;
}

// The slow line's times, and the redrawn screen's visible cells as plain text.
struct SlowFigures {
  double opening_ms = 0;
  double cycle_ms = 0;
  double redraw_ms = 0;
  std::string redraw_text;
};

// The opening screen on the slow line, each step of its slides seen: the title slides from
// column 66 to 5, the credit's words from 6 to 29.
double slow_opening_ms(PtyProgram& slow, const Screens& expected) {
  std::set<int> title_columns;
  std::set<int> credit_columns;
  const auto opening_at = slow.wait_until([&](const PtyProgram& p) {
    if (const auto column = column_of(p.screen(), 2, "Clacker!")) title_columns.insert(*column);
    if (const auto column = column_of(p.screen(), 3, "Written by Quillhammer")) {
      credit_columns.insert(*column);
    }
    return opening_shown(p);
  });
  require(opening_at.has_value(), "no opening screen on the slow line", slow);
  require(slow.wait_idle(), "the typewriter does not settle", slow);
  require(cells_of(slow.screen()) == expected.opening,
          "the opening screen differs on the slow line", slow);
  require(title_columns.size() == 62 && *title_columns.begin() == 5 &&
              credit_columns.size() == 24 && *credit_columns.begin() == 6,
          "a slide skipped a step on the slow line", slow);
  return ms(*opening_at - slow.started_at());
}

SlowFigures on_the_slow_line(int line_length, const Screens& expected) {
  ProgramOptions options = typewriter_options(kVt220);
  options.bytes_per_second = kSerialBytesPerSecond;
  PtyProgram slow(options);
  SlowFigures figures;
  figures.opening_ms = slow_opening_ms(slow, expected);
  slow.send("\r");
  require(slow.wait_until(waiting_for_line).has_value(), "no typing prompt", slow);
  // The first line brings the repeat hint; the second is a cycle as every later one.
  type_letters(slow, 0, line_length);
  enter_line(slow);
  type_letters(slow, 1, line_length);
  const Clock::time_point entered = Clock::now();
  enter_line(slow);
  figures.cycle_ms = ms(slow.last_output_at() - entered);
  require(cells_of(slow.screen()) == expected.cycled, "the typing screen differs on the slow line",
          slow);

  slow.resize(26, 80);
  require(slow.wait_idle(), "no redraw after a resize", slow);
  const Clock::time_point resized = Clock::now();
  slow.resize(25, 80);
  require(slow.wait_idle(), "no redraw after a resize", slow);
  figures.redraw_ms = ms(slow.last_output_at() - resized);
  require(cells_of(slow.screen()) == expected.redrawn, "the redraw differs on the slow line", slow);
  figures.redraw_text = visible_text(slow.screen());
  end_typing(slow);
  return figures;
}

// The opening screen's own texts with its pauses, as plain text: the typewriter itself with its
// output going to the line as to a device.
double plain_opening_ms() {
  ProgramOptions plain_options = typewriter_options(kVt220);
  plain_options.bytes_per_second = kSerialBytesPerSecond;
  plain_options.output_elsewhere = true;
  PtyProgram plain(plain_options);
  const auto plain_opening_at = plain.wait_until(opening_shown);
  require(plain_opening_at.has_value(), "no plain opening text", plain);
  const double opening_ms = ms(*plain_opening_at - plain.started_at());
  // Keys typed ahead of the typing prompt are thrown away: each waits for its screen.
  plain.send("\r");
  require(
      plain.wait_until([](const PtyProgram& p) { return p.screen().contains(e2e::typing_prompt); })
          .has_value(),
      "no plain typing prompt", plain);
  require(plain.wait_idle(), "the typewriter does not settle", plain);
  end_typing(plain);
  return opening_ms;
}

}  // namespace

void measure_slow_line(const Settings& settings, const std::filesystem::path& work,
                       std::vector<Row>& rows) {
  const int line_length = settings.echo_per_line;
  const Screens expected = screens_on_a_fast_line(line_length);
  const SlowFigures slow = on_the_slow_line(line_length, expected);
  const double plain_opening = plain_opening_ms();
  const double plain_cycle_ms = plain_text_ms(work, std::string(2 * line_length, 'x'));
  const double plain_redraw_ms = plain_text_ms(work, slow.redraw_text);
  const auto add = [&](const std::string& measure, double clacker, double baseline,
                       const std::string& what) {
    rows.push_back({measure, fixed(clacker, 0), fixed(baseline, 0) + " (" + what + ")",
                    fixed(clacker / baseline, 2) + "x", "within 1.3x",
                    ratio_verdict(clacker / baseline, 1.3)});
  };
  add("9600 baud, vt220: start to the opening screen's key prompt (ms)", slow.opening_ms,
      plain_opening, "its texts and pauses as plain text");
  add("9600 baud, vt220: Enter to the next prompt (ms)", slow.cycle_ms, plain_cycle_ms,
      "the line moved up a row as plain text");
  add("9600 baud, vt220: full redraw after a resize (ms)", slow.redraw_ms, plain_redraw_ms,
      "the screen's visible cells as plain text");
}

}  // namespace bench::program
