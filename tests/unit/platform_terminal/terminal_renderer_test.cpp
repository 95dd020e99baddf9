#include "platform/terminal_renderer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "charset/cp437.hpp"
#include "emulator.hpp"
#include "platform/terminal_capabilities.hpp"

namespace clacker::platform {
namespace {

using console::Cell;
using console::CursorShape;
using console::DisplaySize;
using console::ScreenFrame;
using emulation::Emulator;

TerminalCapabilities capabilities_of(const char* term) {
  EXPECT_TRUE(load_terminfo_entry(term)) << term;
  return read_terminal_capabilities();
}

ScreenFrame blank_frame(int rows = 25, int columns = 80) {
  ScreenFrame frame;
  frame.rows = rows;
  frame.columns = columns;
  frame.cells.assign(static_cast<std::size_t>(rows) * columns, Cell{});
  return frame;
}

Cell& cell_of(ScreenFrame& frame, int row, int column) {
  return frame.cells[static_cast<std::size_t>(row - 1) * frame.columns + (column - 1)];
}

// What a cell should look like on a terminal with that many colours (ANSI numbering).
Emulator::Shown expected_look(const Cell& cell, int colours) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int foreground = cell.attribute & 15;
  const int background = (cell.attribute >> 4) & 7;
  Emulator::Shown shown;
  shown.glyph = charset::cp437_to_unicode(cell.code);
  shown.blink = (cell.attribute & 128) != 0;
  if (colours >= 16) {
    shown.foreground = kAnsi[foreground & 7] + (foreground & 8);
    shown.background = kAnsi[background];
  } else if (colours >= 8) {
    shown.foreground = kAnsi[foreground & 7];
    shown.background = kAnsi[background];
    shown.bold = (foreground & 8) != 0;
  } else {
    shown.bold = (foreground & 8) != 0;
    shown.reverse = background != 0;
    shown.blink = false;  // xterm-mono has no blink
  }
  return shown;
}

void expect_frame_shown(const Emulator& emulator, const ScreenFrame& frame, int colours,
                        const std::string& context) {
  int mismatches = 0;
  for (int row = 1; row <= emulator.rows(); ++row) {
    for (int column = 1; column <= emulator.columns(); ++column) {
      const bool inside = row <= frame.rows && column <= frame.columns;
      const Emulator::Shown want =
          inside ? expected_look(frame.at(row, column), colours) : Emulator::Shown{};
      const Emulator::Shown got = emulator.at(row, column);
      if (!(got == want) && ++mismatches <= 5) {
        ADD_FAILURE() << context << ": cell " << row << "," << column << " shows U+" << std::hex
                      << static_cast<int>(got.glyph) << " fg " << std::dec << got.foreground
                      << " bg " << got.background << " bold " << got.bold << " blink " << got.blink
                      << " rev " << got.reverse << "; wanted U+" << std::hex
                      << static_cast<int>(want.glyph) << std::dec << " fg " << want.foreground
                      << " bg " << want.background << " bold " << want.bold << " blink "
                      << want.blink << " rev " << want.reverse;
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << context;
}

// Every code and every attribute somewhere on the screen.
ScreenFrame busy_frame() {
  ScreenFrame frame = blank_frame();
  for (int i = 0; i < 25 * 80; ++i) {
    frame.cells[i] =
        Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i * 7 % 256)};
  }
  return frame;
}

struct TerminalType {
  const char* name;
  int colours;  // as the expectations see them
};

void PrintTo(const TerminalType& type, std::ostream* out) {
  *out << type.name;
}

class RendererOnTerminal : public ::testing::TestWithParam<TerminalType> {};

TEST_P(RendererOnTerminal, FirstFrameShowsEveryCellAtTheTopLeft) {
  FrameRenderer renderer(capabilities_of(GetParam().name));
  Emulator emulator(30, 100);
  emulator.feed("leftover text from the shell\r\n$ ");
  const ScreenFrame frame = busy_frame();
  emulator.feed(renderer.render(frame, {30, 100}));
  expect_frame_shown(emulator, frame, GetParam().colours, GetParam().name);
}

TEST_P(RendererOnTerminal, RandomChangesStayInStep) {
  FrameRenderer renderer(capabilities_of(GetParam().name));
  Emulator emulator(27, 82);
  std::mt19937 random(1234);
  ScreenFrame frame = blank_frame();
  for (int step = 0; step < 150; ++step) {
    const int changes = static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) {
      Cell& cell = frame.cells[random() % frame.cells.size()];
      cell.code = static_cast<std::uint8_t>(random());
      // Mostly a few attributes, as real screens have, with now and then any of them.
      cell.attribute = random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                                         : std::uint8_t{7} << (random() % 2 * 4);
    }
    frame.cursor_shown = random() % 2 == 0;
    frame.cursor_row = 1 + static_cast<int>(random() % 25);
    frame.cursor_column = 1 + static_cast<int>(random() % 81);
    emulator.feed(renderer.render(frame, {27, 82}));
    expect_frame_shown(emulator, frame, GetParam().colours,
                       std::string(GetParam().name) + " step " + std::to_string(step));
    if (frame.cursor_shown) {
      EXPECT_EQ(emulator.cursor(),
                std::make_pair(frame.cursor_row, std::min(frame.cursor_column, 80)))
          << "step " << step;
    }
    if (HasFailure()) {
      break;
    }
  }
}

TEST_P(RendererOnTerminal, RedrawAfterInvalidateRepairsTheTerminal) {
  FrameRenderer renderer(capabilities_of(GetParam().name));
  Emulator emulator(25, 80);
  const ScreenFrame frame = busy_frame();
  emulator.feed(renderer.render(frame, {25, 80}));
  emulator.feed("\x1b[H\x1b[2Jsomething else drew here while we were stopped");
  renderer.invalidate();
  emulator.feed(renderer.render(frame, {25, 80}));
  expect_frame_shown(emulator, frame, GetParam().colours, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Types, RendererOnTerminal,
                         ::testing::Values(TerminalType{"xterm-256color", 256},
                                           TerminalType{"tmux-256color", 256},
                                           TerminalType{"linux", 8}, TerminalType{"xterm-mono", 0}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(Renderer, UnchangedFrameSendsNothingAndOneCellIsCheap) {
  FrameRenderer renderer(capabilities_of("xterm-256color"));
  ScreenFrame frame = busy_frame();
  const std::string first = renderer.render(frame, {25, 80});
  EXPECT_GT(first.size(), 2000U);
  EXPECT_EQ(renderer.render(frame, {25, 80}), "");
  cell_of(frame, 12, 40) = Cell{'x', 0x1E};
  const std::string one = renderer.render(frame, {25, 80});
  EXPECT_GT(one.size(), 0U);
  EXPECT_LE(one.size(), 40U) << one;
}

TEST(Renderer, RunOfCellsInOneColourSetsTheColourOnce) {
  FrameRenderer renderer(capabilities_of("xterm-256color"));
  ScreenFrame frame = blank_frame();
  renderer.render(frame, {25, 80});
  for (int column = 1; column <= 78; ++column) {
    cell_of(frame, 3, column) = Cell{' ', 112};
  }
  // One move, one pair of colours and 78 spaces.
  EXPECT_LE(renderer.render(frame, {25, 80}).size(), 78U + 30U);
}

// A screen of blanks in one colour with a little text, as the typewriter's screens are.
ScreenFrame sparse_frame(std::uint8_t blank_attribute) {
  ScreenFrame frame = blank_frame();
  for (Cell& cell : frame.cells) cell.attribute = blank_attribute;
  const std::string word = "typewriter";
  for (std::size_t i = 0; i < word.size(); ++i) {
    cell_of(frame, 5, 3 + static_cast<int>(i)) = Cell{static_cast<std::uint8_t>(word[i]), 0x1E};
  }
  for (int column = 1; column <= 78; ++column) cell_of(frame, 1, column) = Cell{' ', 112};
  cell_of(frame, 25, 80) = Cell{' ', 0x4F};  // a differently coloured blank, corner included
  return frame;
}

TEST(Renderer, FullRedrawLeavesTheBlanksToAClearInTheirColour) {
  struct Case {
    const char* term;
    int colours;
    bool erases_in_colour;  // bce
  };
  for (const Case& type : {Case{"xterm-256color", 256, true}, Case{"linux", 8, true},
                           Case{"tmux-256color", 256, false}}) {
    for (const std::uint8_t blank : {std::uint8_t{7}, std::uint8_t{0x17}}) {
      SCOPED_TRACE(std::string(type.term) + " blanks in attribute " + std::to_string(blank));
      FrameRenderer renderer(capabilities_of(type.term));
      Emulator emulator(25, 80);
      emulator.feed("\x1b[44mleftover text from the shell\r\n$ ");
      ScreenFrame frame = sparse_frame(blank);
      const std::string bytes = renderer.render(frame, {25, 80});
      emulator.feed(bytes);
      expect_frame_shown(emulator, frame, type.colours, type.term);
      // 2000 cells: a clear in the blanks' colour leaves about 90 of them to draw.
      if (type.erases_in_colour) {
        EXPECT_LT(bytes.size(), 250U);
      } else {
        EXPECT_GT(bytes.size(), 2000U);
      }
      // A blank that was drawn in another colour before the redraw is repaired by it too.
      cell_of(frame, 10, 10).attribute = 0x40;
      emulator.feed(renderer.render(frame, {25, 80}));
      cell_of(frame, 10, 10).attribute = blank;
      renderer.invalidate();
      emulator.feed(renderer.render(frame, {25, 80}));
      expect_frame_shown(emulator, frame, type.colours, std::string(type.term) + " after redraw");
    }
  }
}

TEST(Renderer, CursorShapesWithCursorStyle) {
  FrameRenderer renderer(capabilities_of("xterm-256color"));
  Emulator emulator(25, 80);
  ScreenFrame frame = blank_frame();
  emulator.feed(renderer.render(frame, {25, 80}));
  EXPECT_FALSE(emulator.cursor_visible);

  frame.cursor_shown = true;
  frame.cursor_row = 20;
  frame.cursor_column = 81;  // past the end: shown on the last column
  emulator.feed(renderer.render(frame, {25, 80}));
  EXPECT_TRUE(emulator.cursor_visible);
  EXPECT_EQ(emulator.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_TRUE(emulator.cursor_blinks);
  EXPECT_EQ(emulator.cursor(), std::make_pair(20, 80));

  frame.cursor_shape = CursorShape::insert;
  frame.cursor_column = 5;
  emulator.feed(renderer.render(frame, {25, 80}));
  EXPECT_EQ(emulator.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_EQ(emulator.cursor(), std::make_pair(20, 5));

  frame.cursor_shown = false;
  emulator.feed(renderer.render(frame, {25, 80}));
  EXPECT_FALSE(emulator.cursor_visible);
}

TEST(Renderer, CursorIsHiddenBeforeAnyCellIsDrawn) {
  const TerminalCapabilities caps = capabilities_of("xterm-256color");
  FrameRenderer renderer(caps);
  const std::string bytes = renderer.render(busy_frame(), {25, 80});
  ASSERT_NE(bytes.find(caps.civis), std::string::npos);
  EXPECT_LT(bytes.find(caps.civis), bytes.find(caps.clear));
}

TEST(Renderer, SmallerTerminalShowsWhatFits) {
  FrameRenderer renderer(capabilities_of("xterm-256color"));
  ScreenFrame frame = busy_frame();
  frame.cursor_shown = true;
  frame.cursor_row = 25;
  frame.cursor_column = 80;
  renderer.render(frame, {25, 80});
  Emulator emulator(20, 60);
  emulator.feed(renderer.render(frame, {20, 60}));
  expect_frame_shown(emulator, frame, 256, "20 x 60");
  EXPECT_EQ(emulator.cursor(), std::make_pair(20, 60));
}

TEST(Renderer, CornerCellIsLeftAloneWhereWritingItWouldScroll) {
  const TerminalCapabilities caps = capabilities_of("ansi");
  ASSERT_TRUE(caps.am);
  ASSERT_FALSE(caps.xenl);
  FrameRenderer renderer(caps);
  ScreenFrame frame = blank_frame();
  for (Cell& cell : frame.cells) {
    cell = Cell{'#', 7};
  }
  const std::string bytes = renderer.render(frame, {25, 80});
  Emulator emulator(25, 80);
  emulator.feed(bytes);
  EXPECT_EQ(emulator.at(25, 80).glyph, U' ');
  EXPECT_EQ(emulator.at(25, 79).glyph, U'#');
  EXPECT_EQ(emulator.at(1, 1).glyph, U'#');
}

TEST(Renderer, LargerTerminalUsesEveryCellIncludingTheFrameCorner) {
  FrameRenderer renderer(capabilities_of("ansi"));
  ScreenFrame frame = blank_frame();
  cell_of(frame, 25, 80) = Cell{'z', 7};
  Emulator emulator(30, 100);
  emulator.feed(renderer.render(frame, {30, 100}));
  EXPECT_EQ(emulator.at(25, 80).glyph, U'z');
}

TEST(Capabilities, PaddingIsRemoved) {
  const TerminalCapabilities caps = capabilities_of("vt100");
  EXPECT_FALSE(caps.clear.empty());
  EXPECT_EQ(caps.clear.find("$<"), std::string::npos) << caps.clear;
  EXPECT_EQ(caps.bold.find("$<"), std::string::npos) << caps.bold;
  EXPECT_EQ(format_capability(caps.cup, 4, 9).find("$<"), std::string::npos);
}

}  // namespace
}  // namespace clacker::platform
