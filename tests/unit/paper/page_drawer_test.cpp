// A page as Debian's own tools read it: text, page size, pixels and structure.
#include "paper/pdf/page_drawer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_tools.hpp"

namespace clacker::paper {
namespace {

namespace fs = std::filesystem;
using testing::run;

// A grey picture from pdftoppm: 0 is black, 255 white.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class PageDrawerTest : public ::testing::Test {
 protected:
  // The first page of the stream, drawn into the scratch directory's paper.pdf.
  bool draw(std::string_view stream, const PdfOptions& options = {}) {
    const PagePdf drawn = drawer.draw_single_page_pdf(render_pages(stream).front(), options);
    EXPECT_EQ(drawn.failure, "");
    std::ofstream(pdf, std::ios::binary) << drawn.bytes;
    return !drawn.bytes.empty();
  }

  // Page 1 at 120 dots per inch: a pica column is 12 dots wide, a line 20 high.
  Picture picture() {
    const fs::path stem = scratch.path / "picture";
    run("pdftoppm -r 120 -gray -f 1 -l 1 -singlefile " + testing::quoted(pdf) + " " +
        testing::quoted(stem));
    std::ifstream in(stem.string() + ".pgm", std::ios::binary);
    Picture p;
    std::string magic;
    int maximum = 0;
    in >> magic >> p.width >> p.height >> maximum;
    in.get();
    p.pixels.resize(static_cast<std::size_t>(p.width * p.height));
    in.read(reinterpret_cast<char*>(p.pixels.data()),
            static_cast<std::streamsize>(p.pixels.size()));
    if (magic != "P5" || !in) p = {};
    return p;
  }

  PageDrawer drawer;
  testing::ScratchDirectory scratch;
  fs::path pdf = scratch.path / "paper.pdf";
};

constexpr int kLeft = 30;  // the margin at 120 dots per inch: a quarter inch

// Letter paper whose printer prints to its top and bottom edges: the form fits at its own size.
Media edge_to_edge_letter() {
  return {"letter", 612, 792, {18, 18, 0, 0}};
}

TEST_F(PageDrawerTest, FindsAFontWithEveryGlyph) {
  EXPECT_TRUE(drawer.ready()) << drawer.failure();
}

TEST_F(PageDrawerTest, TextComesBackAsTyped) {
  ASSERT_TRUE(
      draw("Dear Sir,\r\ncaf\x82 \x9c"
           "5 \x1b"
           "Ebold\x1b"
           "F \xc9\xcd\xbb\r\n\r\nend\r\n"));
  const testing::Ran text = run("pdftotext -layout " + testing::quoted(pdf) + " -");
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.output.substr(0, text.output.find('\f')), "Dear Sir,\ncafé £5 bold ╔═╗\n\nend\n");
  EXPECT_EQ(testing::qpdf_check(pdf), "");
}

// Read in order, as copy and paste does: each line whole, its blanks as typed, even where the
// lines are aligned in columns that a reader could take apart.
TEST_F(PageDrawerTest, TextReadsLineByLine) {
  std::string stream;
  std::string expected;
  for (int line = 1; line <= 60; ++line) {
    char typed[32];
    std::snprintf(typed, sizeof typed, "line %03d", line);
    stream += std::string(typed) + "\r\n";
    expected += std::string(typed) + "\n";
  }
  // A bold word, and an underlined blank between two plain ones.
  stream +=
      "two  blanks \x1b"
      "Ebold\x1b"
      "F \x1b-1 \x1b-0 after\r\n";
  expected += "two  blanks bold   after\n\n";  // pdftotext ends a page with a blank line
  ASSERT_TRUE(draw(stream));
  const std::string text = testing::text_of(pdf);
  EXPECT_EQ(text.substr(0, text.find('\f')), expected);
}

TEST_F(PageDrawerTest, PageSizeAndTitle) {
  struct Case {
    Media media;
    Look look;
    std::string size;
  };
  const Media a4{"a4", 595.276, 841.89, {}};
  for (const Case& c : {Case{letter_media(), Look::continuous, "612 x 792 pts (letter)"},
                        Case{a4, Look::greenbar, "595.276 x 841.89 pts (A4)"},
                        Case{letter_media(), Look::plain, "612 x 792 pts (letter)"}}) {
    ASSERT_TRUE(draw("one\r\n", {c.media, c.look, "paper.txt"}));
    const std::string info = run("pdfinfo " + testing::quoted(pdf)).output;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       " + c.size), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           paper.txt\n"), std::string::npos) << info;
    EXPECT_EQ(testing::qpdf_check(pdf), "");
  }
}

TEST_F(PageDrawerTest, GlyphsInkTheirCellsAndBoxesJoin) {
  // Line 1: a full block in column 3. Lines 3 to 6: a box 10 columns wide.
  std::string stream = "  \xdb\r\n\r\n\xda" + std::string(8, '\xc4') + "\xbf\r\n";
  stream += "\xb3        \xb3\r\n\xb3        \xb3\r\n\xc0" + std::string(8, '\xc4') + "\xd9\r\n";
  ASSERT_TRUE(draw(stream, {edge_to_edge_letter(), Look::plain, ""}));
  const Picture p = picture();
  ASSERT_EQ(p.width, 1020);
  ASSERT_EQ(p.height, 1320);
  const auto dark = [&](int x, int y) { return p.at(x, y) < 128; };

  // The block fills its cell, and only its cell.
  for (int y = 1; y < 19; ++y) {
    for (int x = kLeft + 24 + 1; x < kLeft + 36 - 1; ++x) EXPECT_TRUE(dark(x, y)) << x << "," << y;
  }
  EXPECT_FALSE(dark(kLeft + 18, 10));
  EXPECT_FALSE(dark(kLeft + 42, 10));
  EXPECT_FALSE(dark(kLeft + 30, 30));

  // The top edge is one line through all ten cells: some dot in every column of dots is inked
  // within the cell row; the sides run unbroken from line 3 to line 6.
  const auto inked_column = [&](int x, int first_y, int last_y) {
    for (int y = first_y; y <= last_y; ++y) {
      if (dark(x, y)) return true;
    }
    return false;
  };
  const auto inked_row = [&](int y, int first_x, int last_x) {
    for (int x = first_x; x <= last_x; ++x) {
      if (dark(x, y)) return true;
    }
    return false;
  };
  for (int x = kLeft + 6; x < kLeft + 114; ++x) {
    EXPECT_TRUE(inked_column(x, 40, 59)) << "top edge broken at dot " << x;
  }
  for (int y = 50; y < 110; ++y) {
    EXPECT_TRUE(inked_row(y, kLeft, kLeft + 11)) << "left side broken at dot " << y;
    EXPECT_TRUE(inked_row(y, kLeft + 108, kLeft + 119)) << "right side broken at dot " << y;
  }
}

// Every character inside the margins, the form scaled evenly where it does not fit: a line of 80
// full blocks on the first and on the last line, found again in the picture.
TEST_F(PageDrawerTest, TheFormStaysInsideTheMarginsScaledEvenly) {
  const std::string blocks = std::string(80, '\xdb') + "\r\n";
  std::string stream = blocks + std::string(64, '\n') + "\r" + blocks;
  struct Case {
    Media media;
    double scale;  // of the form, as the picture shows it
  };
  for (const Case& c : {Case{letter_media(), 10.5 / 11},                      // too short
                        Case{{"a4", 595.276, 841.89, {}}, 7.768 / 8},         // too narrow
                        Case{{"tabloid", 792, 1224, {12, 12, 12, 12}}, 1.0},  // room to spare
                        Case{{"uneven", 612, 792, {36, 18, 54, 18}}, 10 / 11.0}}) {  // uneven
    SCOPED_TRACE(c.media.name);
    ASSERT_TRUE(draw(stream, {c.media, Look::plain, ""}));
    const Picture p = picture();
    int top = p.height, bottom = -1, left = p.width, right = -1;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (p.at(x, y) >= 128) continue;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    const double dots = 120.0 / 72;
    const Margins& m = c.media.margins;
    EXPECT_GE(left, m.left * dots - 1);
    EXPECT_LE(right, (c.media.width - m.right) * dots + 1);
    EXPECT_GE(top, m.top * dots - 1);
    EXPECT_LE(bottom, (c.media.height - m.bottom) * dots + 1);
    // 80 columns of 12 dots and 66 lines of 20, at one scale.
    EXPECT_NEAR(right - left + 1, 960 * c.scale, 3);
    EXPECT_NEAR(bottom - top + 1, 1320 * c.scale, 3);
  }
}

}  // namespace
}  // namespace clacker::paper
