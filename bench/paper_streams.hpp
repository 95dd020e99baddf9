// What the paper benchmarks print and where they keep it: pages full of 80-column lines, as the
// typewriter sends them, and a scratch directory removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "paper/model/page_model.hpp"

namespace bench {

// The last line ends with its line feed when last_fed (the page is then complete), else with
// its carriage return alone, so that the paper stays on the last page.
inline std::string full_pages(int pages, bool last_fed) {
  std::string stream;
  const int lines = pages * clacker::paper::kLinesPerPage;
  for (int line = 0; line < lines; ++line) {
    stream += std::string(80, static_cast<char>('A' + line % 26)) +
              (last_fed || line + 1 < lines ? "\r\n" : "\r");
  }
  return stream;
}

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/paper-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::filesystem::path path;
};

}  // namespace bench
