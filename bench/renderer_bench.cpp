// The frame renderer in process, for the typing screen: one echoed character, a full redraw
// and the closing screen (everything blanked, the cursor at row 20), on a few types of
// terminal, beside the cheapest possible rendering of the same screen (its text, row by row, no
// colours). The "bytes" counter is what each iteration would send to the terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_capabilities.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "ports/display_port.hpp"

namespace {

using clacker::console::Cell;
using clacker::console::DisplaySize;
using clacker::console::ScreenFrame;
using clacker::platform::FrameRenderer;
using clacker::platform::TerminalCapabilities;

constexpr std::uint8_t kNormal = 7;
constexpr std::uint8_t kReverse = 112;
constexpr int kInputRow = 14;
constexpr DisplaySize kTerminal{.rows = 25, .columns = 80};

void put(ScreenFrame& frame, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (char character : text) {
    frame.cells[(row - 1) * frame.columns + (column++ - 1)] =
        Cell{.code = static_cast<std::uint8_t>(character), .attribute = attribute};
  }
}

// The typing screen as it waits for a line in a later cycle.
ScreenFrame typing_screen() {
  ScreenFrame frame;
  frame.cells.assign(static_cast<std::size_t>(frame.rows * frame.columns), Cell{});
  const std::string bar(78, ' ');
  for (int row = 1; row <= 4; ++row) put(frame, row, 1, bar, kReverse);
  put(frame, 2, 5, "Clacker! ", kReverse);
  put(frame, 2, 64, "Ver 1.1 (i)", kReverse);
  put(frame, 3, 28, " Written by Quillhammer", kReverse);
  put(frame, 13, 1, "The quick brown fox jumps over the lazy dog.", kNormal);
  put(frame, 16, 1, "Enter line to be typed onto your printer.", kNormal);
  put(frame, 18, 1, "   Use only the ", kNormal);
  put(frame, 18, 17, " Return ", kReverse);
  put(frame, 18, 25, " key for a blank line.", kNormal);
  put(frame, 20, 1, "   Use a single \"=\" to repeat previous line.", kNormal);
  put(frame, 22, 1, "   Use a single \"/\" to end program.", kNormal);
  frame.cursor_row = kInputRow;
  frame.cursor_column = 1;
  frame.cursor_shown = true;
  return frame;
}

TerminalCapabilities capabilities_of(const char* term) {
  if (!clacker::platform::load_terminfo_entry(term)) {
    std::fprintf(stderr, "no terminfo entry for %s\n", term);
    std::abort();
  }
  return clacker::platform::read_terminal_capabilities();
}

void report_bytes(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_EchoOneCharacter(benchmark::State& state, const char* term) {
  FrameRenderer renderer(capabilities_of(term));
  ScreenFrame frame = typing_screen();
  renderer.render(frame, kTerminal);
  std::size_t bytes = 0;
  int column = 1;
  char letter = 'a';
  for (auto _ : state) {
    put(frame, kInputRow, column, std::string_view(&letter, 1), kNormal);
    frame.cursor_column = column + 1;
    const std::string out = renderer.render(frame, kTerminal);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
    if (++column > 60) {
      column = 1;
      letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    }
  }
  report_bytes(state, bytes);
}
BENCHMARK_CAPTURE(BM_EchoOneCharacter, xterm_256color, "xterm-256color");

// Renders `frame` again and again, each time from a clear screen that shows `before` if given;
// only the rendering of `frame` is timed.
void render_after(benchmark::State& state, const char* term, const ScreenFrame* before,
                  const ScreenFrame& frame) {
  FrameRenderer renderer(capabilities_of(term));
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    if (before != nullptr) {
      state.PauseTiming();
      renderer.render(*before, kTerminal);
      state.ResumeTiming();
    }
    const std::string out = renderer.render(frame, kTerminal);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
  }
  report_bytes(state, bytes);
}

void BM_FullRedraw(benchmark::State& state, const char* term) {
  render_after(state, term, nullptr, typing_screen());
}
BENCHMARK_CAPTURE(BM_FullRedraw, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_FullRedraw, vt100, "vt100");
BENCHMARK_CAPTURE(BM_FullRedraw, linux, "linux");

// From the typing screen to the closing one: every cell blank, the cursor shown at row 20.
void BM_ClosingScreen(benchmark::State& state, const char* term) {
  const ScreenFrame typing = typing_screen();
  ScreenFrame closing = typing;
  closing.cells.assign(closing.cells.size(), Cell{});
  closing.cursor_row = 20;
  closing.cursor_column = 1;
  render_after(state, term, &typing, closing);
}
BENCHMARK_CAPTURE(BM_ClosingScreen, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_ClosingScreen, vt100, "vt100");
BENCHMARK_CAPTURE(BM_ClosingScreen, linux, "linux");

// Baseline: the screen's text alone, each row up to its last non-blank and a line end.
void BM_PlainTextBaseline(benchmark::State& state) {
  const ScreenFrame frame = typing_screen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    for (int row = 1; row <= frame.rows; ++row) {
      int last = frame.columns;
      while (last > 0 && frame.at(row, last).code == ' ') --last;
      for (int column = 1; column <= last; ++column) {
        out += static_cast<char>(frame.at(row, column).code);
      }
      out += "\r\n";
    }
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
  }
  report_bytes(state, bytes);
}
BENCHMARK(BM_PlainTextBaseline);

}  // namespace

BENCHMARK_MAIN();
