/*
 * Turns what the terminal sent and what the decoder made of it into printable lines, and appends
 * them to a trace file. The two line builders only make text and share one escaper and one
 * describer of notes, so they work without a file. KeyTrace owns the descriptor: open() stores it
 * once the file has passed its checks, the members that write all go through write_line(), which
 * does nothing while it is negative, and the destructor closes it.
 */
#include "platform/keys/key_trace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/io/write_all.hpp"

namespace clacker::platform {
namespace {

std::string hex_byte(unsigned value) {
  char text[3];
  // The mask keeps the value to two digits, which with the terminating zero just fill the three
  // bytes.
  std::snprintf(text, sizeof text, "%02X", value & 0xFFU);
  return text;
}

std::string escaped(std::string_view bytes) {
  std::string text = "\"";
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (code == 0x1B) {
      text += "\\e";
    } else if (code == '\r') {
      text += "\\r";
    } else if (code == '\n') {
      text += "\\n";
    } else if (code == '\t') {
      text += "\\t";
    } else if (code == '"' || code == '\\') {
      // A quote or backslash in the input is escaped, so the closing quote of the text stays
      // unmistakable.
      text += '\\';
      text += byte;
    } else if (code >= 0x20 && code < 0x7F) {
      text += byte;
    } else {
      // Always two digits: byte C3h followed by A reads \xC3A, where the A is the next byte and
      // not a third digit.
      text += "\\x" + hex_byte(code);
    }
  }
  return text + "\"";
}

std::string described(std::span<const DecoderNote> notes) {
  if (notes.empty()) return "waits for more";
  std::string text;
  for (const DecoderNote& note : notes) {
    // Every kind appends some text, so text is empty only before the first note.
    if (!text.empty()) text += ", ";
    switch (note.kind) {
      case DecoderNote::Kind::key:
        text += "key " + hex_byte(note.event.character) + "/" + hex_byte(note.event.scan);
        break;
      case DecoderNote::Kind::refused:
        text += "refused";
        break;
      case DecoderNote::Kind::report:
        text += "report " + escaped(note.bytes);
        break;
      case DecoderNote::Kind::paste_begins:
        text += "paste begins";
        break;
      case DecoderNote::Kind::paste_ends:
        text += "paste ends";
        break;
      case DecoderNote::Kind::string:
        text += "string " + escaped(note.bytes);
        break;
      case DecoderNote::Kind::mouse_report:
        text += "mouse report";
        break;
    }
  }
  return text;
}

}  // namespace

std::string key_trace_line(std::string_view read_bytes, std::span<const DecoderNote> notes) {
  return "read " + escaped(read_bytes) + ": " + described(notes);
}

std::string key_trace_settled_line(int quiet_ms, std::span<const DecoderNote> notes) {
  return "after " + std::to_string(quiet_ms) + " ms: " + described(notes);
}

KeyTrace::~KeyTrace() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> KeyTrace::open(const char* path) {
  const std::string named = std::string("CLACKER_KEYTRACE ") + path;
  // O_APPEND puts every write at the end, after earlier traces; O_CLOEXEC keeps the descriptor
  // from programs started later, and O_NOCTTY keeps a terminal named as path from becoming the
  // controlling one.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return named + ": " + std::strerror(errno);
  struct stat found {};
  // The open descriptor is examined, not the path, so the file tested is the file written.
  if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    ::close(fd);
    return named + ": not a regular file";
  }
  // Set only after the checks, so a refused file leaves the trace off, and before the first line,
  // which write_line() would otherwise drop.
  fd_ = fd;
  const char* term = std::getenv("TERM");
  write_line("clacker key trace, TERM=" + std::string(term != nullptr ? term : "(unset)"));
  return std::nullopt;
}

void KeyTrace::read(std::string_view bytes, std::span<const DecoderNote> notes) const {
  write_line(key_trace_line(bytes, notes));
}

void KeyTrace::settled(int quiet_ms, std::span<const DecoderNote> notes) const {
  write_line(key_trace_settled_line(quiet_ms, notes));
}

void KeyTrace::write_line(const std::string& line) const {
  // A trace that cannot be written is no reason to stop typing.
  if (fd_ >= 0) static_cast<void>(write_all(fd_, line + "\n"));
}

}  // namespace clacker::platform
