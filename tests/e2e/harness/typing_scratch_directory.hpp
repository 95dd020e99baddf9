// A directory of a test's own under the system's temporary directory, for files that the program
// writes or is given (a WAV recording, a regular file as the printer), removed with everything in
// it at the end of the test.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

class ScratchDirectory {
 public:
  ScratchDirectory();  // throws if it cannot be made
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace e2e
