// The live PDF beside a paper file that already holds pages when it starts, and its end: what
// is drawn is not drawn again, and an end that gives up leaves a whole PDF of what was drawn.
#include "paper/pdf/live_pdf.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "pdf_tools.hpp"

namespace clacker::paper {
namespace {

TEST(LivePdf, APaperThatExistsAtStartIsDrawnWholeAndOnce) {
  testing::ScratchDirectory scratch;
  const std::filesystem::path pdf = scratch.path / "paper.pdf";
  std::string earlier;
  for (int line = 0; line < 3 * kLinesPerPage + 2; ++line) {
    earlier += "earlier line " + std::to_string(line) + "\r\n";
  }
  LivePdf live(pdf.string(), {}, PaperSoFar::of(earlier), true);
  live.add("typed now\r\n");
  EXPECT_EQ(live.finish(), "");
  ASSERT_FALSE(live.behind());

  EXPECT_EQ(testing::qpdf_check(pdf), "");
  EXPECT_EQ(testing::pages_of(pdf), 4);
  EXPECT_EQ(testing::page_objects_in(pdf), 4) << "each page drawn into the file once";
  const std::string text = testing::text_of(pdf);
  for (const std::string line : {"earlier line 0\n", "earlier line 65\n\n\f", "earlier line 66\n",
                                 "earlier line 199\ntyped now\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
  }
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the hidden copies beside the PDF hold so far.
std::uintmax_t hidden_bytes(const std::filesystem::path& directory) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with(".")) bytes += entry.file_size();
  }
  return bytes;
}

// The inode of the version on show: each version is a file of its own put in place.
ino_t version_of(const std::filesystem::path& pdf) {
  struct stat found {};
  return stat(pdf.c_str(), &found) == 0 ? found.st_ino : 0;
}

TEST(LivePdf, TheEndDrawsNothingThatIsShownAlready) {
  testing::ScratchDirectory scratch;
  const std::filesystem::path pdf = scratch.path / "paper.pdf";
  LivePdf live(pdf.string(), {}, {}, true);
  live.add("the only line\r\n");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testing::text_of(pdf).find("the only line") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the line never showed";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const ino_t shown = version_of(pdf);
  EXPECT_EQ(live.finish(), "");
  EXPECT_EQ(version_of(pdf), shown) << "no version made again at the end";
}

// Given up while the earlier paper is drawn: the PDF shows the pages drawn so far, whole, or,
// with none drawn yet, stays as it was.
TEST(LivePdf, AnEndThatGivesUpLeavesAWholePdfOfThePagesDrawn) {
  testing::ScratchDirectory scratch;
  const std::filesystem::path pdf = scratch.path / "paper.pdf";
  std::string earlier;
  for (int line = 0; line < 400 * kLinesPerPage; ++line) {
    earlier += "earlier line " + std::to_string(line) + "\r\n";
  }
  const std::string before = "what was there before";
  std::ofstream(pdf) << before;
  {
    LivePdf live(pdf.string(), {}, PaperSoFar::of(earlier), true);
    live.give_up();
    EXPECT_EQ(live.finish(), pdf.string() +
                                 ": the end came before its first page was drawn; it is left as "
                                 "it was (the PDF is behind the paper file)");
    EXPECT_TRUE(live.behind());
    EXPECT_EQ(read_whole(pdf), before);
  }

  LivePdf live(pdf.string(), {}, PaperSoFar::of(earlier), true);
  live.add("typed now\r\n");
  // Some pages drawn: their bytes are on disk in the hidden copies.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (hidden_bytes(scratch.path) < 100000) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no page was drawn";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  live.give_up();
  const std::string told = live.finish();
  EXPECT_TRUE(live.behind());
  EXPECT_EQ(testing::qpdf_check(pdf), "");
  const int pages = testing::pages_of(pdf);
  EXPECT_GT(pages, 0);
  EXPECT_LT(pages, 400) << "given up before the end of the earlier paper";
  EXPECT_EQ(testing::page_objects_in(pdf), pages);
  EXPECT_EQ(told, pdf.string() + ": the end came while page " + std::to_string(pages + 1) +
                      " was drawn; the PDF shows the paper up to there (the PDF is behind the "
                      "paper file)");
  EXPECT_NE(testing::text_of(pdf).find("earlier line 0\n"), std::string::npos);
  EXPECT_EQ(testing::text_of(pdf).find("typed now"), std::string::npos);
}

}  // namespace
}  // namespace clacker::paper
