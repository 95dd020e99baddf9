// What every measurement of bench_program shares: its settings, the table's rows, the typewriter
// and the echo baseline started in a pseudo-terminal, and the steps of typing that the
// measurements take alike.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "harness/terminal.hpp"
#include "pty_program.hpp"

namespace bench::program {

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

std::string fixed(double value, int decimals);
double ms(Clock::duration duration);
double percentile(std::vector<double> values, double fraction);
std::string ratio_verdict(double ratio, double goal);  // "met" when ratio is at most goal

// A measurement that cannot go on: throws, with the program's screen.
[[noreturn]] void give_up(const std::string& what, const PtyProgram& program);
void require(bool condition, const std::string& what, const PtyProgram& program);

// The typewriter at 80x25 without sound and printing into /dev/null, unless named; the echo
// baseline the same way.
ProgramOptions typewriter_options(std::map<std::string, std::string> environment = {});
ProgramOptions baseline_options();

bool waiting_for_line(const PtyProgram& program);
// From the opening screen's key wait to the typing prompt.
void pass_opening_screen(PtyProgram& program);
// The end command, and the typewriter's exit.
void end_typing(PtyProgram& program);
// Types a line of `length` letters at once and waits until the typewriter has echoed it.
void type_letters(PtyProgram& program, int line, int length);
// Types a line of `length` letters and Enter: the bytes from Enter to the next prompt, settled.
std::size_t cycle_bytes(PtyProgram& typewriter, int line, int length);
// A line of `length` printable characters, all different from the commands.
std::string long_line(std::size_t length);
// Types `line` and waits until it shows in the input rows.
void type_line(PtyProgram& program, const std::string& line);
// Runs `command` with standard output on `device`; its exit status.
int run_into(const std::vector<std::string>& command, const std::string& device);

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
  static void note(const PtyProgram& program, Figures& figures);
};

// Every cell as the terminal shows it (not how it got there) and the cursor.
struct ScreenCells {
  std::vector<std::tuple<char32_t, int, int, bool, bool, bool>> cells;
  e2e::Position cursor;
  bool cursor_visible = false;
  bool operator==(const ScreenCells&) const = default;
};
ScreenCells cells_of(const e2e::Terminal& screen);

// The screen as plain text that shows every visible cell: each row up to its last cell that is
// not a blank in the normal colours (a reverse-video bar is seen, so its cells count).
std::string visible_text(const e2e::Terminal& screen);
// The closing screen: blank in the normal colours, the cursor shown at row 20, column 1.
bool closing_screen_shown(const e2e::Terminal& screen);

}  // namespace bench::program
