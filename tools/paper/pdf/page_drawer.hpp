// Draws one page of the page model as a one-page PDF: continuous-form paper at 6 lines per inch
// with the glyphs kept as text (searchable, copyable, in reading order: the blanks between
// printed places are drawn as space glyphs). The font is a monospace one that fontconfig finds
// with every code page 437 glyph; block and box-drawing glyphs are scaled to fill their cells, so
// that they join into lines and areas.
//
// Every page of the live PDF is such a document, joined to the others; a page sent to a printer
// on its own is the same bytes, so it prints exactly as the PDF shows it.
#pragma once

#include <memory>
#include <string>

#include "paper/model/page_model.hpp"

namespace clacker::paper {

enum class PaperSize { letter, a4 };
enum class Look { plain, continuous, greenbar };

struct PdfOptions {
  PaperSize paper = PaperSize::letter;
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
