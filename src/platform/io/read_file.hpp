// The one read loop: the whole of a small file, for the files in /proc and the tools' own indexes.
#pragma once

#include <string>

namespace clacker::platform {

// Everything left to read from fd, retrying EINTR; stops at the end or at the first error.
std::string read_all(int fd);

// The whole of a small file such as those in /proc, or empty when it cannot be read.
std::string read_small_file(const std::string& path);

}  // namespace clacker::platform
