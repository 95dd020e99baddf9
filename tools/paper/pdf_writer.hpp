// The live PDF on disk, at a cost per version that does not grow with the paper: a page that has
// come out whole is drawn once and appended for good; the page being printed on is drawn at every
// version and its bytes replace the previous version's, after the finished pages (see
// page_join.hpp for the file's shape).
//
// The first version is written beside the path and renamed over it, so that an older PDF there
// is replaced whole. Later versions are written in place into that file, with room reserved
// first, so that a full disk fails before a byte changes and the last version stays whole; the
// finished pages' bytes are never written again. When the path no longer names the file (it was
// removed or replaced), the next version starts a new file there from the pages on disk.
#pragma once

#include <sys/types.h>
#include <string>

#include "paper/page_drawer.hpp"
#include "paper/page_join.hpp"

namespace clacker::paper {

class PdfWriter {
 public:
  // Finds the fonts. When none fits, ready() is false and failure() says why.
  PdfWriter(std::string path, PdfOptions options);
  ~PdfWriter();  // removes a first version not yet renamed into place
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  bool ready() const { return drawer_.ready(); }
  const std::string& failure() const { return drawer_.failure(); }

  // Draws a page that has come out whole; it reaches the disk with the next write. Empty on
  // success, else what failed (the page is then missing from the PDF).
  std::string add_finished(const Page& page);

  // Writes the finished pages not yet on disk and current (null: none) as the last page, and
  // puts the version in place. Empty on success, else what failed, naming the path.
  std::string publish(const Page* current);

  // Writes the finished pages drawn so far into the first version, before it is in place, so
  // that a long paper at start is not held in memory as drawn pages. Empty on success.
  std::string write_finished();

 private:
  std::string write(const std::string& tail);
  std::string write_at_end(int fd, const std::string& tail);
  int open_named() const;
  std::string start_file();
  std::string failed(int error) const;

  std::string path_;
  PdfOptions options_;
  PageDrawer drawer_;
  PageJoin join_;
  std::string unwritten_;  // the frozen bytes not yet on disk
  int fd_ = -1;
  std::string aside_;  // the first version's name while it is not yet in place
  off_t on_disk_ = 0;  // the frozen bytes in the file; the tail follows them
  dev_t device_ = 0;   // the file's identity, to see that the path still names it
  ino_t inode_ = 0;
};

// The name template (for mkstemp) of the file that a first version is written into before it is
// renamed over path: ".NAME.XXXXXX" beside it. Only a process that ends before the rename leaves
// one behind.
std::string aside_template(const std::string& path);

}  // namespace clacker::paper
