// The whole typewriter in a pseudo-terminal, each figure measured beside a baseline in the same
// run: a minimal raw-mode echo program for the terminal figures, cat and a loop of one write per
// byte into the same device for the printer, the tone player's own lengths (to the sample) for the
// tones. Prints a Markdown table.
//
//   bench_program [--quick | --printer | --start | --echo | --bytes]
//       --quick: few samples, for a smoke run; --printer: the printer's throughput alone;
//       --start: the start alone, 100 starts each; --echo: the key-to-echo figures alone;
//       --bytes: the terminal bytes of the screens and cycles alone
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "program_measures.hpp"

namespace bench::program {
namespace {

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

enum class Mode { all, printer, start, echo, bytes };

// The terminal bytes of the screens and cycles on four types of terminal.
void measure_terminal_bytes(const Settings& settings, std::vector<Row>& rows) {
  for (const std::string term : {"xterm-256color", "screen-256color", "vt100", "linux"}) {
    measure_screen_bytes(settings, term, rows);
    const bool twenty_goal = term == "xterm-256color" || term == "linux";
    measure_short_cycles(settings, term, settings.short_line, twenty_goal ? 1.15 : 0, rows);
    measure_short_cycles(settings, term, 5, 2.0, rows);
  }
}

void measure(Mode mode, const Settings& settings, const std::filesystem::path& work,
             std::vector<Row>& rows) {
  PeakMemory memory;
  if (mode == Mode::printer) {
    measure_printer_throughput(settings, work, memory, rows);
    measure_network_printer_throughput(settings, work, rows);
    return;
  }
  if (mode == Mode::start) {
    measure_start(settings, rows);
    return;
  }
  if (mode != Mode::bytes) measure_terminal(settings, memory, rows);
  if (mode == Mode::echo) return;
  measure_terminal_bytes(settings, rows);
  if (mode == Mode::bytes) return;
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
}

}  // namespace
}  // namespace bench::program

int main(int argc, char** argv) {
  using namespace bench::program;
  const std::string option = argc > 1 ? argv[1] : "";
  Settings settings;
  Mode mode = Mode::all;
  if (option == "--printer") mode = Mode::printer;
  if (option == "--start") {
    mode = Mode::start;
    settings.start_runs = 100;
  }
  if (option == "--echo") mode = Mode::echo;
  if (option == "--bytes") mode = Mode::bytes;
  if (option == "--quick") {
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
    measure(mode, settings, work, rows);
  } catch (const std::exception& error) {
    std::cerr << "bench_program: " << error.what() << "\n";
    status = 1;
  }
  print_table(rows);
  std::filesystem::remove_all(work);
  return status;
}
