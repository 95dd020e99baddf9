// Joins one-page PDFs (as the page drawer makes them) into one document that grows by incremental
// updates (ISO 32000-1, 7.5.6): the finished pages are frozen, each written once and never again,
// and after them comes the tail, the page being printed on, whose bytes are replaced by every
// version. Every section ends in its own cross-reference section and trailer that point back to
// the frozen one before, so that the frozen bytes alone, and the frozen bytes with any tail, are
// each a whole PDF. The page tree has two levels (groups of kPagesPerGroup pages), so that a
// version rewrites a bounded number of bytes however long the paper is.
//
// Pure: bytes in, bytes out. The objects of each page are read with qpdf and renumbered into the
// document's numbering; their stream data are copied as they are, still compressed. A page keeps
// no transparency group, so that a printing system keeps its text as text. The document names
// its paper (the document information's /Paper) and asks a viewer to print it unscaled.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace clacker::paper {

inline constexpr int kPagesPerGroup = 64;

class PageJoin {
 public:
  // paper: the name of the paper the pages are drawn on.
  PageJoin(std::string title, std::string paper);

  // The bytes that follow the frozen ones to add these pages, finished, after the frozen pages;
  // from now on they are frozen too. Throws std::exception (qpdf's) on a page that is no PDF,
  // and then nothing changes.
  std::string freeze(std::span<const std::string> page_pdfs);

  // The bytes that follow the frozen ones to make the whole document with current (a one-page
  // PDF) as its last page; empty when current is null (the frozen pages alone are the document).
  // Changes nothing. Throws as freeze() does.
  std::string tail(const std::string* current) const;

  std::uint64_t frozen_size() const { return frozen_size_; }
  int frozen_pages() const { return static_cast<int>(page_numbers_.size()); }

 private:
  struct Section;
  std::string write(Section& section, std::span<const std::string> page_pdfs,
                    std::vector<int>& added) const;
  std::string finish(Section& section, std::span<const int> added) const;

  std::string title_;
  std::string paper_;
  std::uint64_t frozen_size_ = 0;
  std::uint64_t frozen_xref_ = 0;  // where the last frozen cross-reference section starts
  int next_number_ = 0;            // the first object number not in a frozen section
  std::vector<int> page_numbers_;  // the frozen pages' objects, in order
  std::vector<int> group_numbers_;
};

// A document of this one page alone, as its job sends it: the page's objects as the joined
// document holds them. Throws as freeze() does.
std::string single_page_document(const std::string& page_pdf, std::string title, std::string paper);

}  // namespace clacker::paper
