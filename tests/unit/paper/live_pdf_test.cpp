// The live PDF beside a paper file that already holds pages when it starts.
#include "paper/pdf/live_pdf.hpp"

#include <gtest/gtest.h>

#include <string>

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
  LivePdf live(pdf.string(), {}, earlier, true);
  live.add("typed now\r\n");
  ASSERT_TRUE(live.finish());

  EXPECT_EQ(testing::qpdf_check(pdf), "");
  EXPECT_EQ(testing::pages_of(pdf), 4);
  EXPECT_EQ(testing::page_objects_in(pdf), 4) << "each page drawn into the file once";
  const std::string text = testing::text_of(pdf);
  for (const std::string line : {"earlier line 0\n", "earlier line 65\n\n\f", "earlier line 66\n",
                                 "earlier line 199\ntyped now\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
  }
}

}  // namespace
}  // namespace clacker::paper
