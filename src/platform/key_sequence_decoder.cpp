#include "platform/key_sequence_decoder.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "charset/cp437.hpp"
#include "platform/known_key_sequences.hpp"

namespace clacker::platform {

namespace {

using console::KeyEvent;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kMaxSequenceBytes = 32;
// A control string longer than this is no text somebody typed after Alt: it is not kept.
constexpr std::size_t kMaxTypedStringBytes = 256;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

constexpr KeyEvent kEscKey{0x1B, 0x01};
constexpr KeyEvent kBackspaceKey{0x08, 0x0E};
constexpr KeyEvent kBreakKey{0x00, 0x00};

// PC scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScans{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool is_letter(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
std::uint8_t letter_scan(std::uint8_t c) {
  return kLetterScans[static_cast<std::size_t>((c | 0x20) - 'a')];
}
bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}
// The digit keys 1 to 9 and 0 are scan codes 02h to 0Bh.
std::uint8_t digit_scan(std::uint8_t c) {
  return c == '0' ? 0x0B : static_cast<std::uint8_t>(c - '1' + 0x02);
}

// A control byte or ASCII character typed on its own.
KeyEvent plain_key(std::uint8_t c) {
  switch (c) {
    case 0x00:
      return {0x00, 0x03};  // Ctrl+2
    case 0x08:
      return {0x08, 0x23};  // Ctrl+H
    case 0x09:
      return {0x09, 0x0F};
    case 0x0A:
      return {0x0A, 0x24};  // Ctrl+J
    case 0x0D:
      return {0x0D, 0x1C};
    case 0x1C:
      return {0x1C, 0x2B};  // Ctrl+backslash
    case 0x1D:
      return {0x1D, 0x1B};  // Ctrl+]
    case 0x1E:
      return {0x1E, 0x07};  // Ctrl+6
    case 0x1F:
      return {0x1F, 0x0C};  // Ctrl+-
    case 0x20:
      return {0x20, 0x39};
    case 0x7F:
      return {0x7F, 0x0E};  // Ctrl+Backspace
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A) return {c, kLetterScans[c - 1u]};
  if (is_letter(c)) return {c, letter_scan(c)};
  if (is_digit(c)) return {c, digit_scan(c)};
  return {c, 0};
}

// Alt with a printable key, Shift or not: the letters, the digits, - and = have codes; the other
// keys deliver their scan code alone, which makes nothing.
KeyEvent alt_printable(std::uint8_t c) {
  if (is_letter(c)) return {0, letter_scan(c)};
  if (c >= '1' && c <= '9') return {0, static_cast<std::uint8_t>(0x78 + (c - '1'))};
  struct Shared {
    std::string_view characters;
    std::uint8_t scan;
  };
  static constexpr std::array<Shared, 22> kAlt{{
      {"0)", 0x81}, {"!", 0x78},  {"@", 0x79},  {"#", 0x7A},   {"$", 0x7B},  {"%", 0x7C},
      {"^", 0x7D},  {"&", 0x7E},  {"*", 0x7F},  {"(", 0x80},   {"-_", 0x82}, {"=+", 0x83},
      {"[{", 0x1A}, {"]}", 0x1B}, {";:", 0x27}, {"'\"", 0x28}, {"`~", 0x29}, {"\\|", 0x2B},
      {",<", 0x33}, {".>", 0x34}, {"/?", 0x35}, {" ", 0x39},
  }};
  for (const Shared& key : kAlt) {
    if (key.characters.find(static_cast<char>(c)) != std::string_view::npos) return {0, key.scan};
  }
  return kNoPcKey;
}

// ECMA-48: parameter and intermediate bytes continue a control sequence, a final byte ends it.
bool continues_sequence(std::uint8_t c) {
  return c >= 0x20 && c <= 0x3F;
}
bool ends_sequence(std::uint8_t c) {
  return c >= 0x40 && c <= 0x7E;
}

}  // namespace

KeySequenceDecoder::KeySequenceDecoder(std::vector<KeyBinding> bindings,
                                       std::uint8_t erase_character, std::string_view codeset)
    : bindings_(std::move(bindings)), erase_character_(erase_character), charset_(codeset) {
  std::erase_if(bindings_, [](const KeyBinding& b) {
    return b.sequence.size() < 2 || static_cast<std::uint8_t>(b.sequence[0]) != kEsc;
  });
}

void KeySequenceDecoder::feed(std::string_view bytes) {
  for (const char byte : bytes) {
    quiet_ms_ = 0;
    decode(static_cast<std::uint8_t>(byte));
  }
}

void KeySequenceDecoder::elapse(int duration_ms) {
  if (!waiting() || duration_ms <= 0) return;
  quiet_ms_ += duration_ms;
  // A string given up on is typed again, and may end in a character cut short: settle it too.
  if (quiet_ms_ < kEscapeDelayMs) return;
  while (waiting()) settle();
  quiet_ms_ = 0;
}

int KeySequenceDecoder::settles_in_ms() const {
  return std::max(0, kEscapeDelayMs - quiet_ms_);
}

std::optional<console::TakenKey> KeySequenceDecoder::take() {
  if (keys_.empty()) return std::nullopt;
  const console::TakenKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeySequenceDecoder::reset() {
  keys_.clear();
  mode_ = Mode::ground;
  sequence_.clear();
  alt_prefix_ = false;
  charset_.reset();
  string_.clear();
  quiet_ms_ = 0;
}

void KeySequenceDecoder::decode(std::uint8_t byte) {
  switch (mode_) {
    case Mode::ground:
      ground(byte);
      return;
    case Mode::escape:
      escape(byte);
      return;
    case Mode::character:
      character(byte);
      return;
    case Mode::mouse:
      if (--mouse_bytes_left_ == 0) mode_ = Mode::ground;
      return;
    case Mode::control_string:
      control_string(byte);
      return;
  }
}

void KeySequenceDecoder::ground(std::uint8_t byte) {
  if (byte == kEsc) {
    mode_ = Mode::escape;
    sequence_.assign(1, static_cast<char>(kEsc));
    sequence_overlong_ = false;
    alt_prefix_ = false;
  } else if (byte == erase_character_) {
    emit(kBackspaceKey);
  } else if (byte >= 0x80) {
    start_character(byte, false);
  } else {
    emit(plain_key(byte));
  }
}

void KeySequenceDecoder::escape(std::uint8_t byte) {
  if (sequence_.size() < kMaxSequenceBytes) {
    sequence_.push_back(static_cast<char>(byte));
  } else {
    sequence_overlong_ = true;
    sequence_.back() = static_cast<char>(byte);
  }
  if (sequence_ == "\x1b\x1b") return;  // Esc, or Alt before a key's sequence
  if (sequence_.size() == 3 && sequence_[1] == '\x1b') {
    if (byte == '[' || byte == 'O') {
      alt_prefix_ = true;
      sequence_.erase(0, 1);
      return;
    }
    // Esc pressed twice: the first is a key, the second starts again.
    emit(kEscKey);
    sequence_.erase(0, 1);
    sequence_.pop_back();
    escape(byte);
    return;
  }
  if (!sequence_overlong_ && begins_binding()) {
    const KeyBinding* exact = binding_of(sequence_);
    const bool longer = std::any_of(bindings_.begin(), bindings_.end(), [&](const KeyBinding& b) {
      return b.sequence.size() > sequence_.size() && b.sequence.starts_with(sequence_);
    });
    if (exact && !longer) finish_sequence(exact->event);
    return;
  }
  settle_by_syntax(byte);
}

void KeySequenceDecoder::settle_by_syntax(std::uint8_t byte) {
  if (sequence_.size() == 2) {
    switch (byte) {
      case '[':
      case 'O':
        return;  // a control sequence, or Alt with [ or O
      case ']':
      case 'P':
      case 'X':
      case '^':
      case '_':
        mode_ = Mode::control_string;
        string_.clear();
        string_overlong_ = false;
        string_escape_ = false;
        return;
      default:
        break;
    }
    mode_ = Mode::ground;
    if (byte == 0x03) {
      emit(kBreakKey);  // Alt+Ctrl+C stands for Ctrl+Break
    } else if (byte >= 0x80) {
      start_character(byte, true);
    } else {
      emit(alt_key(byte));
    }
    return;
  }
  if (sequence_ == "\x1b[M") {
    mode_ = Mode::mouse;  // an X10 mouse report: three raw bytes follow
    mouse_bytes_left_ = 3;
    return;
  }
  if (sequence_ == "\x1b[[") return;  // the Linux console's F1-F5 take one more letter
  const bool rxvt_shift =
      byte == '$' && sequence_[1] == '[' &&
      std::all_of(sequence_.begin() + 2, sequence_.end() - 1, [](char c) { return is_digit(c); });
  if (continues_sequence(byte) && !rxvt_shift) return;
  if (!ends_sequence(byte) && !rxvt_shift) {
    // A byte that cannot be part of a sequence ends it unfinished, and starts afresh.
    mode_ = Mode::ground;
    alt_prefix_ = false;
    decode(byte);
    return;
  }
  const SequenceDecoding meaning = decode_known_sequence(sequence_);
  if (meaning.meaning == SequenceMeaning::key) {
    finish_sequence(meaning.event);
  } else {
    mode_ = Mode::ground;
    alt_prefix_ = false;
  }
}

void KeySequenceDecoder::finish_sequence(KeyEvent event) {
  mode_ = Mode::ground;
  emit(alt_prefix_ ? with_alt(event) : event);
  alt_prefix_ = false;
}

void KeySequenceDecoder::control_string(std::uint8_t byte) {
  if (string_escape_) {
    mode_ = Mode::ground;
    // ESC \ ends the string; ESC and anything else ends it too, and begins what follows.
    if (byte != '\\') {
      ground(kEsc);
      decode(byte);
    }
    return;
  }
  if (byte == kBel || byte == kCan || byte == kSub) {
    mode_ = Mode::ground;
  } else if (byte == kEsc) {
    string_escape_ = true;
  } else if (byte < 0x20) {
    // No terminal puts Enter or the like into its strings: somebody is typing after Alt.
    replay_string();
    decode(byte);
  } else if (string_.size() < kMaxTypedStringBytes) {
    string_.push_back(static_cast<char>(byte));
  } else {
    string_overlong_ = true;
  }
}

void KeySequenceDecoder::replay_string() {
  mode_ = Mode::ground;
  if (string_overlong_) return;
  emit(alt_key(static_cast<std::uint8_t>(sequence_[1])));
  const std::string typed = std::move(string_);
  string_.clear();
  for (const char byte : typed) decode(static_cast<std::uint8_t>(byte));
}

void KeySequenceDecoder::settle() {
  switch (mode_) {
    case Mode::ground:
      return;
    case Mode::character:
      mode_ = Mode::ground;
      charset_.reset();
      refuse();
      return;
    case Mode::mouse:
      mode_ = Mode::ground;
      return;
    case Mode::control_string: {
      const bool escape_last = string_escape_;
      replay_string();
      if (escape_last) emit(kEscKey);
      return;
    }
    case Mode::escape:
      break;
  }
  mode_ = Mode::ground;
  if (const KeyBinding* exact = sequence_overlong_ ? nullptr : binding_of(sequence_)) {
    finish_sequence(exact->event);
  } else if (sequence_.size() == 1) {
    emit(kEscKey);
  } else if (sequence_ == "\x1b\x1b") {
    emit(kEscKey);
    emit(kEscKey);
  } else if (sequence_.size() == 2) {
    if (alt_prefix_) emit(kEscKey);
    emit(alt_key(static_cast<std::uint8_t>(sequence_[1])));
  }
  alt_prefix_ = false;
}

KeyEvent KeySequenceDecoder::alt_key(std::uint8_t byte) const {
  if (byte == erase_character_) return {0, 0x0E};  // Alt+Backspace
  switch (byte) {
    case 0x09:
      return {0, 0xA5};  // Alt+Tab
    case 0x0D:
      return {0, 0x1C};  // Alt+Enter
    default:
      break;
  }
  return byte >= 0x20 && byte < 0x7F ? alt_printable(byte) : kNoPcKey;
}

bool KeySequenceDecoder::begins_binding() const {
  return std::any_of(bindings_.begin(), bindings_.end(),
                     [&](const KeyBinding& b) { return b.sequence.starts_with(sequence_); });
}

const KeyBinding* KeySequenceDecoder::binding_of(std::string_view sequence) const {
  const auto found = std::find_if(bindings_.begin(), bindings_.end(),
                                  [&](const KeyBinding& b) { return b.sequence == sequence; });
  return found == bindings_.end() ? nullptr : &*found;
}

void KeySequenceDecoder::start_character(std::uint8_t lead, bool after_escape) {
  mode_ = Mode::character;
  alt_character_ = after_escape;
  charset_.reset();
  character(lead);
}

void KeySequenceDecoder::character(std::uint8_t byte) {
  if (byte < 0x20) {
    // A control byte is part of no character: what came before it was broken.
    mode_ = Mode::ground;
    charset_.reset();
    refuse();
    decode(byte);
    return;
  }
  InputCharset::Result result = charset_.add(byte);
  switch (result.step) {
    case InputCharset::Step::more:
      return;
    case InputCharset::Step::character:
      finish_character(result.code_point);
      return;
    case InputCharset::Step::invalid:
      mode_ = Mode::ground;
      refuse();
      for (const char rest : result.rest) decode(static_cast<std::uint8_t>(rest));
      return;
  }
}

void KeySequenceDecoder::finish_character(char32_t code_point) {
  mode_ = Mode::ground;
  if (alt_character_) {
    emit(kNoPcKey);
  } else if (const std::optional<std::uint8_t> code = charset::unicode_to_cp437(code_point)) {
    emit({*code, 0});  // as if typed with Alt on the numeric keypad
  } else {
    refuse();
  }
}

void KeySequenceDecoder::emit(KeyEvent event) {
  keys_.push_back({console::InputOutcome::key, event});
}

void KeySequenceDecoder::refuse() {
  keys_.push_back({console::InputOutcome::refused, {}});
}

}  // namespace clacker::platform
