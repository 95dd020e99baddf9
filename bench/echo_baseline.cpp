// The least a program can do to echo a key: raw mode, read one byte, write it back. It stands
// beside the typewriter in the benchmarks as the floor for latency, output bytes, start-up time
// and memory. Once in raw mode it writes one '>' (its first frame); Ctrl+D ends it and gives
// the terminal its modes back.
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char kReadyMark = '>';
constexpr char kEnd = 0x04;  // Ctrl+D

bool write_byte(char byte) {
  for (;;) {
    const ssize_t count = write(STDOUT_FILENO, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

int main() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 1;
  int status = write_byte(kReadyMark) ? 0 : 1;
  while (status == 0) {
    char byte = 0;
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || byte == kEnd) break;
    if (!write_byte(byte)) status = 1;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return status;
}
