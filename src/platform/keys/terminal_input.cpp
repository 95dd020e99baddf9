#include "platform/keys/terminal_input.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/keys/known_key_sequences.hpp"
#include "platform/terminal/terminal_capabilities.hpp"

namespace clacker::platform {

namespace {

using console::KeyEvent;

struct KeyCapability {
  const char* name;
  KeyEvent event;
};

// Terminfo key capabilities and the PC keys they stand for. The separate cursor and editing keys
// carry E0h, as the enhanced keyboard delivers them. Shift with a cursor key is the key itself,
// as on the PC. Extended names follow the xterm convention: suffix 2 Shift, 3 Alt, 5 Ctrl;
// kf13-24 Shift, kf25-36 Ctrl, kf37-48 Ctrl+Shift (taken as Ctrl), kf49-60 Alt with F1-F12.
// Keys whose PC codes decode to nothing (Alt or Ctrl with Up, say) are listed all the same, so
// that they are known sequences rather than strays.
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", {0xE0, 0x48}}, {"kcud1", {0xE0, 0x50}}, {"kcub1", {0xE0, 0x4B}},
    {"kcuf1", {0xE0, 0x4D}}, {"khome", {0xE0, 0x47}}, {"kend", {0xE0, 0x4F}},
    {"kpp", {0xE0, 0x49}},   {"knp", {0xE0, 0x51}},   {"kich1", {0xE0, 0x52}},
    {"kdch1", {0xE0, 0x53}}, {"kcbt", {0x00, 0x0F}},  {"kent", {0x0D, 0xE0}},
    {"kUP", {0xE0, 0x48}},   {"kDN", {0xE0, 0x50}},   {"kLFT", {0xE0, 0x4B}},
    {"kRIT", {0xE0, 0x4D}},  {"kHOM", {0xE0, 0x47}},  {"kEND", {0xE0, 0x4F}},
    {"kPRV", {0xE0, 0x49}},  {"kNXT", {0xE0, 0x51}},  {"kIC", {0xE0, 0x52}},
    {"kDC", {0xE0, 0x53}},   {"kLFT5", {0xE0, 0x73}}, {"kRIT5", {0xE0, 0x74}},
    {"kEND5", {0xE0, 0x75}}, {"kNXT5", {0xE0, 0x76}}, {"kHOM5", {0xE0, 0x77}},
    {"kPRV5", {0xE0, 0x84}}, {"kUP5", {0xE0, 0x8D}},  {"kDN5", {0xE0, 0x91}},
    {"kIC5", {0xE0, 0x92}},  {"kDC5", {0xE0, 0x93}},  {"kHOM3", {0x00, 0x97}},
    {"kUP3", {0x00, 0x98}},  {"kPRV3", {0x00, 0x99}}, {"kLFT3", {0x00, 0x9B}},
    {"kRIT3", {0x00, 0x9D}}, {"kEND3", {0x00, 0x9F}}, {"kDN3", {0x00, 0xA0}},
    {"kNXT3", {0x00, 0xA1}}, {"kIC3", {0x00, 0xA2}},  {"kDC3", {0x00, 0xA3}},
};

// Function keys: kf1-kf10 and kf11, kf12 of each modifier block of twelve.
struct FunctionKeyBlock {
  int first_kf;          // the terminfo number of F1 in this block
  std::uint8_t f1_scan;  // scan codes of F1 to F10 follow on from this
  std::uint8_t f11_scan;
};
constexpr FunctionKeyBlock kFunctionKeyBlocks[] = {
    {1, 0x3B, 0x85},   // plain
    {13, 0x54, 0x87},  // Shift
    {25, 0x5E, 0x89},  // Ctrl
    {37, 0x5E, 0x89},  // Ctrl+Shift
    {49, 0x68, 0x8B},  // Alt
};

void add_binding(std::vector<KeyBinding>& bindings, const char* name, KeyEvent event) {
  const std::optional<std::string_view> sequence = terminfo_string(name);
  if (!sequence || sequence->size() < 2 || (*sequence)[0] != '\x1b') return;
  bindings.push_back({std::string(*sequence), event});
}

// The type-ahead buffer: keys decoded and not yet taken. The terminal and the kernel hold what
// does not fit, so that a paste of any size costs no more memory than this.
constexpr std::size_t kTypeAheadKeys = 1024;
constexpr std::size_t kReadBytes = 256;
// A read that left the terminal empty answers key_waiting for this long without asking the
// terminal again: a key that comes meanwhile is taken by the next wait all the same, and the key
// path costs no system call beyond its wait, its read and its echo.
constexpr std::chrono::milliseconds kEmptyForMs{1};

}  // namespace

std::vector<KeyBinding> key_bindings_from_terminfo() {
  std::vector<KeyBinding> bindings;
  if (keypad_forms_edit()) {
    for (auto& [sequence, event] : keypad_editing_forms()) {
      bindings.push_back({std::move(sequence), event});
    }
  }
  for (const KeyCapability& capability : kKeyCapabilities) {
    add_binding(bindings, capability.name, capability.event);
  }
  for (const FunctionKeyBlock& block : kFunctionKeyBlocks) {
    for (int key = 0; key < 12; ++key) {
      const std::string name = "kf" + std::to_string(block.first_kf + key);
      const auto scan =
          static_cast<std::uint8_t>(key < 10 ? block.f1_scan + key : block.f11_scan + (key - 10));
      add_binding(bindings, name.c_str(), {0x00, scan});
    }
  }
  return bindings;
}

std::uint8_t erase_character_of(int fd) {
  termios modes{};
  if (fd < 0 || tcgetattr(fd, &modes) != 0) return 0x7F;
  const cc_t erase = modes.c_cc[VERASE];
  return erase == _POSIX_VDISABLE ? std::uint8_t{0x7F} : static_cast<std::uint8_t>(erase);
}

TerminalKeyInput::TerminalKeyInput(int fd, KeySequenceDecoder decoder, int redraw_fd)
    : fd_(fd), decoder_(std::move(decoder)), redraw_fd_(redraw_fd) {}

TerminalKeyInput::TerminalKeyInput(int fd, std::function<KeySequenceDecoder()> make_decoder,
                                   int redraw_fd)
    : fd_(fd), make_decoder_(std::move(make_decoder)), redraw_fd_(redraw_fd) {}

KeySequenceDecoder& TerminalKeyInput::decoder() {
  if (!decoder_) {
    decoder_.emplace(make_decoder_());
    decoder_->keep_notes(trace_ != nullptr);
  }
  return *decoder_;
}

void TerminalKeyInput::trace_to(const KeyTrace& trace) {
  trace_ = &trace;
  if (decoder_) decoder_->keep_notes(true);
}

bool TerminalKeyInput::key_waiting() {
  if (type_ahead_.empty() && !found_empty_just_now()) {
    pollfd terminal{fd_, POLLIN, 0};
    if (fd_ >= 0 && !terminal_lost_ && ::poll(&terminal, 1, 0) > 0) read_ready(terminal.revents);
  }
  let_time_pass();
  return !type_ahead_.empty();
}

console::TakenKey TerminalKeyInput::take_key() {
  for (;;) {
    let_time_pass();
    if (!type_ahead_.empty()) {
      const console::TakenKey taken = type_ahead_.front();
      type_ahead_.pop_front();
      return taken;
    }
    if (fd_ < 0 || terminal_lost_) return {console::InputOutcome::no_more_input, {}};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {redraw_fd_, POLLIN, 0}};
    const int timeout_ms = decoder().waiting() ? decoder().settles_in_ms() : -1;
    const int ready = ::poll(fds, redraw_fd_ >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR) lose_terminal();
    if (ready <= 0) continue;
    if ((fds[1].revents & POLLIN) != 0) return {console::InputOutcome::redraw_wanted, {}};
    if (fds[0].revents != 0) read_ready(fds[0].revents);
  }
}

void TerminalKeyInput::flush_keys() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  type_ahead_.clear();
  // What tcflush cannot reach (a pipe in place of a terminal).
  pollfd terminal{fd_, POLLIN, 0};
  while (fd_ >= 0 && !terminal_lost_ && ::poll(&terminal, 1, 0) > 0) {
    read_ready(terminal.revents);
    type_ahead_.clear();
  }
  if (decoder_) decoder_->reset();
  type_ahead_.clear();
  if (trace_ != nullptr) trace_->write_line("keys discarded");
}

bool TerminalKeyInput::found_empty_just_now() const {
  return emptied_at_ && Clock::now() - *emptied_at_ < kEmptyForMs;
}

void TerminalKeyInput::let_time_pass() {
  const Clock::time_point now = Clock::now();
  const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_step_);
  if (quiet.count() > 0) {
    decoder().elapse(static_cast<int>(quiet.count()));
    last_step_ += quiet;
    if (trace_ != nullptr) {
      const std::vector<DecoderNote> notes = decoder().take_notes();
      const auto since_read =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - last_read_at_);
      if (!notes.empty()) trace_->settled(static_cast<int>(since_read.count()), notes);
    }
  }
  move_decoded_keys();
}

void TerminalKeyInput::read_ready(short revents) {
  if ((revents & POLLIN) == 0) {  // hung up or broken, nothing to read
    lose_terminal();
    return;
  }
  // A byte makes at most one key, apart from a few that give back what a sequence held: reading
  // no more bytes than there is room for keys keeps the buffer within its bound, and bytes that
  // make no key (a long report) cost no more than a buffer's worth of reading at a time.
  const std::size_t room = kTypeAheadKeys - std::min(type_ahead_.size(), kTypeAheadKeys);
  if (room == 0) return;
  char bytes[kReadBytes];
  const std::size_t asked = std::min(room, sizeof bytes);
  const ssize_t got = ::read(fd_, bytes, asked);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    lose_terminal();
    return;
  }
  const Clock::time_point now = Clock::now();
  last_step_ = now;
  // Fewer bytes than asked for: that was all the terminal held.
  if (static_cast<std::size_t>(got) < asked) {
    emptied_at_ = now;
  } else {
    emptied_at_.reset();
  }
  const std::string_view read_bytes(bytes, static_cast<std::size_t>(got));
  decoder().feed(read_bytes);
  if (trace_ != nullptr) {
    last_read_at_ = now;
    trace_->read(read_bytes, decoder().take_notes());
  }
  move_decoded_keys();
}

void TerminalKeyInput::lose_terminal() {
  terminal_lost_ = true;
  if (trace_ != nullptr) trace_->write_line("end of input");
}

void TerminalKeyInput::move_decoded_keys() {
  while (const std::optional<console::TakenKey> key = decoder().take()) {
    type_ahead_.push_back(*key);
  }
  while (const std::optional<TerminalAnswer> answer = decoder().take_answer()) {
    if (answer_handler_) answer_handler_(*answer);
  }
}

}  // namespace clacker::platform
