// Pages joined into one growing document: the frozen bytes alone and with any tail are each a
// whole PDF, and a bad page changes nothing.
#include "paper/pdf/page_join.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "paper/pdf/page_drawer.hpp"
#include "pdf_tools.hpp"

namespace clacker::paper {
namespace {

class PageJoinTest : public ::testing::Test {
 protected:
  std::string page(const std::string& text) {
    return drawer.draw_single_page_pdf(render_pages(text + "\r\n").front(), {}).bytes;
  }
  // The text of a document of these bytes.
  std::string read(const std::string& bytes) {
    std::ofstream(pdf, std::ios::binary) << bytes;
    EXPECT_EQ(testing::qpdf_check(pdf), "");
    return testing::text_of(pdf);
  }

  PageDrawer drawer;
  PageJoin join{"paper.txt", "letter"};
  testing::ScratchDirectory scratch;
  std::filesystem::path pdf = scratch.path / "joined.pdf";
};

TEST_F(PageJoinTest, FrozenBytesAloneAndWithATailAreWholeDocuments) {
  EXPECT_EQ(join.tail(nullptr), "");
  const std::string current = page("being printed");
  EXPECT_EQ(read(join.tail(&current)), "being printed\n\n\f");

  // More pages than one group of the page tree holds, frozen in two sections.
  std::vector<std::string> first{page("first")};
  std::vector<std::string> more;
  for (int number = 2; number <= kPagesPerGroup + 2; ++number) {
    more.push_back(page("page " + std::to_string(number)));
  }
  std::string frozen = join.freeze(first);
  frozen += join.freeze(more);
  EXPECT_EQ(join.frozen_size(), frozen.size());
  EXPECT_EQ(join.frozen_pages(), kPagesPerGroup + 2);
  const std::string alone = read(frozen);
  EXPECT_EQ(testing::pages_of(pdf), kPagesPerGroup + 2);
  EXPECT_EQ(alone.substr(0, alone.find('\f')), "first\n\n");

  const std::string whole = read(frozen + join.tail(&current));
  EXPECT_EQ(testing::pages_of(pdf), kPagesPerGroup + 3);
  EXPECT_NE(whole.find("page " + std::to_string(kPagesPerGroup + 2) + "\n\n\fbeing printed\n"),
            std::string::npos)
      << whole;
  EXPECT_EQ(join.frozen_pages(), kPagesPerGroup + 2) << "a tail is not kept";
}

TEST_F(PageJoinTest, APageThatIsNoPdfChangesNothing) {
  const std::string frozen = join.freeze(std::vector<std::string>{page("first")});
  EXPECT_ANY_THROW(join.freeze(std::vector<std::string>{page("second"), "not a PDF"}));
  EXPECT_EQ(join.frozen_size(), frozen.size());
  const std::string current = page("second");
  EXPECT_EQ(read(frozen + join.tail(&current)), "first\n\n\fsecond\n\n\f");
}

// What a printing system sees of a page: no transparency group (which would make it rasterize
// the page, text and all), the paper named, and a viewer asked to print the page unscaled.
TEST_F(PageJoinTest, DocumentsHaveNoTransparencyGroupAndNameTheirPaper) {
  const std::string drawn = page("text stays text");
  ASSERT_NE(drawn.find("/Transparency"), std::string::npos) << "the drawing library adds one";
  const std::string current = page("current");
  std::string joined = join.freeze(std::vector<std::string>{drawn});
  joined += join.tail(&current);
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"joined", joined},
      {"alone", single_page_document(drawn, "Clacker page 1 (paper.txt)", "letter")}};
  for (const auto& [name, bytes] : documents) {
    SCOPED_TRACE(name);
    EXPECT_NE(read(bytes).find("text stays text"), std::string::npos);
    const std::string json = testing::run("qpdf --json " + testing::quoted(pdf)).output;
    EXPECT_EQ(json.find("/Group"), std::string::npos);
    EXPECT_EQ(json.find("/Transparency"), std::string::npos);
    EXPECT_NE(json.find("\"/PrintScaling\": \"/None\""), std::string::npos) << json;
    const std::string info = testing::run("pdfinfo -custom " + testing::quoted(pdf)).output;
    EXPECT_NE(info.find("Paper:           letter\n"), std::string::npos) << info;
  }
}

}  // namespace
}  // namespace clacker::paper
