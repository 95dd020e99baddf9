// What the PDF tests share: Debian's PDF tools run on a file, and a scratch directory.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace clacker::paper::testing {

// Standard output of a shell command, and its exit status.
struct Ran {
  std::string output;
  int status = -1;
};
inline Ran run(const std::string& command) {
  Ran result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// qpdf's verdict on the file: empty when it finds nothing wrong, else what it says.
inline std::string qpdf_check(const std::filesystem::path& pdf) {
  const Ran checked = run("qpdf --check " + quoted(pdf) + " 2>&1");
  return checked.status == 0 ? std::string() : checked.output;
}

// The text of every page, in reading order (no -layout), pages ending in a form feed.
inline std::string text_of(const std::filesystem::path& pdf) {
  return run("pdftotext " + quoted(pdf) + " - 2>&1").output;
}

inline int pages_of(const std::filesystem::path& pdf) {
  const std::string info = run("pdfinfo " + quoted(pdf) + " 2>&1").output;
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// How many page objects the file holds: a page written twice shows here, even where the cross
// references hide the older copy.
inline int page_objects_in(const std::filesystem::path& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int count = 0;
  for (std::size_t at = bytes.find("/Type /Page "); at != std::string::npos;
       at = bytes.find("/Type /Page ", at + 1)) {
    ++count;
  }
  return count;
}

struct ScratchDirectory {
  ScratchDirectory() {
    char pattern[] = "/tmp/paper-pdf-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::filesystem::path path;
};

}  // namespace clacker::paper::testing
