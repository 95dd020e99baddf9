// Draws one page of the page model as a one-page PDF: the form of 66 lines at 6 lines per inch
// inside the sheet's margins (media.hpp), on plain or continuous-form paper, with the glyphs kept
// as text (searchable, copyable, in reading order: the blanks between
// printed places are drawn as space glyphs). The font is a monospace one that fontconfig finds
// with every code page 437 glyph; block and box-drawing glyphs are scaled to fill their cells, so
// that they join into lines and areas.
//
// The drawing is raw material for the page join (page_join.hpp), which makes every document a
// person gets of it, the live PDF and each page's job alike; a job's page is the PDF's page, so
// it prints as the PDF shows it.
#pragma once

#include <memory>
#include <string>

#include "paper/model/page_model.hpp"
#include "paper/pdf/media.hpp"

namespace clacker::paper {

enum class Look { plain, continuous, greenbar };

struct PdfOptions {
  Media media = letter_media();
  Look look = Look::continuous;
  std::string title;
};

// A drawn page: the bytes of a whole one-page PDF, or, when empty, failure says why.
struct PagePdf {
  std::string bytes;
  std::string failure;
};

// Holds the fonts, found once. Not shared between threads: each thread that draws has its own.
class PageDrawer {
 public:
  // Finds the fonts. When none fits, ready() is false and failure() says why.
  PageDrawer();
  ~PageDrawer();
  PageDrawer(const PageDrawer&) = delete;
  PageDrawer& operator=(const PageDrawer&) = delete;

  bool ready() const;
  const std::string& failure() const { return failure_; }

  PagePdf draw_single_page_pdf(const Page& page, const PdfOptions& options);

 private:
  struct Fonts;
  std::unique_ptr<Fonts> fonts_;
  std::string failure_;
};

// The same, finding the fonts for this one page (for a caller that draws a page now and then).
PagePdf draw_single_page_pdf(const Page& page, const PdfOptions& options);

}  // namespace clacker::paper
