// The live PDF on disk, at a cost per version that does not grow with the paper: a page that has
// come out whole is drawn once and appended for good; the page being printed on is drawn at every
// version and its bytes replace the previous version's, after the finished pages (see
// page_join.hpp for the file's shape).
//
// Two copies of the document are kept beside the path, hidden, and each version goes into the
// one that is not on show: its tail is rewritten in place after the finished pages (it lacks at
// most the pages finished since the version before), and the copy is then linked under a
// temporary name and renamed over the path. So a reader that opens the path gets one version,
// whole, and a full disk leaves the version on show as it was. A finished page's bytes are
// written once into each copy and sit at the same place in both. The copies are named with
// temporary_pattern_beside (leftovers.hpp), the link as a copy's name and "+", so that a start
// after a run that was killed removes them.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>

#include "paper/pdf/page_drawer.hpp"
#include "paper/pdf/page_join.hpp"

namespace clacker::paper {

class PdfWriter {
 public:
  // Finds the fonts. When none fits, ready() is false and failure() says why.
  PdfWriter(std::string path, PdfOptions options);
  ~PdfWriter();  // removes the hidden copies; the path keeps the last version
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  bool ready() const { return drawer_.ready(); }
  const std::string& failure() const { return drawer_.failure(); }

  // Draws a page that has come out whole; it reaches the disk with the next write. Throws
  // std::runtime_error, naming the path, when it cannot be drawn (no font, cairo or qpdf failed)
  // and std::bad_alloc when memory runs out: the drawing cannot go on.
  void add_finished(const Page& page);

  // Writes the finished pages not yet on disk and current (null: none) as the last page, and
  // puts the version in place. Empty on success, else what failed to be written, naming the
  // path (a later version may succeed). Throws as add_finished() does when current cannot be
  // drawn.
  std::string publish(const Page* current);

  // Writes the finished pages drawn so far into both copies without publishing a version, so
  // that a long paper at start is not held in memory as drawn pages. Empty on success.
  std::string write_finished();

 private:
  struct Copy {
    int fd = -1;
    std::string name;
    off_t frozen = 0;  // the frozen bytes it holds; its tail follows them
  };
  std::string write_copy(Copy& copy, const std::string& tail);
  std::string show(const Copy& copy);
  void trim_backlog();
  std::string failed(int error) const;
  std::string drawn(const Page& page);
  template <typename Join>
  std::string joined(const Page& page, Join join);

  std::string path_;
  PdfOptions options_;
  PageDrawer drawer_;
  PageJoin join_;
  std::array<Copy, 2> copies_;
  std::size_t next_ = 0;  // the copy that the next version goes into
  // The frozen bytes from backlog_at_ on: what one copy or the other still lacks.
  std::string backlog_;
  off_t backlog_at_ = 0;
};

}  // namespace clacker::paper
