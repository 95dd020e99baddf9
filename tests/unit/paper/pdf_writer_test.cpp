// The live PDF on disk as the paper grows: every version whole, finished pages written once,
// failures that leave the last version.
#include "paper/pdf/pdf_writer.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "pdf_tools.hpp"

namespace clacker::paper {
namespace {

namespace fs = std::filesystem;

std::string numbered_line(int number) {
  char line[32];
  std::snprintf(line, sizeof line, "line %03d", number);
  return line;
}

// The lines of the text, without the blank ones and the page ends.
std::string lines_of(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    line.erase(0, line.find_first_not_of('\f'));
    if (!line.empty()) kept += line + "\n";
  }
  return kept;
}

class PdfWriterTest : public ::testing::Test {
 protected:
  // Prints the bytes and writes a version, as the live PDF does at a line end.
  std::string print(std::string_view bytes) {
    printer.feed(bytes);
    try {
      for (const Page& page : printer.take_finished()) writer.add_finished(page);
    } catch (const std::exception& failure) {
      return failure.what();
    }
    const std::span<const Page> pages = printer.pages();
    return writer.publish(pages.empty() ? nullptr : &pages.back());
  }
  int pages_printed() const {
    return printer.pages_taken() + static_cast<int>(printer.pages().size());
  }

  testing::ScratchDirectory scratch;
  fs::path pdf = scratch.path / "paper.pdf";
  std::optional<PdfWriter> live{std::in_place, pdf.string(),
                                PdfOptions{letter_media(), Look::continuous, "paper.txt"}};
  PdfWriter& writer = *live;
  PagePrinter printer;
};

TEST_F(PdfWriterTest, EveryVersionIsAWholePdfOfEveryPage) {
  // Three pages: a form feed ends the second early, and the third is begun by a line feed alone.
  std::string typed;
  for (int number = 1; number <= 140; ++number) {
    const std::string line = numbered_line(number) + (number == 100 ? "\r\n\f" : "\r\n");
    ASSERT_EQ(print(line), "") << "at line " << number;
    typed += numbered_line(number) + "\n";
    ASSERT_EQ(testing::qpdf_check(pdf), "") << "at line " << number;
    ASSERT_EQ(testing::pages_of(pdf), pages_printed()) << "at line " << number;
  }
  EXPECT_EQ(pages_printed(), 3);
  EXPECT_EQ(lines_of(testing::text_of(pdf)), typed);
  EXPECT_EQ(testing::page_objects_in(pdf), 3)
      << "each page once, however many versions were written";
  const std::string info = testing::run("pdfinfo " + testing::quoted(pdf)).output;
  EXPECT_NE(info.find("Title:           paper.txt\n"), std::string::npos) << info;
}

TEST_F(PdfWriterTest, AVersionWithNothingNewLeavesTheFinishedPages) {
  ASSERT_EQ(print("first\r\n\f"), "");  // page 1 finished, page 2 not begun
  EXPECT_EQ(testing::pages_of(pdf), 1);
  ASSERT_EQ(print("second\r\n"), "");
  EXPECT_EQ(testing::pages_of(pdf), 2);
  EXPECT_EQ(lines_of(testing::text_of(pdf)), "first\nsecond\n");
  EXPECT_EQ(testing::qpdf_check(pdf), "");
}

TEST_F(PdfWriterTest, AFailedWriteLeavesTheLastVersion) {
  ASSERT_EQ(print("first\r\n"), "");

  // A full disk, as far as this process can tell: writes past a few hundred bytes fail.
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 512;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string full = print("second\r\n");
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous_handler);
  EXPECT_NE(full.find("paper.pdf: File too large"), std::string::npos) << full;
  EXPECT_EQ(lines_of(testing::text_of(pdf)), "first\n");
  EXPECT_EQ(testing::qpdf_check(pdf), "");

  // Once there is room again, the next version has everything.
  ASSERT_EQ(print("third\r\n"), "");
  EXPECT_EQ(lines_of(testing::text_of(pdf)), "first\nsecond\nthird\n");

  fs::remove_all(scratch.path);
  const std::string gone = print("fourth\r\n");
  EXPECT_NE(gone.find("paper.pdf: No such file or directory"), std::string::npos) << gone;
}

TEST_F(PdfWriterTest, ARemovedOrReplacedPdfComesBackWhole) {
  std::string typed;
  for (int number = 1; number <= 70; ++number) {
    ASSERT_EQ(print(numbered_line(number) + "\r\n"), "");
    typed += numbered_line(number) + "\n";
  }
  for (const bool replaced : {false, true}) {
    fs::remove(pdf);
    if (replaced) std::ofstream(pdf) << "not a PDF";
    ASSERT_EQ(print("again\r\n"), "");
    typed += "again\n";
    EXPECT_EQ(testing::qpdf_check(pdf), "");
    EXPECT_EQ(lines_of(testing::text_of(pdf)), typed);
  }
}

// While it runs, the copies it writes into are hidden beside the PDF; at the end only the PDF
// is left, whole, even after versions that failed.
TEST_F(PdfWriterTest, OnlyThePdfIsLeftAtTheEnd) {
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  for (int number = 1; number <= 70; ++number) ASSERT_EQ(print(numbered_line(number) + "\r\n"), "");
  fs::remove(pdf);
  fs::create_directory(pdf);  // in the way: versions fail
  EXPECT_NE(print("lost for now\r\n"), "");
  fs::remove(pdf);
  ASSERT_EQ(print("back\r\n"), "");
  for (const std::string& name : files()) {
    EXPECT_TRUE(name == "paper.pdf" ||
                (name.starts_with(".paper.pdf.clacker-paper-") && !name.ends_with("+")))
        << name;
  }
  live.reset();
  EXPECT_EQ(files(), std::vector<std::string>{"paper.pdf"});
  EXPECT_EQ(testing::qpdf_check(pdf), "");
  EXPECT_EQ(testing::pages_of(pdf), 2);
  EXPECT_TRUE(lines_of(testing::text_of(pdf)).ends_with("line 070\nlost for now\nback\n"));
}

}  // namespace
}  // namespace clacker::paper
