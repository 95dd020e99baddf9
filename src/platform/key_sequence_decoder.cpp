#include "platform/key_sequence_decoder.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "charset/cp437.hpp"

namespace clacker::platform {

namespace {

using console::KeyEvent;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kMaxSequenceBytes = 32;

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

// Alt with a key: the letters, the digits, - and = have codes; other keys make nothing.
std::optional<KeyEvent> alt_key(std::uint8_t c) {
  if (is_letter(c)) return KeyEvent{0, letter_scan(c)};
  if (c >= '1' && c <= '9') return KeyEvent{0, static_cast<std::uint8_t>(0x78 + (c - '1'))};
  if (c == '0') return KeyEvent{0, 0x81};
  if (c == '-') return KeyEvent{0, 0x82};
  if (c == '=') return KeyEvent{0, 0x83};
  return std::nullopt;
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
                                       std::uint8_t erase_character)
    : bindings_(std::move(bindings)), erase_character_(erase_character) {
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
  if (quiet_ms_ >= kEscapeDelayMs) settle();
}

int KeySequenceDecoder::settles_in_ms() const {
  return std::max(0, kEscapeDelayMs - quiet_ms_);
}

std::optional<TerminalKey> KeySequenceDecoder::take() {
  if (keys_.empty()) return std::nullopt;
  const TerminalKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeySequenceDecoder::reset() {
  keys_.clear();
  mode_ = Mode::ground;
  sequence_.clear();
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
    case Mode::utf8:
      utf8(byte);
      return;
  }
}

void KeySequenceDecoder::ground(std::uint8_t byte) {
  if (byte == kEsc) {
    mode_ = Mode::escape;
    sequence_.assign(1, static_cast<char>(kEsc));
    sequence_overlong_ = false;
  } else if (byte == erase_character_) {
    emit(kBackspaceKey);
  } else if (byte >= 0x80) {
    start_utf8(byte, false);
  } else {
    emit(plain_key(byte));
  }
}

void KeySequenceDecoder::escape(std::uint8_t byte) {
  if (sequence_.size() < kMaxSequenceBytes) {
    sequence_.push_back(static_cast<char>(byte));
  } else {
    sequence_overlong_ = true;
  }
  if (!sequence_overlong_ && begins_binding()) {
    const KeyBinding* exact = binding_of(sequence_);
    const bool longer = std::any_of(bindings_.begin(), bindings_.end(), [&](const KeyBinding& b) {
      return b.sequence.size() > sequence_.size() && b.sequence.starts_with(sequence_);
    });
    if (exact && !longer) {
      mode_ = Mode::ground;
      emit(exact->event);
    }
    return;
  }
  settle_by_syntax(byte);
}

void KeySequenceDecoder::settle_by_syntax(std::uint8_t byte) {
  if (sequence_.size() == 2) {
    if (byte == '[' || byte == 'O') return;  // a control sequence, or Alt with [ or O
    mode_ = Mode::ground;
    if (byte == kEsc) {
      // Esc pressed twice: the first is a key, the second starts again.
      emit(kEscKey);
      ground(byte);
    } else if (byte == 0x03) {
      emit(kBreakKey);  // Alt+Ctrl+C stands for Ctrl+Break
    } else if (byte >= 0x80) {
      start_utf8(byte, true);
    } else if (const std::optional<KeyEvent> alt = alt_key(byte)) {
      emit(*alt);
    }
    return;
  }
  if (continues_sequence(byte)) return;
  mode_ = Mode::ground;
  // An unknown sequence makes nothing; a byte that cannot be part of one starts afresh.
  if (!ends_sequence(byte)) decode(byte);
}

void KeySequenceDecoder::settle() {
  quiet_ms_ = 0;
  if (mode_ == Mode::utf8) {
    mode_ = Mode::ground;
    refuse();
    return;
  }
  mode_ = Mode::ground;
  if (const KeyBinding* exact = sequence_overlong_ ? nullptr : binding_of(sequence_)) {
    emit(exact->event);
  } else if (sequence_.size() == 1) {
    emit(kEscKey);
  } else if (sequence_.size() == 2) {
    if (const std::optional<KeyEvent> alt = alt_key(static_cast<std::uint8_t>(sequence_[1]))) {
      emit(*alt);
    }
  }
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

void KeySequenceDecoder::start_utf8(std::uint8_t lead, bool after_escape) {
  // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
  struct Lead {
    std::uint8_t first, last;
    int continuation;
    std::uint8_t second_min, second_max;
  };
  constexpr std::array<Lead, 7> kLeads{{
      {0xC2, 0xDF, 1, 0x80, 0xBF},
      {0xE0, 0xE0, 2, 0xA0, 0xBF},
      {0xE1, 0xEC, 2, 0x80, 0xBF},
      {0xED, 0xED, 2, 0x80, 0x9F},
      {0xEE, 0xEF, 2, 0x80, 0xBF},
      {0xF0, 0xF0, 3, 0x90, 0xBF},
      {0xF1, 0xF4, 3, 0x80, 0xBF},
  }};
  for (const Lead& l : kLeads) {
    if (lead < l.first || lead > l.last) continue;
    mode_ = Mode::utf8;
    continuation_left_ = l.continuation;
    second_byte_min_ = l.second_min;
    second_byte_max_ = lead == 0xF4 ? std::uint8_t{0x8F} : l.second_max;
    first_continuation_ = true;
    code_point_ = lead & (0x7F >> (l.continuation + 1));
    alt_character_ = after_escape;
    return;
  }
  mode_ = Mode::ground;
  refuse();
}

void KeySequenceDecoder::utf8(std::uint8_t byte) {
  const std::uint8_t min = first_continuation_ ? second_byte_min_ : std::uint8_t{0x80};
  const std::uint8_t max = first_continuation_ ? second_byte_max_ : std::uint8_t{0xBF};
  if (byte < min || byte > max) {
    mode_ = Mode::ground;
    refuse();
    decode(byte);
    return;
  }
  first_continuation_ = false;
  code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
  if (--continuation_left_ == 0) finish_character(code_point_);
}

void KeySequenceDecoder::finish_character(char32_t code_point) {
  mode_ = Mode::ground;
  if (alt_character_) return;
  if (const std::optional<std::uint8_t> code = charset::unicode_to_cp437(code_point)) {
    emit({*code, 0});  // as if typed with Alt on the numeric keypad
  } else {
    refuse();
  }
}

void KeySequenceDecoder::emit(KeyEvent event) {
  keys_.push_back({TerminalKeyKind::key, event});
}

void KeySequenceDecoder::refuse() {
  keys_.push_back({TerminalKeyKind::refused, {}});
}

}  // namespace clacker::platform
