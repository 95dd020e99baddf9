// The PDF as Debian's own tools read it: text, pages, page size, pixels and structure.
#include "paper/pdf_writer.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace clacker::paper {
namespace {

namespace fs = std::filesystem;

// Standard output of a shell command, and its exit status.
struct Ran {
  std::string output;
  int status = -1;
};
Ran run(const std::string& command) {
  Ran result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A grey picture from pdftoppm: 0 is black, 255 white.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class PdfWriterTest : public ::testing::Test {
 protected:
  PdfWriterTest() {
    char pattern[] = "/tmp/paper-pdf-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory = pattern;
    pdf = directory / "paper.pdf";
  }
  ~PdfWriterTest() override { fs::remove_all(directory); }

  std::string publish(std::string_view stream, PdfOptions options = {}) {
    return writer.publish(render_pages(stream), options, pdf.string());
  }

  // Page 1 at 120 dots per inch: a pica column is 12 dots wide, a line 20 high.
  Picture picture() {
    const fs::path stem = directory / "picture";
    run("pdftoppm -r 120 -gray -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + stem.string() +
        "'");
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

  PdfWriter writer;
  fs::path directory;
  fs::path pdf;
};

constexpr int kLeft = 30;  // the margin on letter paper at 120 dots per inch: a quarter inch

TEST_F(PdfWriterTest, FindsAFontWithEveryGlyph) {
  EXPECT_TRUE(writer.ready()) << writer.failure();
}

TEST_F(PdfWriterTest, TextComesBackAsTyped) {
  ASSERT_EQ(publish("Dear Sir,\r\ncaf\x82 \x9c"
                    "5 \x1b"
                    "Ebold\x1b"
                    "F \xc9\xcd\xbb\r\n\r\nend\r\n"),
            "");
  const Ran text = run("pdftotext -layout '" + pdf.string() + "' -");
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.output.substr(0, text.output.find('\f')), "Dear Sir,\ncafé £5 bold ╔═╗\n\nend\n");
  EXPECT_EQ(run("qpdf --check '" + pdf.string() + "' >/dev/null").status, 0);
}

TEST_F(PdfWriterTest, PagesAndTheirSize) {
  struct Case {
    PaperSize paper;
    Look look;
    std::string size;
  };
  for (const Case& c : {Case{PaperSize::letter, Look::continuous, "612 x 792 pts (letter)"},
                        Case{PaperSize::a4, Look::greenbar, "595.276 x 841.89 pts (A4)"},
                        Case{PaperSize::letter, Look::plain, "612 x 792 pts (letter)"}}) {
    ASSERT_EQ(publish("one\fthree\r\n\f\fthe fourth", {c.paper, c.look, "paper.txt"}), "");
    const std::string info = run("pdfinfo '" + pdf.string() + "'").output;
    EXPECT_NE(info.find("Pages:           4\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       " + c.size), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           paper.txt\n"), std::string::npos) << info;
    EXPECT_EQ(run("qpdf --check '" + pdf.string() + "' >/dev/null").status, 0);
  }
}

TEST_F(PdfWriterTest, GlyphsInkTheirCellsAndBoxesJoin) {
  // Line 1: a full block in column 3. Lines 3 to 6: a box 10 columns wide.
  std::string stream = "  \xdb\r\n\r\n\xda" + std::string(8, '\xc4') + "\xbf\r\n";
  stream += "\xb3        \xb3\r\n\xb3        \xb3\r\n\xc0" + std::string(8, '\xc4') + "\xd9\r\n";
  ASSERT_EQ(publish(stream, {PaperSize::letter, Look::plain, ""}), "");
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

TEST_F(PdfWriterTest, AFailedWriteLeavesTheLastVersion) {
  ASSERT_EQ(publish("first\r\n"), "");

  // A full disk, as far as this process can tell: writes past a few hundred bytes fail.
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 512;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string full = publish("second\r\n");
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous_handler);
  EXPECT_NE(full.find("paper.pdf: File too large"), std::string::npos) << full;
  EXPECT_NE(run("pdftotext '" + pdf.string() + "' -").output.find("first"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1)
      << "nothing left beside the PDF";

  fs::remove_all(directory);
  const std::string gone = publish("third\r\n");
  EXPECT_NE(gone.find("paper.pdf: No such file or directory"), std::string::npos) << gone;
}

}  // namespace
}  // namespace clacker::paper
