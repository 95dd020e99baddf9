// The files that clacker-paper makes besides the paper file: the PDF and the path file. Nothing
// it did not make is replaced or removed, as cp and tee keep to: the PDF goes only where a
// regular file (an earlier PDF) or nothing is, and the path file only where nothing is; the end
// removes the path file only while it is still the one this run made. The paper file has rules
// of its own (paper_file.hpp).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace clacker::paper {

// Why --pdf PATH cannot be written: PATH exists and is not a regular file (a directory, a
// device, a FIFO, a socket, a symbolic link). nullopt when it can.
std::optional<std::string> pdf_path_refusal(const std::string& path);
// Why --path-file PATH cannot be made: something exists at PATH. nullopt when nothing does.
std::optional<std::string> path_file_refusal(const std::string& path);

// The path file: written aside, then linked under its name, which never replaces anything, so
// that a reader sees it whole or not at all.
class PathFile {
 public:
  explicit PathFile(std::string path) : path_(std::move(path)) {}
  ~PathFile() { remove(); }
  PathFile(const PathFile&) = delete;
  PathFile& operator=(const PathFile&) = delete;

  // 0, or the errno of the step that failed (EEXIST when the name was taken meanwhile).
  int publish(std::string_view text);
  // Removes the file, if this run made it and it is still there under its name.
  void remove();

 private:
  std::string path_;
  bool published_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace clacker::paper
