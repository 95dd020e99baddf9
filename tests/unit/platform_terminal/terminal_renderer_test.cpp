#include "platform/terminal/terminal_renderer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "charset/cp437.hpp"
#include "emulator.hpp"
#include "platform/terminal/terminal_capabilities.hpp"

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

// What a cell should look like on a terminal with that many colours (ANSI numbering); where
// normal_in_own_colours, light grey on black is the terminal's own colours.
Emulator::Shown expected_look(const Cell& cell, int colours, bool blinks,
                              bool normal_in_own_colours) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int foreground = cell.attribute & 15;
  const int background = (cell.attribute >> 4) & 7;
  Emulator::Shown shown;
  shown.glyph = charset::cp437_to_unicode(cell.code);
  shown.blink = (cell.attribute & 128) != 0 && blinks;
  if (colours >= 8 && normal_in_own_colours && (cell.attribute & 0x7F) == 7) return shown;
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
  }
  return shown;
}

struct TerminalType {
  const char* name;
  int colours;  // as the expectations see them
  bool blinks = true;
  // Without bce: the screen's normal colours are drawn as the terminal's own, which erases leave.
  bool normal_in_own_colours = false;
};

void PrintTo(const TerminalType& type, std::ostream* out) {
  *out << type.name;
}

void expect_frame_shown(const Emulator& emulator, const ScreenFrame& frame,
                        const TerminalType& type, const std::string& context) {
  EXPECT_EQ(emulator.wrong_erases(), 0) << context << ": erased in colour without bce";
  const int colours = type.colours;
  int mismatches = 0;
  for (int row = 1; row <= emulator.rows(); ++row) {
    for (int column = 1; column <= emulator.columns(); ++column) {
      const bool inside = row <= frame.rows && column <= frame.columns;
      const Emulator::Shown want = inside ? expected_look(frame.at(row, column), colours,
                                                          type.blinks, type.normal_in_own_colours)
                                          : Emulator::Shown{};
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

class RendererOnTerminal : public ::testing::TestWithParam<TerminalType> {
 protected:
  // An emulator that erases the way the terminal's entry says it does.
  std::unique_ptr<Emulator> emulator(int rows, int columns) const {
    auto made = std::make_unique<Emulator>(rows, columns);
    made->erases_in_background(caps_.bce);
    return made;
  }

  const TerminalCapabilities caps_ = capabilities_of(GetParam().name);
  FrameRenderer renderer_{caps_};
};

TEST_P(RendererOnTerminal, FirstFrameShowsEveryCellAtTheTopLeft) {
  const auto terminal = emulator(30, 100);
  terminal->feed("leftover text from the shell\r\n$ ");
  const ScreenFrame frame = busy_frame();
  terminal->feed(renderer_.render(frame, {30, 100}));
  expect_frame_shown(*terminal, frame, GetParam(), GetParam().name);
}

// A step of random changes to an 80 x 25 frame: cells, runs, the cursor.
void change_randomly(ScreenFrame& frame, std::mt19937& random) {
  const int changes = static_cast<int>(random() % 40);
  for (int i = 0; i < changes; ++i) {
    Cell& cell = frame.cells[random() % frame.cells.size()];
    cell.code = static_cast<std::uint8_t>(random());
    // Mostly a few attributes, as real screens have, with now and then any of them.
    cell.attribute = random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                                       : std::uint8_t{7} << (random() % 2 * 4);
  }
  // Now and then a run of blanks or of one letter, as rows are blanked and lines typed.
  if (random() % 3 == 0) {
    const int row = 1 + static_cast<int>(random() % 25);
    const int from = 1 + static_cast<int>(random() % 80);
    const int to = random() % 2 == 0 ? 80 : from + static_cast<int>(random() % (81 - from));
    const Cell run{random() % 2 == 0 ? std::uint8_t{' '} : std::uint8_t{'='},
                   static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 7)};
    for (int column = from; column <= to; ++column) cell_of(frame, row, column) = run;
  }
  frame.cursor_shown = random() % 2 == 0;
  frame.cursor_row = 1 + static_cast<int>(random() % 25);
  frame.cursor_column = 1 + static_cast<int>(random() % 81);
}

TEST_P(RendererOnTerminal, RandomChangesStayInStep) {
  const auto terminal = emulator(27, 82);
  std::mt19937 random(1234);
  ScreenFrame frame = blank_frame();
  for (int step = 0; step < 150; ++step) {
    change_randomly(frame, random);
    terminal->feed(renderer_.render(frame, {27, 82}));
    expect_frame_shown(*terminal, frame, GetParam(),
                       std::string(GetParam().name) + " step " + std::to_string(step));
    if (frame.cursor_shown) {
      EXPECT_EQ(terminal->cursor(),
                std::make_pair(frame.cursor_row, std::min(frame.cursor_column, 80)))
          << "step " << step;
    }
    if (HasFailure()) {
      break;
    }
  }
}

TEST_P(RendererOnTerminal, RedrawAfterInvalidateRepairsTheTerminal) {
  const auto terminal = emulator(25, 80);
  const ScreenFrame frame = busy_frame();
  terminal->feed(renderer_.render(frame, {25, 80}));
  terminal->feed("\x1b[Hsomething else drew here while we were stopped");
  renderer_.invalidate();
  terminal->feed(renderer_.render(frame, {25, 80}));
  expect_frame_shown(*terminal, frame, GetParam(), GetParam().name);
}

// The typewriter's kind of screens, one after the other: bars and blanks in colours, rows
// blanked to their end, the whole screen cleared in a colour and back. A blank erased in the
// wrong colour, or erased in colour where the terminal would not, shows here.
TEST_P(RendererOnTerminal, BlankedRowsAndScreensKeepTheirColours) {
  const auto terminal = emulator(26, 80);
  const auto fill = [](ScreenFrame& frame, int row, int from, int to, Cell cell) {
    for (int column = from; column <= to; ++column) cell_of(frame, row, column) = cell;
  };
  const auto write = [](ScreenFrame& frame, int row, int column, std::string_view text,
                        std::uint8_t attribute) {
    for (char c : text)
      cell_of(frame, row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
  };
  std::vector<ScreenFrame> screens;
  ScreenFrame frame = blank_frame();
  for (int row = 1; row <= 4; ++row) fill(frame, row, 1, 78, Cell{' ', 112});
  write(frame, 2, 5, "Title", 112);
  write(frame, 8, 1, "Some text in the normal colours on a row of its own.", 7);
  write(frame, 20, 23, " Return ", 112);
  screens.push_back(frame);
  fill(frame, 8, 1, 78, Cell{' ', 7});  // a row blanked
  fill(frame, 20, 1, 80, Cell{' ', 7});
  write(frame, 13, 1, std::string(60, 'b'), 7);
  write(frame, 14, 1, std::string(20, 'c'), 0x1E);
  screens.push_back(frame);
  fill(frame, 14, 5, 80, Cell{' ', 0x1E});   // the tail of a coloured row
  fill(frame, 16, 10, 40, Cell{' ', 0x40});  // a coloured run in the middle
  screens.push_back(frame);
  for (Cell& cell : frame.cells) cell = Cell{' ', 0x17};  // cleared in blue
  screens.push_back(frame);
  write(frame, 25, 1, "1", 0x17);
  screens.push_back(frame);
  for (Cell& cell : frame.cells) cell = Cell{' ', 7};
  screens.push_back(frame);
  for (std::size_t step = 0; step < screens.size(); ++step) {
    terminal->feed(renderer_.render(screens[step], {26, 80}));
    expect_frame_shown(*terminal, screens[step], GetParam(),
                       std::string(GetParam().name) + " screen " + std::to_string(step));
  }
}

// Terminals wider, taller or smaller than the frame, one after the other as a window is resized,
// up to one far larger than anything drawn: the frame at the top left, everything beyond it
// blank in the terminal's own colours, coloured blanks and erases included. The emulator shows
// the top left of the largest ones, which is all the renderer writes to.
TEST_P(RendererOnTerminal, TerminalOfAnySizeShowsTheFrameWithBlanksBeyond) {
  const DisplaySize sizes[] = {{25, 100}, {40, 80},     {26, 81}, {20, 100},
                               {30, 60},  {1000, 4000}, {25, 80}};
  std::mt19937 random(99);
  for (const DisplaySize size : sizes) {
    const std::string context = std::string(GetParam().name) + " on " +
                                std::to_string(size.columns) + "x" + std::to_string(size.rows);
    const auto terminal = emulator(std::min(size.rows, 30), std::min(size.columns, 100));
    terminal->feed("\x1b[44mleftover text from the shell\r\n$ ");
    std::vector<ScreenFrame> screens{sparse_frame(0x17)};
    ScreenFrame frame = screens.back();
    for (int step = 0; step < 20; ++step) {
      change_randomly(frame, random);
      screens.push_back(frame);
    }
    for (Cell& cell : frame.cells) cell = Cell{' ', 0x17};
    screens.push_back(frame);
    screens.push_back(blank_frame());
    screens.push_back(sparse_frame(7));
    for (std::size_t step = 0; step < screens.size(); ++step) {
      const ScreenFrame& screen = screens[step];
      terminal->feed(renderer_.render(screen, size));
      expect_frame_shown(*terminal, screen, GetParam(), context + " step " + std::to_string(step));
      if (screen.cursor_shown) {
        EXPECT_EQ(terminal->cursor(),
                  std::make_pair(std::min(screen.cursor_row, size.rows),
                                 std::min({screen.cursor_column, 80, size.columns})))
            << context << " step " << step;
      }
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, RendererOnTerminal,
    ::testing::Values(TerminalType{"xterm-256color", 256},             // bce, ech, rep
                      TerminalType{"tmux-256color", 256, true, true},  // no bce, ech, rep
                      TerminalType{"linux", 8},                        // bce, ech
                      TerminalType{"vt220", 0},  // ech, no bce: erases are plain
                      TerminalType{"vt100", 0},  // no ech, padded strings
                      TerminalType{"xterm-mono", 0, false}),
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

// What the terminal can do for blanks and runs is used: each change, from a screen of text on
// normal blanks, costs about as much as a move and a few erasing bytes.
TEST(Renderer, BlanksAndRunsCostAFewBytes) {
  struct Case {
    const char* term;
    const char* change;
    int row;
    int from;
    int to;
    Cell cell;
    std::size_t most_bytes;
  };
  const Case cases[] = {
      {"xterm-256color", "row blanked to its end", 13, 1, 80, Cell{' ', 7}, 12},
      {"xterm-256color", "run of reverse blanks", 3, 1, 78, Cell{' ', 112}, 20},
      {"xterm-256color", "run of one letter", 3, 1, 78, Cell{'=', 7}, 14},
      {"linux", "row blanked to its end", 13, 1, 80, Cell{' ', 7}, 12},
      {"linux", "run of coloured blanks", 3, 1, 78, Cell{' ', 0x40}, 22},
      {"vt220", "row blanked to its end", 13, 1, 80, Cell{' ', 7}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + ": " + c.change);
    FrameRenderer renderer(capabilities_of(c.term));
    ScreenFrame frame = blank_frame();
    for (int column = 1; column <= 60; ++column) cell_of(frame, 13, column) = Cell{'x', 7};
    renderer.render(frame, {25, 80});
    for (int column = c.from; column <= c.to; ++column) cell_of(frame, c.row, column) = c.cell;
    EXPECT_LE(renderer.render(frame, {25, 80}).size(), c.most_bytes);
  }
  // The whole screen blanked: one erase of the rest of the screen.
  FrameRenderer renderer(capabilities_of("xterm-256color"));
  ScreenFrame frame = busy_frame();
  renderer.render(frame, {25, 80});
  EXPECT_LE(renderer.render(blank_frame(), {25, 80}).size(), 20U);
}

// A title sliding along a bar one column a step: each step rewrites the title's cells and no
// more, on a terminal that can neither repeat nor erase in colour as on one that can.
TEST(Renderer, TextSlidingAlongABarCostsItsOwnCells) {
  for (const char* term : {"vt220", "xterm-256color"}) {
    SCOPED_TRACE(term);
    FrameRenderer renderer(capabilities_of(term));
    ScreenFrame frame = blank_frame();
    const std::string title = "Clacker! ";
    for (int column = 30; column >= 20; --column) {
      for (int bar = 1; bar <= 78; ++bar) cell_of(frame, 2, bar) = Cell{' ', 112};
      for (std::size_t i = 0; i < title.size(); ++i) {
        cell_of(frame, 2, column + static_cast<int>(i)) =
            Cell{static_cast<std::uint8_t>(title[i]), 112};
      }
      const std::string bytes = renderer.render(frame, {25, 80});
      if (column < 30) {
        EXPECT_LE(bytes.size(), title.size() + 6) << "at column " << column;
      }
    }
  }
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
      const TerminalCapabilities caps = capabilities_of(type.term);
      FrameRenderer renderer(caps);
      Emulator emulator(25, 80);
      emulator.feed("\x1b[44mleftover text from the shell\r\n$ ");
      emulator.erases_in_background(caps.bce);
      ScreenFrame frame = sparse_frame(blank);
      const std::string bytes = renderer.render(frame, {25, 80});
      emulator.feed(bytes);
      const TerminalType shown_as{type.term, type.colours, true, !type.erases_in_colour};
      expect_frame_shown(emulator, frame, shown_as, type.term);
      // 2000 cells: a clear in the blanks' colour leaves about 90 of them to draw. Without bce
      // only blanks in the normal colours, the terminal's own there, are what a clear leaves.
      if (type.erases_in_colour || blank == 7) {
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
      expect_frame_shown(emulator, frame, shown_as, std::string(type.term) + " after redraw");
    }
  }
}

// Once the terminal is larger than the frame both ways, its size changes no byte: nothing of
// it beyond the frame is drawn or remembered, and a window of any size costs what 82 x 27 does.
TEST(Renderer, BeyondTheFrameTheTerminalsSizeChangesNoByte) {
  for (const char* term : {"xterm-256color", "ansi", "vt100", "tmux-256color"}) {
    SCOPED_TRACE(term);
    const TerminalCapabilities caps = capabilities_of(term);
    FrameRenderer small(caps);
    FrameRenderer large(caps);
    std::mt19937 random(7);
    ScreenFrame frame = sparse_frame(0x17);
    for (int step = 0; step < 40; ++step) {
      if (step % 10 == 9) {
        small.invalidate();
        large.invalidate();
      }
      ASSERT_EQ(small.render(frame, {27, 82}), large.render(frame, {2000, 2000}))
          << "step " << step;
      change_randomly(frame, random);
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

// The cursor hidden while the program works and shown again while it waits, as every line
// typed does: only the visibility goes over the wire, the shape (and xterm's blinking, which
// cnorm would stop) stays as it was set. The first showing, and one after invalidate(), set
// the terminal's normal mode and the shape in full. Where insert mode is cvvis (screen's only
// makes a shown cursor stand out), the cursor is shown as well.
TEST(Renderer, CursorShownAgainCostsOnlyItsVisibility) {
  struct Case {
    const char* term;
    std::size_t most_bytes;  // for hiding and showing again
    bool emulated;           // libvterm follows the entry's cursor sequences
  };
  for (const Case& c : {Case{"xterm-256color", 12, true}, Case{"rxvt-unicode", 12, true},
                        Case{"tmux-256color", 12, true}, Case{"linux", 12, false},
                        Case{"vt220", 12, true}, Case{"screen", 12, true}}) {
    SCOPED_TRACE(c.term);
    const TerminalCapabilities caps = capabilities_of(c.term);
    FrameRenderer renderer(caps);
    Emulator emulator(25, 80);
    ScreenFrame frame = blank_frame();
    frame.cursor_shown = true;
    frame.cursor_row = 14;
    const std::string first = renderer.render(frame, {25, 80});
    EXPECT_NE(first.find(caps.cnorm), std::string::npos);
    emulator.feed(first);
    for (const CursorShape shape : {CursorShape::normal, CursorShape::insert}) {
      // Shown again in the other shape: the shape and the visibility both go.
      frame.cursor_shown = false;
      emulator.feed(renderer.render(frame, {25, 80}));
      frame.cursor_shown = true;
      frame.cursor_shape = shape;
      emulator.feed(renderer.render(frame, {25, 80}));
      if (c.emulated) {
        EXPECT_TRUE(emulator.cursor_visible);
      }
      for (int cycle = 0; cycle < 3; ++cycle) {
        frame.cursor_shown = false;
        const std::string hiding = renderer.render(frame, {25, 80});
        emulator.feed(hiding);
        if (c.emulated) {
          EXPECT_FALSE(emulator.cursor_visible);
        }
        frame.cursor_shown = true;
        const std::string showing = renderer.render(frame, {25, 80});
        emulator.feed(showing);
        EXPECT_LE(hiding.size() + showing.size(), c.most_bytes) << hiding << showing;
        if (caps.cnorm != caps.cursor_show) {
          EXPECT_EQ(showing.find(caps.cnorm), std::string::npos);
        }
        if (!caps.cursor_block.empty()) {
          EXPECT_EQ(showing.find(caps.cursor_block), std::string::npos);
          EXPECT_EQ(showing.find(caps.cursor_underline), std::string::npos);
        }
        if (c.emulated) {
          EXPECT_TRUE(emulator.cursor_visible);
          if (!caps.cursor_block.empty()) {
            EXPECT_EQ(emulator.cursor_shape, shape == CursorShape::insert
                                                 ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                 : VTERM_PROP_CURSORSHAPE_UNDERLINE);
            EXPECT_TRUE(emulator.cursor_blinks);
          }
        }
      }
    }
    frame.cursor_shape = CursorShape::normal;
    renderer.invalidate();
    const std::string again = renderer.render(frame, {25, 80});
    EXPECT_NE(again.find(caps.cnorm), std::string::npos);
    if (!caps.cursor_block.empty()) {
      EXPECT_NE(again.find(caps.cursor_underline), std::string::npos);
    }
  }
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
  expect_frame_shown(emulator, frame, {"xterm-256color", 256}, "20 x 60");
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

struct CursorShapesCase {
  const char* term;
  const char* underline;
  const char* block;
  const char* own_shape;
};

class CursorShapes : public testing::TestWithParam<CursorShapesCase> {};

// DECSCUSR where the entry has it (blinking, as the PC's cursor), the Linux console's cursor
// sizes there, and nothing where the terminal has one shape only.
TEST_P(CursorShapes, AreTheTerminalsOwnSequences) {
  const TerminalCapabilities caps = capabilities_of(GetParam().term);
  EXPECT_EQ(caps.cursor_underline, GetParam().underline);
  EXPECT_EQ(caps.cursor_block, GetParam().block);
  EXPECT_EQ(caps.cursor_default, GetParam().own_shape);
}

INSTANTIATE_TEST_SUITE_P(
    Terms, CursorShapes,
    testing::Values(CursorShapesCase{"xterm-256color", "\033[3 q", "\033[1 q", "\033[0 q"},
                    CursorShapesCase{"tmux-256color", "\033[3 q", "\033[1 q", "\033[0 q"},
                    CursorShapesCase{"linux", "\033[?2c", "\033[?4c", "\033[?0c"},
                    // Their entries lack Ss; the terminals take DECSCUSR all the same.
                    CursorShapesCase{"xterm-kitty", "\033[3 q", "\033[1 q", "\033[0 q"},
                    CursorShapesCase{"mlterm", "\033[3 q", "\033[1 q", "\033[0 q"},
                    CursorShapesCase{"screen-256color", "", "", ""},
                    CursorShapesCase{"vt100", "", "", ""}));

// The terminal's own cursor style, which came after the renderer was made, is the shape the next
// frame sets.
TEST(Renderer, TakesTheTerminalsOwnCursorStyle) {
  TerminalCapabilities caps = capabilities_of("xterm-256color");
  FrameRenderer renderer(caps);
  ScreenFrame frame = blank_frame();
  frame.cursor_shown = true;
  frame.cursor_shape = CursorShape::insert;
  EXPECT_NE(renderer.render(frame, {25, 80}).find("\033[1 q"), std::string::npos);
  set_cursor_style(caps, "\033[%p1%d;7 q");
  renderer.set_cursor_shapes(caps);
  EXPECT_NE(renderer.render(frame, {25, 80}).find("\033[1;7 q"), std::string::npos);
  EXPECT_EQ(renderer.render(frame, {25, 80}).find(" q"), std::string::npos) << "sent once";
}

}  // namespace
}  // namespace clacker::platform
