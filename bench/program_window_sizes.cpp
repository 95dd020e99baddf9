// The largest window a terminal can report, and a storm of random window sizes up to it.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "harness/typewriter.hpp"
#include "program_measures.hpp"

namespace bench::program {
namespace {

// The window size travels in unsigned shorts, and this is the most they hold: 65536 would arrive
// as 0.
constexpr int kLargest = 65535;
// Cursor home, then erase the screen. The storm takes each occurrence in the output for the
// beginning of a redraw.
constexpr std::string_view kClear = "\x1b[H\x1b[2J";  // xterm-256color's

// The program's own memory: private clean and dirty pages, in MiB.
double private_mib(const PtyProgram& program) {
  // A field that cannot be read counts as 0, so this has to be called while the program still
  // runs.
  return static_cast<double>(program.rollup_kib("Private_Clean").value_or(0) +
                             program.rollup_kib("Private_Dirty").value_or(0)) /
         1024.0;
}

// The typewriter emulated at 100x30 in a window of the given size, at its typing prompt; the time
// to the opening screen's key prompt in opening_ms.
std::unique_ptr<PtyProgram> start(int window_rows, int window_columns, double& opening_ms) {
  // The emulated screen stays at 100x30 whatever the window, so the opening hint and the prompt
  // are looked for on the same small screen in both cases. The program is returned by pointer
  // because a PtyProgram cannot be copied and has to live on for the caller's measurements.
  ProgramOptions options = typewriter_options();
  options.rows = 30;
  options.columns = 100;
  options.window_rows = window_rows;
  options.window_columns = window_columns;
  auto program = std::make_unique<PtyProgram>(options);
  const auto shown = program->wait_until(
      [](const PtyProgram& p) { return p.screen().contains(e2e::opening_key_hint); });
  require(shown.has_value(), "no opening screen", *program);
  opening_ms = ms(*shown - program->started_at());
  program->send("\r");
  require(program->wait_until(waiting_for_line).has_value(), "no typing prompt", *program);
  require(program->wait_idle(), "the typewriter does not settle", *program);
  return program;
}

void measure_largest_window(std::vector<Row>& rows) {
  double usual_ms = 0;
  double largest_ms = 0;
  const auto usual = start(30, 100, usual_ms);
  const auto largest = start(kLargest, kLargest, largest_ms);
  // Both programs stand idle at the same prompt here. Their memory is read before end_typing,
  // since the figures come from /proc and are gone with the process.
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
}

struct StormFigures {
  double peak_mib = 0;
  long resizes = 0;
  std::size_t redraws = 0;
  double redraw_ms = 0;  // from the last resize to its redraw drawn
  double echo_ms = 0;    // of a key typed after it
};

// Random sizes for `seconds`, then the window as it was, until it is drawn again.
void storm(PtyProgram& program, int seconds, StormFigures& figures) {
  const std::size_t before_storm = program.output().size();
  // The fixed seed gives the same sequence of sizes on every run; how far the storm gets in it
  // depends on the time.
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> size(1, kLargest);
  figures.peak_mib = private_mib(program);
  const Clock::time_point storm_end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < storm_end) {
    program.resize_window(size(random), size(random));
    // Memory is sampled on every 100th resize, since reading it each time would slow the storm.
    // The peak is the largest of these samples and of those before and after the storm.
    if (++figures.resizes % 100 == 0) {
      figures.peak_mib = std::max(figures.peak_mib, private_mib(program));
    }
  }
  // Back to the size the program started with, which is also that of the emulated screen, so the
  // last redraw can be read there in full.
  program.resize_window(30, 100);
  const Clock::time_point last_resize = Clock::now();
  // resize_window reads waiting output before it changes the size, so everything up to this offset
  // was read before the last resize.
  const std::size_t after_storm = program.output().size();
  require(program
              .wait_until([&](const PtyProgram& p) {
                // The prompt alone could still be that of an earlier redraw. It counts only after
                // a clear beyond the mark and the version text behind that clear.
                const std::size_t clear = p.output().find(kClear, after_storm);
                return clear != std::string::npos &&
                       p.output().find("Ver 1.1", clear) != std::string::npos &&
                       waiting_for_line(p);
              })
              .has_value(),
          "no redraw after the resize storm", program);
  require(program.wait_idle(), "the typewriter does not settle", program);
  // The time ends with the last byte's arrival, so what wait_idle needs to find the program
  // settled is not counted.
  figures.redraw_ms = ms(program.last_output_at() - last_resize);
  figures.peak_mib = std::max(figures.peak_mib, private_mib(program));
  // Counting starts at the storm's first byte and runs to the end of the output, so the redraw for
  // the closing 100x30 is included.
  for (std::size_t at = program.output().find(kClear, before_storm); at != std::string::npos;
       at = program.output().find(kClear, at + 1)) {
    ++figures.redraws;
  }
}

void measure_resize_storm(const Settings& settings, std::vector<Row>& rows) {
  double ignored_ms = 0;
  const auto program = start(30, 100, ignored_ms);
  StormFigures figures;
  storm(*program, settings.storm_seconds, figures);
  const Clock::time_point typed = Clock::now();
  program->send("x");
  // The trimmed row must be exactly "x": the key was taken once and nothing of the storm is left
  // on the input row.
  const auto echoed = program->wait_until([](const PtyProgram& p) {
    return p.screen().row_text_trimmed(e2e::input_position.row) == "x";
  });
  require(echoed.has_value(), "no key taken after the resize storm", *program);
  figures.echo_ms = ms(*echoed - typed);
  program->send("\r");
  require(program->wait_until(waiting_for_line).has_value(), "no prompt after a line", *program);
  end_typing(*program);
  // This string hides the function storm for the rest of the body, so the call has to stay above
  // it.
  const std::string storm = "Resize storm, random sizes up to 65535x65535 for " +
                            std::to_string(settings.storm_seconds) + " s: ";
  rows.push_back({storm + "peak private memory (MiB)", fixed(figures.peak_mib, 2), "", "",
                  "at most 10 MiB", figures.peak_mib <= 10 ? "met" : "missed"});
  // The closing resize is not in figures.resizes, hence the + 1. Pending SIGWINCH signals merge,
  // so one redraw may answer several resizes and the row has no verdict.
  rows.push_back({storm + "redraws for its resizes", std::to_string(figures.redraws),
                  std::to_string(figures.resizes + 1) + " resizes", "", "", ""});
  rows.push_back({storm + "the last resize to its redraw drawn (ms)", fixed(figures.redraw_ms, 1),
                  "", "", "within 100 ms", figures.redraw_ms <= 100 ? "met" : "missed"});
  rows.push_back(
      {storm + "a key after it to its echo (ms)", fixed(figures.echo_ms, 2), "", "", "", ""});
}

}  // namespace

// The first measurement's two programs are gone when it returns, so they do not run beside the
// storm.
void measure_window_sizes(const Settings& settings, std::vector<Row>& rows) {
  measure_largest_window(rows);
  measure_resize_storm(settings, rows);
}

}  // namespace bench::program
