// The printer's throughput: the typewriter's lines beside a loop of one write per byte and cat,
// into a pseudo-terminal and over TCP.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "program_measures.hpp"
#include "spinning_reader.hpp"

namespace bench::program {
namespace {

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

}  // namespace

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

}  // namespace bench::program
