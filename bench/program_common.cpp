/*
 * Starts programs for the benchmark, drives them through typed input, and reads their screens and
 * memory back as text and figures. A typing step sends keys to the pseudo-terminal, then waits
 * until the screen shows the result; a wait that fails throws with the screen's dump, which ends
 * the measurement. The steps build on one another: the opening screen must be passed before a line
 * is typed, and a cycle's bytes are counted from a settled screen. Programs that only write to a
 * device skip the pseudo-terminal and run by fork and exec.
 */
#include "program_common.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "harness/program_paths.hpp"
#include "harness/typewriter.hpp"

namespace bench::program {
namespace {

// Starts `command` with standard output on `device`.
pid_t start_into(const std::vector<std::string>& command, const std::string& device) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(device.c_str(), O_WRONLY | O_NOCTTY);
    // _exit, not exit: the child holds a copy of the parent's unflushed output, which exit would
    // write a second time. 126 means the device did not open, 127 that the program did not start.
    if (fd < 0) _exit(126);
    dup2(fd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the command's first word must be a path.
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Its exit status.
int wait_for(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  // A program killed by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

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
  // Nearest rank, rounded half up: the median of 30 values is index 0.5 * 29 + 0.5 = 15, the upper
  // of the two middle ones. A fraction outside 0 to 1 would index past the values.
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

ProgramOptions typewriter_options(std::map<std::string, std::string> environment) {
  // try_emplace leaves an entry the caller has given, so these are defaults only.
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

std::string ratio_verdict(double ratio, double goal) {
  return ratio <= goal ? "met" : "missed";
}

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
  // Output still arriving after the letters show would otherwise be counted by cycle_bytes as part
  // of the Enter.
  require(program.wait_idle(), "the typewriter does not settle", program);
}

std::size_t cycle_bytes(PtyProgram& typewriter, int line, int length) {
  type_letters(typewriter, line, length);
  const std::size_t before = typewriter.output().size();
  typewriter.send("\r");
  require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after a line",
          typewriter);
  // The prompt can be recognised before the last bytes of the redraw have come, so the count waits
  // for quiet.
  require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
  return typewriter.output().size() - before;
}

void PeakMemory::note(const PtyProgram& program, Figures& figures) {
  // A reading that is not available counts as 0 and leaves the maximum as it was.
  figures.peak_kib = std::max(figures.peak_kib, program.peak_resident_kib().value_or(0));
  figures.pss_anon_kib = std::max(figures.pss_anon_kib, program.rollup_kib("Pss_Anon").value_or(0));
  figures.private_dirty_kib =
      std::max(figures.private_dirty_kib, program.rollup_kib("Private_Dirty").value_or(0));
}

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

std::string visible_text(const e2e::Terminal& screen) {
  std::string text;
  for (int row = 1; row <= screen.rows(); ++row) {
    int last = screen.columns();
    const auto normal_blank = [&](int column) {
      const e2e::Cell cell = screen.cell(row, column);
      // The glyph alone is not enough: a space in reverse video or another attribute is visible.
      // With "AB" on an otherwise blank row, last stops at 2; a blank row stops at 0 and adds just
      // its line end.
      return cell.glyph == U' ' && !cell.reverse && screen.pc_attribute(row, column) == 7;
    };
    while (last > 0 && normal_blank(last)) --last;
    text += screen.row_text(row, last) + "\r\n";
  }
  return text;
}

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

std::string long_line(std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('A' + i % 26);
  return line;
}

void type_line(PtyProgram& program, const std::string& line) {
  program.send(line);
  require(program
              .wait_until([&](const PtyProgram& p) {
                // Only the start is compared, so whatever follows the line does not matter. Unlike
                // type_letters this does not wait for the output to settle.
                return p.screen().wrapped_text(14, 17, 80).starts_with(line);
              })
              .has_value(),
          "the typed line did not show", program);
}

int run_into(const std::vector<std::string>& command, const std::string& device) {
  return wait_for(start_into(command, device));
}

}  // namespace bench::program
