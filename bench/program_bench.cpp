// The whole typewriter in a pseudo-terminal, each figure measured beside a baseline in the same
// run: a minimal raw-mode echo program for the terminal figures, cat and a loop of one write per
// byte into the same device for the printer, the tone player's own lengths (to the sample) for the
// tones. Prints a Markdown table.
//
//   bench_program [--quick | --printer | --start | --echo | --bytes]
//       --quick: few samples, for a smoke run; --printer: the printer's throughput alone;
//       --start: the start alone, 100 starts each; --echo: the key-to-echo figures alone;
//       --bytes: the terminal bytes of the screens and cycles alone
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/typewriter.hpp"
#include "pty_program.hpp"
#include "spinning_reader.hpp"
#include "wav_tones.hpp"

namespace {

using bench::Clock;
using bench::ProgramOptions;
using bench::PtyProgram;
using namespace std::chrono_literals;

struct Settings {
  int echo_lines = 10;        // lines of typed characters for the echo latency
  int echo_per_line = 60;     // characters per line
  int start_runs = 30;        // starts of each program for the time to the first frame
  int printer_repeats = 100;  // "=" lines after the first printed line
  std::size_t cat_bytes = 4 << 20;
  int short_line = 20;     // characters per line of the short cycles
  int storm_seconds = 10;  // of random window sizes
};

// One line of the table.
struct Row {
  std::string measure;
  std::string clacker;
  std::string baseline;
  std::string ratio;
  std::string target;
  std::string verdict;
};

std::string fixed(double value, int decimals) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(decimals) << value;
  return out.str();
}

double ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index =
      static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

[[noreturn]] void give_up(const std::string& what, const PtyProgram& program) {
  throw std::runtime_error(what + "\n" + program.screen().dump());
}

void require(bool condition, const std::string& what, const PtyProgram& program) {
  if (!condition) give_up(what, program);
}

ProgramOptions typewriter_options(std::map<std::string, std::string> environment = {}) {
  environment.try_emplace("CLACKER_AUDIO", "none");
  environment.try_emplace("LPT1", "/dev/null");
  return {.command = {e2e::clacker_program}, .rows = 25, .columns = 80, .environment = environment};
}

ProgramOptions baseline_options() {
  return {.command = {BENCH_ECHO_BASELINE}, .rows = 25, .columns = 80, .environment = {}};
}

bool waiting_for_line(const PtyProgram& program) {
  return e2e::waiting_for_line(program.screen());
}

void pass_opening_screen(PtyProgram& program) {
  require(program
              .wait_until(
                  [](const PtyProgram& p) { return p.screen().contains(e2e::opening_key_hint); })
              .has_value(),
          "no opening screen", program);
  program.send("\r");
  require(program.wait_until(waiting_for_line).has_value(), "no typing prompt", program);
}

void end_typing(PtyProgram& program) {
  program.send("/\r");
  require(program.wait_exit().has_value(), "the typewriter did not end", program);
}

// Latencies of typed characters and the bytes that showed each.
struct EchoFigures {
  std::vector<double> latency_ms;
  std::size_t bytes = 0;
  double bytes_per_character() const {
    return static_cast<double>(bytes) / static_cast<double>(latency_ms.size());
  }
};

// Types one key into an idle program and times it until `echoed(program, bytes before)` holds.
template <typename Echoed>
void time_one_key(PtyProgram& program, char character, Echoed echoed, EchoFigures& figures) {
  require(program.wait_idle(), "the program does not wait for a key", program);
  const std::size_t before = program.output().size();
  const Clock::time_point sent = Clock::now();
  program.send(std::string(1, character));
  const auto shown = program.wait_until([&](const PtyProgram& p) { return echoed(p, before); });
  require(shown.has_value(), "a typed character was not echoed", program);
  figures.latency_ms.push_back(ms(*shown - sent));
  require(program.wait_idle(), "the program does not settle after a key", program);
  figures.bytes += program.output().size() - before;
}

// The largest peak resident set (VmHWM, KiB) of any run of each program, and the largest
// private memory (smaps_rollup: Pss_Anon, Private_Dirty), read while it waits for a key after
// its work.
struct PeakMemory {
  struct Figures {
    long peak_kib = 0;
    long pss_anon_kib = 0;
    long private_dirty_kib = 0;
  };
  Figures clacker;
  Figures baseline;
  static void note(const PtyProgram& program, Figures& figures) {
    figures.peak_kib = std::max(figures.peak_kib, program.peak_resident_kib().value_or(0));
    figures.pss_anon_kib =
        std::max(figures.pss_anon_kib, program.rollup_kib("Pss_Anon").value_or(0));
    figures.private_dirty_kib =
        std::max(figures.private_dirty_kib, program.rollup_kib("Private_Dirty").value_or(0));
  }
};

// Every cell as the terminal shows it (not how it got there) and the cursor.
struct ScreenCells {
  std::vector<std::tuple<char32_t, int, int, bool, bool, bool>> cells;
  e2e::Position cursor;
  bool cursor_visible = false;
  bool operator==(const ScreenCells&) const = default;
};

ScreenCells cells_of(const e2e::Terminal& screen) {
  ScreenCells shown;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const e2e::Cell cell = screen.cell(row, column);
      shown.cells.emplace_back(cell.glyph, cell.foreground, cell.background, cell.bold, cell.blink,
                               cell.reverse);
    }
  }
  shown.cursor = screen.cursor();
  shown.cursor_visible = screen.cursor_visible();
  return shown;
}

// The screen as plain text that shows every visible cell: each row up to its last cell that is
// not a blank in the normal colours (a reverse-video bar is seen, so its cells count).
std::string visible_text(const e2e::Terminal& screen) {
  std::string text;
  for (int row = 1; row <= screen.rows(); ++row) {
    int last = screen.columns();
    const auto normal_blank = [&](int column) {
      const e2e::Cell cell = screen.cell(row, column);
      return cell.glyph == U' ' && !cell.reverse && screen.pc_attribute(row, column) == 7;
    };
    while (last > 0 && normal_blank(last)) --last;
    text += screen.row_text(row, last) + "\r\n";
  }
  return text;
}

// The closing screen: blank in the normal colours, the cursor shown at row 20, column 1.
bool closing_screen_shown(const e2e::Terminal& screen) {
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const e2e::Cell cell = screen.cell(row, column);
      if (cell.glyph != U' ' || cell.reverse || screen.pc_attribute(row, column) != 7) {
        return false;
      }
    }
  }
  return screen.cursor_visible() && screen.cursor() == e2e::Position{20, 1};
}

void measure_terminal(const Settings& settings, PeakMemory& memory, std::vector<Row>& rows) {
  // The typewriter: line input echoes from row 14, column 1.
  PtyProgram typewriter(typewriter_options());
  pass_opening_screen(typewriter);
  PtyProgram echo(baseline_options());
  require(echo.wait_for_first_byte().has_value(), "the echo baseline did not start", echo);

  // Key by key in turn, so that both programs meet the same conditions of the machine.
  EchoFigures clacker;
  EchoFigures baseline;
  for (int line = 0; line < settings.echo_lines; ++line) {
    for (int index = 0; index < settings.echo_per_line; ++index) {
      const char character = static_cast<char>('a' + (line + index) % 26);
      time_one_key(
          typewriter, character,
          [&](const PtyProgram& p, std::size_t) {
            const e2e::Terminal& screen = p.screen();
            return screen.cell(e2e::input_position.row, index + 1).glyph ==
                       static_cast<char32_t>(character) &&
                   screen.cursor() == e2e::Position{e2e::input_position.row, index + 2};
          },
          clacker);
      time_one_key(
          echo, character,
          [&](const PtyProgram& p, std::size_t before) {
            return p.output().find(character, before) != std::string::npos;
          },
          baseline);
    }
    require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
    typewriter.send("\r");
    require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after a line",
            typewriter);
  }
  PeakMemory::note(echo, memory.baseline);
  echo.send("\x04");
  require(echo.wait_exit().has_value(), "the echo baseline did not end", echo);
  require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
  PeakMemory::note(typewriter, memory.clacker);
  end_typing(typewriter);

  const double clacker_median = percentile(clacker.latency_ms, 0.5);
  const double baseline_median = percentile(baseline.latency_ms, 0.5);
  const double latency_ratio = clacker_median / baseline_median;
  rows.push_back({"Key-to-echo latency, median (ms)", fixed(clacker_median, 3),
                  fixed(baseline_median, 3), fixed(latency_ratio, 2) + "x", "at most 1.1x",
                  latency_ratio <= 1.1 ? "met" : "missed"});
  rows.push_back(
      {"Key-to-echo latency, 95th percentile (ms)", fixed(percentile(clacker.latency_ms, 0.95), 3),
       fixed(percentile(baseline.latency_ms, 0.95), 3),
       fixed(percentile(clacker.latency_ms, 0.95) / percentile(baseline.latency_ms, 0.95), 2) + "x",
       "", ""});
  rows.push_back({"Terminal bytes per echoed character", fixed(clacker.bytes_per_character(), 2),
                  fixed(baseline.bytes_per_character(), 2),
                  fixed(clacker.bytes_per_character() / baseline.bytes_per_character(), 2) + "x",
                  "at most 16", clacker.bytes_per_character() <= 16 ? "met" : "missed"});
}

std::string ratio_verdict(double ratio, double goal) {
  return ratio <= goal ? "met" : "missed";
}

// Types a line of `length` letters at once and waits until the typewriter has echoed it.
void type_letters(PtyProgram& program, int line, int length) {
  std::string letters;
  for (int index = 0; index < length; ++index)
    letters += static_cast<char>('a' + (line + index) % 26);
  program.send(letters);
  require(program
              .wait_until([&](const PtyProgram& p) {
                return p.screen().row_text(e2e::input_position.row, length) == letters;
              })
              .has_value(),
          "the typed line did not show", program);
  require(program.wait_idle(), "the typewriter does not settle", program);
}

// Types a line of `length` letters and Enter: the bytes from Enter to the next prompt, settled.
std::size_t cycle_bytes(PtyProgram& typewriter, int line, int length) {
  type_letters(typewriter, line, length);
  const std::size_t before = typewriter.output().size();
  typewriter.send("\r");
  require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after a line",
          typewriter);
  require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
  return typewriter.output().size() - before;
}

// The bytes of a typing-loop cycle, of a full redraw and of the closing screen with the
// terminal's restore, on one type of terminal. Each screen is checked: the one left by the
// cycles is the same, cell for cell, as the full redraw of it, and the closing screen is blank
// with the cursor at row 20.
void measure_screen_bytes(const Settings& settings, const std::string& term,
                          std::vector<Row>& rows) {
  PtyProgram typewriter(typewriter_options({{"TERM", term}}));
  pass_opening_screen(typewriter);
  std::size_t all_cycle_bytes = 0;
  for (int line = 0; line < settings.echo_lines; ++line) {
    all_cycle_bytes += cycle_bytes(typewriter, line, settings.echo_per_line);
  }
  // A full redraw: a change of size makes the renderer start again from a clear screen.
  const ScreenCells drawn = cells_of(typewriter.screen());
  typewriter.resize(26, 80);
  require(typewriter.wait_idle(), "no redraw after a resize", typewriter);
  const std::size_t before_redraw = typewriter.output().size();
  typewriter.resize(25, 80);
  require(typewriter.wait_idle(), "no redraw after a resize", typewriter);
  const std::size_t redraw_bytes = typewriter.output().size() - before_redraw;
  require(cells_of(typewriter.screen()) == drawn,
          "the screen drawn change by change differs from its full redraw (" + term + ")",
          typewriter);
  // Plain text can show a coloured bar only with its blanks: every visible cell counts.
  const std::size_t plain_bytes = visible_text(typewriter.screen()).size();
  const std::size_t before_end = typewriter.output().size();
  end_typing(typewriter);
  const std::size_t closing_bytes = typewriter.output().size() - before_end;
  require(closing_screen_shown(typewriter.screen()), "a wrong closing screen (" + term + ")",
          typewriter);

  const bool goals = term == "xterm-256color";
  // The least that shows the change: the line once more on row 13, the input row blanked.
  const double cycle = static_cast<double>(all_cycle_bytes) / settings.echo_lines;
  const double least = 2.0 * settings.echo_per_line;
  rows.push_back({"Terminal bytes per typing-loop cycle, Enter to the next prompt (" + term + ")",
                  fixed(cycle, 0), fixed(least, 0) + " (the line moved up a row as plain text)",
                  fixed(cycle / least, 2) + "x", goals ? "at most 1.15x" : "",
                  goals ? ratio_verdict(cycle / least, 1.15) : ""});
  const double redraw = static_cast<double>(redraw_bytes) / static_cast<double>(plain_bytes);
  rows.push_back({"Terminal bytes per full redraw of the typing screen (" + term + ")",
                  std::to_string(redraw_bytes),
                  std::to_string(plain_bytes) + " (plain text of every visible cell)",
                  fixed(redraw, 2) + "x", "at most 1.3x", ratio_verdict(redraw, 1.3)});
  rows.push_back({"Terminal bytes of the closing screen with the terminal's restore (" + term + ")",
                  std::to_string(closing_bytes), "", "", goals ? "at most 120" : "",
                  goals ? (closing_bytes <= 120 ? "met" : "missed") : ""});
}

// The bytes of a typing-loop cycle of a short line, where what the cursor costs shows most, on
// one type of terminal: the first line, which brings the repeat hint, is not counted.
// `length` letters a line, against `goal` times the line moved up a row as plain text (none: 0).
void measure_short_cycles(const Settings& settings, const std::string& term, int length,
                          double goal, std::vector<Row>& rows) {
  PtyProgram typewriter(typewriter_options({{"TERM", term}}));
  pass_opening_screen(typewriter);
  std::size_t all_cycle_bytes = 0;
  static_cast<void>(cycle_bytes(typewriter, 0, length));
  for (int line = 1; line <= settings.echo_lines; ++line) {
    all_cycle_bytes += cycle_bytes(typewriter, line, length);
  }
  end_typing(typewriter);
  const double cycle = static_cast<double>(all_cycle_bytes) / settings.echo_lines;
  const double least = 2.0 * length;
  const bool goals = goal > 0;
  rows.push_back({"Terminal bytes per typing-loop cycle of a " + std::to_string(length) +
                      "-letter line (" + term + ")",
                  fixed(cycle, 0), fixed(least, 0) + " (the line moved up a row as plain text)",
                  fixed(cycle / least, 2) + "x", goals ? "at most " + fixed(goal, 2) + "x" : "",
                  goals ? ratio_verdict(cycle / least, goal) : ""});
}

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

// The typewriter behind a 9600-baud line on a VT220, beside the same screens as plain text
// through the same line. Every screen must end up the same, cell for cell, as on a fast line,
// and each slide must have shown every one of its steps.
void measure_slow_line(const Settings& settings, const std::filesystem::path& work,
                       std::vector<Row>& rows) {
  const std::map<std::string, std::string> vt220 = {{"TERM", "vt220"}};
  const int line_length = settings.echo_per_line;
  const auto opening_shown = [](const PtyProgram& p) {
    return p.screen().contains(e2e::opening_key_hint);
  };
  // The screens as they are to be, on a fast line.
  ScreenCells opening;
  ScreenCells cycled;
  ScreenCells redrawn;
  {
    PtyProgram fast(typewriter_options(vt220));
    require(fast.wait_until(opening_shown).has_value(), "no opening screen", fast);
    require(fast.wait_idle(), "the typewriter does not settle", fast);
    opening = cells_of(fast.screen());
    fast.send("\r");
    require(fast.wait_until(waiting_for_line).has_value(), "no typing prompt", fast);
    for (int line = 0; line < 2; ++line) {
      type_letters(fast, line, line_length);
      fast.send("\r");
      require(fast.wait_until(waiting_for_line).has_value(), "no prompt after a line", fast);
      require(fast.wait_idle(), "the typewriter does not settle", fast);
    }
    cycled = cells_of(fast.screen());
    fast.resize(26, 80);
    require(fast.wait_idle(), "no redraw after a resize", fast);
    fast.resize(25, 80);
    require(fast.wait_idle(), "no redraw after a resize", fast);
    redrawn = cells_of(fast.screen());
    end_typing(fast);
  }

  ProgramOptions options = typewriter_options(vt220);
  options.bytes_per_second = kSerialBytesPerSecond;
  PtyProgram slow(options);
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
  const double opening_ms = ms(*opening_at - slow.started_at());
  require(slow.wait_idle(), "the typewriter does not settle", slow);
  require(cells_of(slow.screen()) == opening, "the opening screen differs on the slow line", slow);
  // The title slides from column 66 to 5, the credit's words from 6 to 29.
  require(title_columns.size() == 62 && *title_columns.begin() == 5 &&
              credit_columns.size() == 24 && *credit_columns.begin() == 6,
          "a slide skipped a step on the slow line", slow);

  slow.send("\r");
  require(slow.wait_until(waiting_for_line).has_value(), "no typing prompt", slow);
  // The first line brings the repeat hint; the second is a cycle as every later one.
  type_letters(slow, 0, line_length);
  slow.send("\r");
  require(slow.wait_until(waiting_for_line).has_value(), "no prompt after a line", slow);
  require(slow.wait_idle(), "the typewriter does not settle", slow);
  type_letters(slow, 1, line_length);
  const Clock::time_point entered = Clock::now();
  slow.send("\r");
  require(slow.wait_until(waiting_for_line).has_value(), "no prompt after a line", slow);
  require(slow.wait_idle(), "the typewriter does not settle", slow);
  const double cycle_ms = ms(slow.last_output_at() - entered);
  require(cells_of(slow.screen()) == cycled, "the typing screen differs on the slow line", slow);

  slow.resize(26, 80);
  require(slow.wait_idle(), "no redraw after a resize", slow);
  const Clock::time_point resized = Clock::now();
  slow.resize(25, 80);
  require(slow.wait_idle(), "no redraw after a resize", slow);
  const double redraw_ms = ms(slow.last_output_at() - resized);
  require(cells_of(slow.screen()) == redrawn, "the redraw differs on the slow line", slow);
  const std::string redraw_text = visible_text(slow.screen());
  end_typing(slow);

  // The opening screen's own texts with its pauses, as plain text: the typewriter itself with
  // its output going to the line as to a device.
  ProgramOptions plain_options = typewriter_options(vt220);
  plain_options.bytes_per_second = kSerialBytesPerSecond;
  plain_options.output_elsewhere = true;
  PtyProgram plain(plain_options);
  const auto plain_opening_at = plain.wait_until(opening_shown);
  require(plain_opening_at.has_value(), "no plain opening text", plain);
  const double plain_opening_ms = ms(*plain_opening_at - plain.started_at());
  // Keys typed ahead of the typing prompt are thrown away: each waits for its screen.
  plain.send("\r");
  require(
      plain.wait_until([](const PtyProgram& p) { return p.screen().contains(e2e::typing_prompt); })
          .has_value(),
      "no plain typing prompt", plain);
  require(plain.wait_idle(), "the typewriter does not settle", plain);
  end_typing(plain);

  const double plain_cycle_ms = plain_text_ms(work, std::string(2 * line_length, 'x'));
  const double plain_redraw_ms = plain_text_ms(work, redraw_text);
  const auto add = [&](const std::string& measure, double clacker, double baseline,
                       const std::string& what) {
    rows.push_back({measure, fixed(clacker, 0), fixed(baseline, 0) + " (" + what + ")",
                    fixed(clacker / baseline, 2) + "x", "within 1.3x",
                    ratio_verdict(clacker / baseline, 1.3)});
  };
  add("9600 baud, vt220: start to the opening screen's key prompt (ms)", opening_ms,
      plain_opening_ms, "its texts and pauses as plain text");
  add("9600 baud, vt220: Enter to the next prompt (ms)", cycle_ms, plain_cycle_ms,
      "the line moved up a row as plain text");
  add("9600 baud, vt220: full redraw after a resize (ms)", redraw_ms, plain_redraw_ms,
      "the screen's visible cells as plain text");
}

// The program's own memory: private clean and dirty pages, in MiB.
double private_mib(const PtyProgram& program) {
  return static_cast<double>(program.rollup_kib("Private_Clean").value_or(0) +
                             program.rollup_kib("Private_Dirty").value_or(0)) /
         1024.0;
}

// The largest window a terminal can report, beside the usual 80x25, and a storm of random
// window sizes up to it, with the screen emulated at the window's top left (all the program
// draws): the time to the opening screen's key prompt, private memory, how many redraws the
// storm cost, the time from its last resize to the redraw, and a key typed after it.
void measure_window_sizes(const Settings& settings, std::vector<Row>& rows) {
  constexpr int kLargest = 65535;
  const auto opening_shown = [](const PtyProgram& p) {
    return p.screen().contains(e2e::opening_key_hint);
  };
  const auto start = [&](int window_rows, int window_columns, double& opening_ms) {
    ProgramOptions options = typewriter_options();
    options.rows = 30;
    options.columns = 100;
    options.window_rows = window_rows;
    options.window_columns = window_columns;
    auto program = std::make_unique<PtyProgram>(options);
    const auto shown = program->wait_until(opening_shown);
    require(shown.has_value(), "no opening screen", *program);
    opening_ms = ms(*shown - program->started_at());
    program->send("\r");
    require(program->wait_until(waiting_for_line).has_value(), "no typing prompt", *program);
    require(program->wait_idle(), "the typewriter does not settle", *program);
    return program;
  };
  double usual_ms = 0;
  double largest_ms = 0;
  const auto usual = start(30, 100, usual_ms);
  const auto largest = start(kLargest, kLargest, largest_ms);
  const double usual_mib = private_mib(*usual);
  const double largest_mib = private_mib(*largest);
  end_typing(*usual);
  end_typing(*largest);
  rows.push_back({"65535x65535 window: start to the opening screen's key prompt (ms)",
                  fixed(largest_ms, 0), fixed(usual_ms, 0) + " (a 100x30 window)",
                  fixed(largest_ms / usual_ms, 2) + "x", "within 1.1x",
                  ratio_verdict(largest_ms / usual_ms, 1.1)});
  rows.push_back({"65535x65535 window: private memory at the typing prompt (MiB)",
                  fixed(largest_mib, 2), fixed(usual_mib, 2) + " (a 100x30 window)",
                  fixed(largest_mib / usual_mib, 2) + "x", "at most 10 MiB",
                  largest_mib <= 10 ? "met" : "missed"});

  double ignored_ms = 0;
  const auto program = start(30, 100, ignored_ms);
  const std::size_t before_storm = program->output().size();
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> size(1, kLargest);
  double peak_mib = private_mib(*program);
  long resizes = 0;
  const Clock::time_point storm_end = Clock::now() + std::chrono::seconds(settings.storm_seconds);
  while (Clock::now() < storm_end) {
    program->resize_window(size(random), size(random));
    if (++resizes % 100 == 0) peak_mib = std::max(peak_mib, private_mib(*program));
  }
  program->resize_window(30, 100);
  const Clock::time_point last_resize = Clock::now();
  const std::size_t after_storm = program->output().size();
  constexpr std::string_view kClear = "\x1b[H\x1b[2J";  // xterm-256color's
  require(program
              ->wait_until([&](const PtyProgram& p) {
                const std::size_t clear = p.output().find(kClear, after_storm);
                return clear != std::string::npos &&
                       p.output().find("Ver 1.1", clear) != std::string::npos &&
                       waiting_for_line(p);
              })
              .has_value(),
          "no redraw after the resize storm", *program);
  require(program->wait_idle(), "the typewriter does not settle", *program);
  const double redraw_ms = ms(program->last_output_at() - last_resize);
  peak_mib = std::max(peak_mib, private_mib(*program));
  std::size_t redraws = 0;
  for (std::size_t at = program->output().find(kClear, before_storm); at != std::string::npos;
       at = program->output().find(kClear, at + 1)) {
    ++redraws;
  }
  const Clock::time_point typed = Clock::now();
  program->send("x");
  const auto echoed = program->wait_until([](const PtyProgram& p) {
    return p.screen().row_text_trimmed(e2e::input_position.row) == "x";
  });
  require(echoed.has_value(), "no key taken after the resize storm", *program);
  const double echo_ms = ms(*echoed - typed);
  program->send("\r");
  require(program->wait_until(waiting_for_line).has_value(), "no prompt after a line", *program);
  end_typing(*program);
  const std::string storm = "Resize storm, random sizes up to 65535x65535 for " +
                            std::to_string(settings.storm_seconds) + " s: ";
  rows.push_back({storm + "peak private memory (MiB)", fixed(peak_mib, 2), "", "", "at most 10 MiB",
                  peak_mib <= 10 ? "met" : "missed"});
  rows.push_back({storm + "redraws for its resizes", std::to_string(redraws),
                  std::to_string(resizes + 1) + " resizes", "", "", ""});
  rows.push_back({storm + "the last resize to its redraw drawn (ms)", fixed(redraw_ms, 1), "", "",
                  "within 100 ms", redraw_ms <= 100 ? "met" : "missed"});
  rows.push_back({storm + "a key after it to its echo (ms)", fixed(echo_ms, 2), "", "", "", ""});
}

// Exec to the first byte on the terminal, and to the first visible cell.
void measure_start(const Settings& settings, std::vector<Row>& rows) {
  std::vector<double> clacker_first_byte;
  std::vector<double> clacker_first_cell;
  std::vector<double> automatic_first_cell;  // with the sound output chosen as by default
  std::vector<double> baseline_first_byte;
  const auto drawn = [](const PtyProgram& p) {
    const e2e::Terminal& screen = p.screen();
    for (int row = 1; row <= screen.rows(); ++row) {
      for (int column = 1; column <= screen.columns(); ++column) {
        const e2e::Cell cell = screen.cell(row, column);
        if (cell.glyph != U' ' || cell.reverse || screen.pc_attribute(row, column) != 7) {
          return true;
        }
      }
    }
    return false;
  };
  for (int run = 0; run < settings.start_runs; ++run) {
    {
      PtyProgram typewriter(typewriter_options());
      const auto first = typewriter.wait_for_first_byte();
      require(first.has_value(), "the typewriter wrote nothing", typewriter);
      clacker_first_byte.push_back(ms(*first - typewriter.started_at()));
      const auto cell = typewriter.wait_until(drawn);
      require(cell.has_value(), "the typewriter drew nothing", typewriter);
      clacker_first_cell.push_back(ms(*cell - typewriter.started_at()));
    }
    {
      PtyProgram typewriter(typewriter_options({{"CLACKER_AUDIO", "auto"}}));
      const auto cell = typewriter.wait_until(drawn);
      require(cell.has_value(), "the typewriter drew nothing", typewriter);
      automatic_first_cell.push_back(ms(*cell - typewriter.started_at()));
    }
    {
      PtyProgram echo(baseline_options());
      const auto first = echo.wait_for_first_byte();
      require(first.has_value(), "the echo baseline wrote nothing", echo);
      baseline_first_byte.push_back(ms(*first - echo.started_at()));
    }
  }
  const double clacker_ms = percentile(clacker_first_byte, 0.5);
  const double baseline_ms = percentile(baseline_first_byte, 0.5);
  rows.push_back({"Start to first frame, median (ms)", fixed(clacker_ms, 2), fixed(baseline_ms, 2),
                  fixed(clacker_ms / baseline_ms, 2) + "x", "within 2x",
                  clacker_ms <= 2 * baseline_ms ? "met" : "missed"});
  const double cell_ms = percentile(clacker_first_cell, 0.5);
  rows.push_back({"Start to first drawn cell, median (ms)", fixed(cell_ms, 2),
                  fixed(baseline_ms, 2), fixed(cell_ms / baseline_ms, 2) + "x", "within 20 ms",
                  cell_ms <= 20 ? "met" : "missed"});
  const double automatic_ms = percentile(automatic_first_cell, 0.5);
  rows.push_back({"Start to first drawn cell with CLACKER_AUDIO=auto, median (ms)",
                  fixed(automatic_ms, 2), fixed(baseline_ms, 2),
                  fixed(automatic_ms / baseline_ms, 2) + "x", "within 20 ms",
                  automatic_ms <= 20 ? "met" : "missed"});
}

// A line of `length` printable characters, all different from the commands.
std::string long_line(std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('A' + i % 26);
  return line;
}

void type_line(PtyProgram& program, const std::string& line) {
  program.send(line);
  require(program
              .wait_until([&](const PtyProgram& p) {
                return p.screen().wrapped_text(14, 17, 80).starts_with(line);
              })
              .has_value(),
          "the typed line did not show", program);
}

// Starts `command` with standard output on `device`.
pid_t start_into(const std::vector<std::string>& command, const std::string& device) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(device.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) _exit(126);
    dup2(fd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Its exit status.
int wait_for(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `command` with standard output on `device`; its exit status.
int run_into(const std::vector<std::string>& command, const std::string& device) {
  return wait_for(start_into(command, device));
}

// How long a line takes at the printer from its first byte to its last, seen the same way for
// the typewriter and for a baseline, from the reads' own stamps: `start` makes it leave;
// nullopt if it does not all arrive.
struct LineTiming {
  Clock::duration to_first{};
  Clock::duration first_to_last{};
};
std::optional<LineTiming> time_line(const bench::SpinningReader& printer, std::size_t line_bytes,
                                    std::string_view line_tail,
                                    const std::function<void()>& start) {
  const std::size_t before = printer.size();
  const Clock::time_point sent = Clock::now();
  start();
  const bool arrived = printer.wait_until(
      [&](const std::string& bytes) {
        return bytes.size() >= before + line_bytes && bytes.ends_with(line_tail);
      },
      bench::kPatience);
  if (!arrived) return std::nullopt;
  const Clock::time_point first = printer.arrival_of(before);
  const Clock::time_point last = printer.arrival_of(printer.size() - 1);
  return LineTiming{first - sent, last - first};
}

// The typewriter's printed line beside the loop's copy of it, each timed at the reader from its
// first byte to its last, the two taking turns line by line so that a busy machine weighs on both
// alike. The figure is the median line of each.
struct StreamingFigures {
  std::vector<double> clacker_us;
  std::vector<double> loop_us;
  double ratio() const { return percentile(loop_us, 0.5) / percentile(clacker_us, 0.5); }
};

double us(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

// A line's bytes per second at its median, from its first byte to its last.
double line_rate(const std::vector<double>& line_us, std::size_t line_bytes) {
  return static_cast<double>(line_bytes) / (percentile(line_us, 0.5) / 1e6);
}

void add_streaming_row(const std::string& device, const StreamingFigures& figures,
                       std::size_t line_bytes, std::vector<Row>& rows) {
  const double ratio = figures.ratio();
  rows.push_back({"Printer throughput into " + device +
                      ", a line's first byte to its last, median line (KiB/s)",
                  fixed(line_rate(figures.clacker_us, line_bytes) / 1024, 1),
                  fixed(line_rate(figures.loop_us, line_bytes) / 1024, 1) +
                      " (a C loop of one write per byte)",
                  fixed(ratio, 2) + "x", "at least 0.9x", ratio >= 0.9 ? "met" : "not met"});
}

// Types "=" and Enter once the typewriter waits for a line: it prints the line before again.
void repeat_line(PtyProgram& typewriter) {
  require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after printing",
          typewriter);
  typewriter.send("=");
  require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
}

// Where the typewriter and the loop print, and how the loop is started on a file of one line.
struct PrinterTurns {
  const bench::SpinningReader& typewriter_log;
  const bench::SpinningReader& loop_log;
  // The loop's command for a file of one line, to run with -w: it prints once a key comes.
  std::function<std::vector<std::string>(const std::filesystem::path& line_file)> loop_command;
};

// What the typewriter's lines cost, from Enter, and beside the loop's copies of them.
struct TurnFigures {
  std::vector<LineTiming> lines;
  std::size_t line_bytes = 0;  // what one line costs at the printer, line ends included
  StreamingFigures streaming;
};

// The typewriter prints a line of 255 letters and then "=" lines; after each, the loop prints the
// same bytes. Leaves the typewriter at its prompt with nothing typed.
TurnFigures take_turns(const Settings& settings, PtyProgram& typewriter, const PrinterTurns& turns,
                       const std::filesystem::path& line_file) {
  pass_opening_screen(typewriter);
  const std::string line = long_line(255);
  type_line(typewriter, line);
  require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);

  TurnFigures figures;
  const std::string line_tail = line.substr(line.size() - 10) + "\r\n";
  for (int pass = 0; pass <= settings.printer_repeats; ++pass) {
    const std::size_t before = turns.typewriter_log.size();
    const std::optional<LineTiming> timing =
        time_line(turns.typewriter_log, line.size(), line_tail, [&] { typewriter.send("\r"); });
    require(timing.has_value(), "the line did not reach the printer", typewriter);
    figures.lines.push_back(*timing);
    figures.line_bytes = turns.typewriter_log.size() - before;
    figures.streaming.clacker_us.push_back(us(timing->first_to_last));
    if (pass == 0) {
      std::ofstream out(line_file, std::ios::binary);
      out << turns.typewriter_log.bytes().substr(0, figures.line_bytes);
    }

    // The loop's turn, between two of the typewriter's lines. It runs as the typewriter does, in
    // a terminal of its own, and is woken from its sleep by a key as the typewriter is by Enter.
    PtyProgram loop(
        {.command = turns.loop_command(line_file), .rows = 25, .columns = 80, .environment = {}});
    require(loop.wait_idle(), "the loop does not wait for its key", loop);
    const std::optional<LineTiming> loop_timing =
        time_line(turns.loop_log, figures.line_bytes - 2, line_tail, [&] { loop.send("\r"); });
    if (loop.wait_exit() != 0 || !loop_timing) {
      throw std::runtime_error("the loop into the printer failed");
    }
    figures.streaming.loop_us.push_back(us(loop_timing->first_to_last));
    repeat_line(typewriter);
  }
  typewriter.send("\x08");  // the "=" typed last
  require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
  return figures;
}

// take_turns over several typewriters, one after another, their lines pooled. A process keeps
// the processor and the path to the reader that the scheduler first gave it, and that alone
// moves a writer's rate by a third either way on this kind of machine. The loop is a new process
// at every line, so its lines meet every placement; taking the typewriter's lines from several
// typewriters lets them meet as many. Each typewriter is ended at its prompt.
TurnFigures take_turns_in_typewriters(
    const Settings& settings, const ProgramOptions& typewriter, const PrinterTurns& turns,
    const std::filesystem::path& line_file,
    const std::function<void(const PtyProgram&)>& before_end = {}) {
  // A smoke run's few lines come from one.
  const int typewriters = settings.printer_repeats >= 50 ? 5 : 1;
  Settings each = settings;
  each.printer_repeats = std::max(1, settings.printer_repeats / typewriters);
  TurnFigures pooled;
  const auto append = [](auto& to, const auto& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  for (int round = 0; round < typewriters; ++round) {
    PtyProgram program(typewriter);
    const TurnFigures figures = take_turns(each, program, turns, line_file);
    if (before_end) before_end(program);
    end_typing(program);
    pooled.line_bytes = figures.line_bytes;
    append(pooled.lines, figures.lines);
    append(pooled.streaming.clacker_us, figures.streaming.clacker_us);
    append(pooled.streaming.loop_us, figures.streaming.loop_us);
  }
  return pooled;
}

// Bytes per second from Enter to the line's last byte at the printer, over many lines; the same
// lines' rate from their first byte to their last beside a loop that writes one byte per write
// into the same device; and how soon after Enter a line's first byte is there.
void measure_printer_throughput(const Settings& settings, const std::filesystem::path& work,
                                PeakMemory& memory, std::vector<Row>& rows) {
  const bench::SpinningReader printer(bench::SpinningReader::Kind::pseudo_terminal);
  const TurnFigures figures = take_turns_in_typewriters(
      settings, typewriter_options({{"LPT1", printer.path()}}),
      {printer, printer,
       [&printer](const std::filesystem::path& line_file) {
         return std::vector<std::string>{BENCH_BYTE_WRITER_BASELINE, "-w", line_file.string(),
                                         printer.path()};
       }},
      work / "printer-line",
      [&memory](const PtyProgram& typewriter) { PeakMemory::note(typewriter, memory.clacker); });

  Clock::duration printing{};
  std::vector<double> first_byte_ms;
  for (const LineTiming& timing : figures.lines) {
    printing += timing.to_first + timing.first_to_last;
    first_byte_ms.push_back(ms(timing.to_first));
  }
  const std::size_t printed = figures.lines.size() * figures.line_bytes;

  // cat writes into the same device: a file of the same lines, large enough that its start-up
  // does not count.
  const std::filesystem::path file = work / "printer-bytes";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string printed_line = printer.bytes().substr(0, figures.line_bytes);
    for (std::size_t size = 0; size < settings.cat_bytes; size += printed_line.size()) {
      out << printed_line;
    }
  }
  const std::size_t file_size = std::filesystem::file_size(file);
  const std::size_t before = printer.size();
  const Clock::time_point launched = Clock::now();
  const int status = run_into({"/bin/cat", file.string()}, printer.path());
  const bool arrived = printer.wait_until(
      [&](const std::string& bytes) { return bytes.size() >= before + file_size; },
      bench::kPatience);
  const Clock::time_point done = Clock::now();
  if (status != 0 || !arrived) throw std::runtime_error("cat into the printer failed");
  const double cat_rate =
      static_cast<double>(file_size) / std::chrono::duration<double>(done - launched).count();

  const double clacker_rate =
      static_cast<double>(printed) / std::chrono::duration<double>(printing).count();
  rows.push_back({"Printer throughput into a pseudo-terminal, Enter to a line's last byte (KiB/s)",
                  fixed(clacker_rate / 1024, 1), fixed(cat_rate / 1024, 1) + " (cat)",
                  fixed(clacker_rate / cat_rate, 4) + "x", "", ""});
  add_streaming_row("a pseudo-terminal", figures.streaming, figures.line_bytes, rows);
  const double first_byte_median = percentile(first_byte_ms, 0.5);
  rows.push_back({"Enter to the line's first byte at the printer, median (ms)",
                  fixed(first_byte_median, 3), "", "", "within 0.5 ms",
                  first_byte_median <= 0.5 ? "met" : "not met"});
}

// The same over a network printer's TCP connection on the loopback interface: the typewriter and
// the loop each on a listener of their own, since a printer serves one connection at a time.
void measure_network_printer_throughput(const Settings& settings, const std::filesystem::path& work,
                                        std::vector<Row>& rows) {
  const bench::SpinningReader printer(bench::SpinningReader::Kind::tcp);
  const bench::SpinningReader loop_printer(bench::SpinningReader::Kind::tcp);
  const TurnFigures figures = take_turns_in_typewriters(
      settings,
      typewriter_options({{"LPT1", "socket://127.0.0.1:" + std::to_string(printer.port())}}),
      {printer, loop_printer,
       [&loop_printer](const std::filesystem::path& line_file) {
         return std::vector<std::string>{BENCH_BYTE_WRITER_BASELINE, "-w", line_file.string(),
                                         std::to_string(loop_printer.port())};
       }},
      work / "network-printer-line");
  add_streaming_row("a network printer (TCP)", figures.streaming, figures.line_bytes, rows);
}

struct WriteCount {
  std::size_t calls = 0;
  std::size_t bytes = 0;
};

// Adds the write calls on `in` whose descriptor strace shows as `target` ("<PATH>").
void count_writes(std::istream& in, const std::string& target, WriteCount& count) {
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t call = line.find("write");
    const std::size_t open = line.find('(');
    if (call == std::string::npos || open == std::string::npos || call > open) continue;
    const std::size_t fd_end = line.find(',', open);
    if (fd_end == std::string::npos ||
        line.substr(open, fd_end - open).find(target) == std::string::npos) {
      continue;
    }
    const std::size_t equals = line.rfind(" = ");
    if (equals == std::string::npos) continue;
    const long result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
    ++count.calls;
    if (result > 0) count.bytes += static_cast<std::size_t>(result);
  }
}

// The write calls to `device` in the strace logs written with -y and -ff: one file for each
// thread, LOG.PID, so that no call is split over two lines by another thread's.
WriteCount writes_to(const std::filesystem::path& log, const std::string& device) {
  WriteCount count;
  const std::string target = "<" + device + ">";
  const std::string prefix = log.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(log.parent_path())) {
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    std::ifstream in(entry.path());
    count_writes(in, target, count);
  }
  return count;
}

std::string find_strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

void measure_printer_writes(const std::filesystem::path& work, std::vector<Row>& rows) {
  const std::string strace = find_strace();
  if (strace.empty()) {
    rows.push_back(
        {"Write calls per printer byte", "(strace missing)", "", "", "exactly 1", "not measured"});
    return;
  }
  const std::vector<std::string> trace = {
      strace, "-ff", "-qq", "-y", "-e", "trace=write,writev,pwrite64,pwritev,pwritev2", "-o"};
  e2e::PtyPrinter printer;
  const std::filesystem::path clacker_log = work / "clacker.strace";
  ProgramOptions options = typewriter_options({{"LPT1", printer.path()}});
  std::vector<std::string> command = trace;
  command.push_back(clacker_log.string());
  command.push_back(e2e::clacker_program);
  options.command = command;
  {
    PtyProgram typewriter(options);
    pass_opening_screen(typewriter);
    const std::string line = long_line(200);
    type_line(typewriter, line);
    typewriter.send("\r");
    require(
        printer.received().wait_until(
            [&](const std::string& bytes) { return bytes.ends_with(line.substr(190) + "\r\n"); },
            bench::kPatience, "a printed line"),
        "the line did not reach the printer", typewriter);
    require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after printing",
            typewriter);
    typewriter.send("=\r");
    require(printer.received().wait_for_size(2 * printer.received().size()),
            "the repeated line did not reach the printer", typewriter);
    require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after printing",
            typewriter);
    end_typing(typewriter);
  }
  const WriteCount clacker = writes_to(clacker_log, printer.path());
  const std::size_t clacker_bytes = printer.bytes().size();

  const std::filesystem::path file = work / "printer-bytes";
  const std::filesystem::path cat_log = work / "cat.strace";
  std::vector<std::string> cat = trace;
  cat.push_back(cat_log.string());
  cat.push_back("/bin/cat");
  cat.push_back(file.string());
  const std::size_t before = printer.received().size();
  const std::size_t cat_size = std::filesystem::file_size(file);
  if (run_into(cat, printer.path()) != 0 || !printer.received().wait_for_size(before + cat_size)) {
    throw std::runtime_error("cat into the printer failed");
  }
  const WriteCount baseline = writes_to(cat_log, printer.path());

  const double clacker_per_byte =
      static_cast<double>(clacker.calls) / static_cast<double>(clacker_bytes);
  const double cat_per_byte = static_cast<double>(baseline.calls) / static_cast<double>(cat_size);
  rows.push_back(
      {"Write calls per printer byte",
       fixed(clacker_per_byte, 3) + " (" + std::to_string(clacker.calls) + " for " +
           std::to_string(clacker_bytes) + ")",
       fixed(cat_per_byte, 6) + " (cat: " + std::to_string(baseline.calls) + " for " +
           std::to_string(cat_size) + ")",
       "", "exactly 1",
       clacker.calls == clacker_bytes && clacker.bytes == clacker_bytes ? "met" : "missed"});
}

// The opening tones recorded to a WAV file, against the lengths the tone player means to give
// them, 99 and 198 of its ticks of 2048 / 1193180 s (33 player ticks for each clock tick of a
// call) to the sample, and no gap between them.
void measure_tones(const std::filesystem::path& work, std::vector<Row>& rows) {
  const std::filesystem::path wav = work / "tones.wav";
  PtyProgram typewriter(typewriter_options({{"CLACKER_AUDIO", "wav:" + wav.string()}}));
  require(typewriter
              .wait_until(
                  [](const PtyProgram& p) { return p.screen().contains(e2e::opening_key_hint); })
              .has_value(),
          "no opening screen", typewriter);
  // The tones play in the background: done once the file stops growing.
  std::uintmax_t size = 0;
  int steady = 0;
  for (int wait = 0; wait < 200 && steady < 6; ++wait) {
    std::this_thread::sleep_for(50ms);
    std::error_code error;
    const std::uintmax_t now = std::filesystem::file_size(wav, error);
    steady = !error && now > 44 && now == size ? steady + 1 : 0;
    size = error ? 0 : now;
  }
  typewriter.send("\r");
  require(typewriter.wait_until(waiting_for_line).has_value(), "no typing prompt", typewriter);
  end_typing(typewriter);

  const std::optional<bench::Recording> recording = bench::read_wav(wav.string());
  if (!recording) throw std::runtime_error("no WAV recording at " + wav.string());
  const std::vector<bench::Tone> tones = bench::find_tones(recording->samples, recording->rate_hz);
  const double sample_ms = 1000.0 / recording->rate_hz;
  // The wave's own rule: after k player ticks, round(k x rate x 2048 / 1193180) samples.
  const auto samples_after = [&](int ticks) {
    return static_cast<std::size_t>(
        std::llround(static_cast<double>(ticks) * recording->rate_hz * 2048.0 / 1193180.0));
  };
  const std::vector<std::pair<double, int>> expected = {{800, 99}, {600, 198}};
  int ticks_before = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto [hz, ticks] = expected[i];
    const std::string name =
        "Tone " + std::to_string(i + 1) + " (" + fixed(hz, 0) + " Hz) length, ms";
    const std::size_t intended = samples_after(ticks_before + ticks) - samples_after(ticks_before);
    ticks_before += ticks;
    if (i >= tones.size()) {
      rows.push_back({name, "missing", "", "", "", "missed"});
      continue;
    }
    const bench::Tone& tone = tones[i];
    const auto in_ms = [&](std::size_t samples) {
      return fixed(static_cast<double>(samples) * sample_ms, 2) + " (" + std::to_string(samples) +
             " samples)";
    };
    // The pitch the timer makes of the requested one: its divisor is 1193180 div hz.
    const double timer_hz = 1193180.0 / std::floor(1193180.0 / hz);
    rows.push_back(
        {name, in_ms(tone.sample_count) + " at " + fixed(tone.frequency_hz, 2) + " Hz",
         in_ms(intended) + " at " + fixed(timer_hz, 2) + " Hz (" + std::to_string(ticks) +
             " player ticks)",
         fixed(static_cast<double>(tone.sample_count) / static_cast<double>(intended), 4) + "x", "",
         ""});
  }
  if (tones.size() >= 2) {
    rows.push_back({"Gap between the tones, ms",
                    fixed(static_cast<double>(tones[1].silence_before) * sample_ms, 2) + " (" +
                        std::to_string(tones[1].silence_before) + " samples)",
                    "0", "", "none", tones[1].silence_before == 0 ? "met" : "missed"});
  }
  if (tones.size() != expected.size()) {
    rows.push_back({"Tones in the recording", std::to_string(tones.size()), "2", "", "", "missed"});
  }
}

void add_memory_rows(const PeakMemory& memory, std::vector<Row>& rows) {
  const auto mib = [](long kib) { return fixed(static_cast<double>(kib) / 1024, 2); };
  const auto ratio = [](long clacker, long baseline) {
    return baseline == 0
               ? std::string()
               : fixed(static_cast<double>(clacker) / static_cast<double>(baseline), 2) + "x";
  };
  const PeakMemory::Figures& clacker = memory.clacker;
  const PeakMemory::Figures& baseline = memory.baseline;
  if (clacker.peak_kib == 0 || baseline.peak_kib == 0) return;
  const double clacker_mib = static_cast<double>(clacker.peak_kib) / 1024;
  rows.push_back({"Peak resident memory (MiB)", mib(clacker.peak_kib), mib(baseline.peak_kib),
                  ratio(clacker.peak_kib, baseline.peak_kib), "under 8 MiB",
                  clacker_mib < 8 ? "met" : "missed"});
  // Resident pages count shared libraries that cost nothing more; these are the program's own.
  rows.push_back({"Private memory, Pss_Anon (MiB)", mib(clacker.pss_anon_kib),
                  mib(baseline.pss_anon_kib), ratio(clacker.pss_anon_kib, baseline.pss_anon_kib),
                  "", ""});
  rows.push_back({"Private memory, Private_Dirty (MiB)", mib(clacker.private_dirty_kib),
                  mib(baseline.private_dirty_kib),
                  ratio(clacker.private_dirty_kib, baseline.private_dirty_kib), "", ""});
}

void print_table(const std::vector<Row>& rows) {
  std::cout << "| Measure | Clacker | Baseline | Ratio | Target | |\n|---|---|---|---|---|---|\n";
  for (const Row& row : rows) {
    std::cout << "| " << row.measure << " | " << row.clacker << " | " << row.baseline << " | "
              << row.ratio << " | " << row.target << " | " << row.verdict << " |\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const bool printer_only = argc > 1 && std::string(argv[1]) == "--printer";
  const bool start_only = argc > 1 && std::string(argv[1]) == "--start";
  const bool echo_only = argc > 1 && std::string(argv[1]) == "--echo";
  const bool bytes_only = argc > 1 && std::string(argv[1]) == "--bytes";
  if (start_only) settings.start_runs = 100;
  if (argc > 1 && std::string(argv[1]) == "--quick") {
    settings = {.echo_lines = 1,
                .echo_per_line = 5,
                .start_runs = 2,
                .printer_repeats = 2,
                .cat_bytes = 64 << 10,
                .short_line = 20,
                .storm_seconds = 1};
  }
  char directory_template[] = "/tmp/clacker-bench-XXXXXX";
  if (mkdtemp(directory_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path work = directory_template;
  std::vector<Row> rows;
  int status = 0;
  try {
    PeakMemory memory;
    if (printer_only) {
      measure_printer_throughput(settings, work, memory, rows);
      measure_network_printer_throughput(settings, work, rows);
      print_table(rows);
      std::filesystem::remove_all(work);
      return 0;
    }
    if (start_only) {
      measure_start(settings, rows);
      print_table(rows);
      std::filesystem::remove_all(work);
      return 0;
    }
    if (!bytes_only) measure_terminal(settings, memory, rows);
    if (echo_only) {
      print_table(rows);
      std::filesystem::remove_all(work);
      return 0;
    }
    for (const std::string term : {"xterm-256color", "screen-256color", "vt100", "linux"}) {
      measure_screen_bytes(settings, term, rows);
      const bool twenty_goal = term == "xterm-256color" || term == "linux";
      measure_short_cycles(settings, term, settings.short_line, twenty_goal ? 1.15 : 0, rows);
      measure_short_cycles(settings, term, 5, 2.0, rows);
    }
    if (bytes_only) {
      print_table(rows);
      std::filesystem::remove_all(work);
      return 0;
    }
    measure_window_sizes(settings, rows);
    measure_slow_line(settings, work, rows);
    measure_start(settings, rows);
    std::vector<Row> printer_rows;
    measure_printer_throughput(settings, work, memory, printer_rows);
    measure_network_printer_throughput(settings, work, printer_rows);
    add_memory_rows(memory, rows);
    rows.insert(rows.end(), printer_rows.begin(), printer_rows.end());
    measure_printer_writes(work, rows);
    measure_tones(work, rows);
  } catch (const std::exception& error) {
    std::cerr << "bench_program: " << error.what() << "\n";
    status = 1;
  }
  print_table(rows);
  std::filesystem::remove_all(work);
  return status;
}
