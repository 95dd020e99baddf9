// Terminal input bytes through the real reading path: written into a pipe that stands for the
// terminal, read by TerminalKeyInput with its bounded type-ahead, taken as the keyboard takes them.
//
// Input: byte 0, bits 0-5: bytes per write (0: all at once); bit 6: the locale's character set
// is ISO-8859-1 rather than UTF-8; bit 7: discard the type-ahead after every other write, as the
// typing loop and the break do. The rest is what the terminal sends, at most kMaxTyped bytes.
//
// Checked: while the terminal is there every answer is a key or a refusal, never more of them
// than bytes were written; a long paste stays in the pipe beyond what the buffer has room for;
// once the terminal hangs up, taking keys ends in "no more input" after the keys read before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "checks.hpp"
#include "platform/keys/key_sequence_decoder.hpp"
#include "platform/keys/terminal_input.hpp"
#include "platform/terminal/terminal_capabilities.hpp"

namespace clacker::fuzz {
namespace {

constexpr std::size_t kMaxTyped = 32 * 1024;  // within a pipe's capacity, far beyond the buffer
// What one look at the terminal may read while nothing is taken: the type-ahead bound.
constexpr int kMaxReadAhead = 4096;

const std::vector<platform::KeyBinding>& xterm_bindings() {
  static const std::vector<platform::KeyBinding> loaded = [] {
    require(platform::load_terminfo_entry("xterm-256color"), "terminfo knows xterm");
    return platform::key_bindings_from_terminfo();
  }();
  return loaded;
}

int unread(int fd) {
  int bytes = 0;
  require(::ioctl(fd, FIONREAD, &bytes) == 0, "the pipe tells what it holds");
  return bytes;
}

void run(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::size_t typed_size = std::min(size - 1, kMaxTyped);
  const std::span<const std::uint8_t> typed(data + 1, typed_size);
  const std::size_t chunk = (data[0] & 0x3Fu) == 0 ? typed.size() : (data[0] & 0x3Fu);
  const bool latin1 = (data[0] & 0x40u) != 0;
  const bool discards = (data[0] & 0x80u) != 0;

  int fds[2] = {-1, -1};
  require(::pipe2(fds, O_CLOEXEC) == 0, "a pipe for the terminal");
  platform::TerminalKeyInput input(
      fds[0],
      platform::KeySequenceDecoder(xterm_bindings(), 0x7F, latin1 ? "ISO-8859-1" : "UTF-8"));

  std::size_t written = 0;
  std::size_t answers = 0;  // keys and refusals since the last discard
  std::size_t written_since_discard = 0;
  int writes = 0;
  for (std::size_t at = 0; at < typed.size(); at += chunk) {
    const std::size_t count = std::min(chunk, typed.size() - at);
    require(::write(fds[1], typed.data() + at, count) == static_cast<ssize_t>(count),
            "the pipe takes the bytes");
    written += count;
    written_since_discard += count;

    const int before = unread(fds[0]);
    input.key_waiting();
    input.key_waiting();
    require(before - unread(fds[0]) <= kMaxReadAhead,
            "a paste is read only as far as the type-ahead buffer has room");

    if (discards && ++writes % 2 == 0) {
      input.flush_keys();
      answers = 0;
      written_since_discard = 0;
      continue;
    }
    while (input.key_waiting()) {
      const console::TakenKey taken = input.take_key();
      require(taken.outcome == console::InputOutcome::key ||
                  taken.outcome == console::InputOutcome::refused,
              "the terminal gives keys and refusals while it is there");
      require(++answers <= written_since_discard, "no more answers than bytes came");
    }
  }

  ::close(fds[1]);
  std::size_t after_hang_up = 0;
  for (;;) {
    const console::TakenKey taken = input.take_key();
    if (taken.outcome == console::InputOutcome::no_more_input) break;
    require(taken.outcome != console::InputOutcome::redraw_wanted, "no redraw without a request");
    require(++after_hang_up <= written + 1, "the keys read before the hang-up run out");
  }
  require(input.take_key().outcome == console::InputOutcome::no_more_input,
          "no more input stays so");
  ::close(fds[0]);
}

}  // namespace
}  // namespace clacker::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  clacker::fuzz::run(data, size);
  return 0;
}
