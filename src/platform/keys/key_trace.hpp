// A trace of the key input for a bug report (CLACKER_KEYTRACE=FILE): for every read of the
// terminal, one line with its bytes and what they were taken as (keys, refusals, reports, the
// paste markers, strings), and one for what an unfinished sequence became once its time ran out.
// The file is appended to, and only a regular file is written. Without a trace nothing of this
// runs: the decoder notes nothing and the key input writes nothing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/keys/key_sequence_decoder.hpp"

namespace clacker::platform {

// `read "\e[A": key E0/48` and the like: bytes as C escapes (\e for ESC), keys as the PC's
// character and scan code in hexadecimal, "waits for more" where nothing came of them yet.
std::string key_trace_line(std::string_view read_bytes, std::span<const DecoderNote> notes);
// `after 50 ms: key 1B/01`: what settled once no byte had come for that long.
std::string key_trace_settled_line(int quiet_ms, std::span<const DecoderNote> notes);

class KeyTrace {
 public:
  KeyTrace() = default;
  ~KeyTrace();
  KeyTrace(const KeyTrace&) = delete;
  KeyTrace& operator=(const KeyTrace&) = delete;

  // Opens path for appending, made if missing (mode 0600: it holds all that is typed), and writes
  // a first line that names the terminal type. Why it cannot be, or nullopt.
  std::optional<std::string> open(const char* path);
  bool on() const { return fd_ >= 0; }

  void read(std::string_view bytes, std::span<const DecoderNote> notes) const;
  void settled(int quiet_ms, std::span<const DecoderNote> notes) const;
  // Any other event, as one line ("end of input", ...).
  void write_line(const std::string& line) const;

 private:
  int fd_ = -1;
};

}  // namespace clacker::platform
