// Key to echo beside the echo baseline, key by key in turn.
#include <string>
#include <vector>

#include "harness/typewriter.hpp"
#include "program_measures.hpp"

namespace bench::program {

namespace {

// Latencies of typed characters and the bytes that showed each.
struct EchoFigures {
  // Each key adds one entry, so the size of this vector is also the number of typed characters
  // that bytes_per_character divides by.
  std::vector<double> latency_ms;
  // Summed over the keys, from just before each is sent until the program is idle again, so output
  // drawn after the echo counts here though not in the latency.
  std::size_t bytes = 0;
  // Needs at least one timed key, since with none the division is 0/0 and gives NaN. Three keys
  // that cost 24 bytes give 8.
  double bytes_per_character() const {
    return static_cast<double>(bytes) / static_cast<double>(latency_ms.size());
  }
};

// Types one key into an idle program and times it until `echoed(program, bytes before)` holds.
template <typename Echoed>
void time_one_key(PtyProgram& program, char character, Echoed echoed, EchoFigures& figures) {
  // Output still coming from an earlier key would be counted as this key's, so the size is read
  // only once the program is idle.
  require(program.wait_idle(), "the program does not wait for a key", program);
  const std::size_t before = program.output().size();
  // The clock is read before the send, so the cost of writing the key to the terminal is part of
  // the latency.
  const Clock::time_point sent = Clock::now();
  program.send(std::string(1, character));
  const auto shown = program.wait_until([&](const PtyProgram& p) { return echoed(p, before); });
  require(shown.has_value(), "a typed character was not echoed", program);
  figures.latency_ms.push_back(ms(*shown - sent));
  // The latency is already stored at this point; this wait only lets the rest of the key's output
  // arrive before its bytes are counted.
  require(program.wait_idle(), "the program does not settle after a key", program);
  figures.bytes += program.output().size() - before;
}

}  // namespace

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
            // Judged on the emulated screen, not on raw bytes: the glyph must be in its cell and
            // the cursor one column past it. Index 0 is looked for in column 1, with the cursor in
            // column 2.
            const e2e::Terminal& screen = p.screen();
            return screen.cell(e2e::input_position.row, index + 1).glyph ==
                       static_cast<char32_t>(character) &&
                   screen.cursor() == e2e::Position{e2e::input_position.row, index + 2};
          },
          clacker);
      time_one_key(
          echo, character,
          [&](const PtyProgram& p, std::size_t before) {
            // The search starts at the size before the key, as the output already holds the same
            // letter from earlier lines.
            return p.output().find(character, before) != std::string::npos;
          },
          baseline);
    }
    // Only the typewriter gets Enter. This falls between two calls of time_one_key, so neither its
    // time nor its bytes enter the figures, and the prompt must be back before column 1 is typed
    // again.
    require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
    typewriter.send("\r");
    require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after a line",
            typewriter);
  }
  // Noted before the program is told to end, as is the typewriter's below.
  PeakMemory::note(echo, memory.baseline);
  echo.send("\x04");
  require(echo.wait_exit().has_value(), "the echo baseline did not end", echo);
  require(typewriter.wait_idle(), "the typewriter does not settle", typewriter);
  PeakMemory::note(typewriter, memory.clacker);
  end_typing(typewriter);

  const double clacker_median = percentile(clacker.latency_ms, 0.5);
  const double baseline_median = percentile(baseline.latency_ms, 0.5);
  const double latency_ratio = clacker_median / baseline_median;
  // The verdict uses the unrounded ratio: 1.104 is shown with two decimals as 1.10x and is still
  // missed.
  rows.push_back({"Key-to-echo latency, median (ms)", fixed(clacker_median, 3),
                  fixed(baseline_median, 3), fixed(latency_ratio, 2) + "x", "at most 1.1x",
                  latency_ratio <= 1.1 ? "met" : "missed"});
  rows.push_back(
      {"Key-to-echo latency, 95th percentile (ms)", fixed(percentile(clacker.latency_ms, 0.95), 3),
       fixed(percentile(baseline.latency_ms, 0.95), 3),
       fixed(percentile(clacker.latency_ms, 0.95) / percentile(baseline.latency_ms, 0.95), 2) + "x",
       "", ""});
  // The goal is for the typewriter's own bytes per character; the ratio to the baseline is shown
  // without being judged.
  rows.push_back({"Terminal bytes per echoed character", fixed(clacker.bytes_per_character(), 2),
                  fixed(baseline.bytes_per_character(), 2),
                  fixed(clacker.bytes_per_character() / baseline.bytes_per_character(), 2) + "x",
                  "at most 16", clacker.bytes_per_character() <= 16 ? "met" : "missed"});
}

}  // namespace bench::program
