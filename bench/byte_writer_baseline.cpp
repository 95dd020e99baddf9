// The least a program can do to print one byte per write: read a file whole, then hand it to
// standard output one write per byte. It stands beside the typewriter's printer figures as the
// floor for that way of writing.
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  for (const char byte : bytes) {
    for (;;) {
      const ssize_t count = write(STDOUT_FILENO, &byte, 1);
      if (count == 1) break;
      if (count < 0 && errno == EINTR) continue;
      return 1;
    }
  }
  return 0;
}
