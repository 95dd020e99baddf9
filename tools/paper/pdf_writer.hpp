// Draws pages of the page model as a PDF: continuous-form paper at 6 lines per inch with the
// glyphs kept as text (searchable, copyable). The font is a monospace one that fontconfig finds
// with every code page 437 glyph; block and box-drawing glyphs are scaled to fill their cells,
// so that they join into lines and areas.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "paper/page_model.hpp"

namespace clacker::paper {

enum class PaperSize { letter, a4 };
enum class Look { plain, continuous, greenbar };

struct PdfOptions {
  PaperSize paper = PaperSize::letter;
  Look look = Look::continuous;
  std::string title;
};

class PdfWriter {
 public:
  // Finds the fonts. When none fits, ready() is false and failure() says why.
  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  bool ready() const;
  const std::string& failure() const { return failure_; }

  // Writes the whole document to path atomically: into a new file beside it, then renamed over
  // it, so that a reader sees the old version or the new one, whole. Empty on success, else what
  // failed; path is then left as it was.
  std::string publish(std::span<const Page> pages, const PdfOptions& options,
                      const std::string& path);

 private:
  struct Fonts;
  std::unique_ptr<Fonts> fonts_;
  std::string failure_;
};

}  // namespace clacker::paper
