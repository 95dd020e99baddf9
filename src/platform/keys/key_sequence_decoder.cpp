#include "platform/keys/key_sequence_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "charset/cp437.hpp"
#include "platform/keys/known_key_sequences.hpp"
#include "platform/keys/pc_character_keys.hpp"

namespace clacker::platform {

namespace {

using console::KeyEvent;

constexpr std::uint8_t kEsc = 0x1B;
// Room for kitty's longest reports (a key with its alternates, modifiers, event and text).
constexpr std::size_t kMaxSequenceBytes = 64;
// A control string longer than this is no text somebody typed after Alt: it is not kept.
constexpr std::size_t kMaxTypedStringBytes = 256;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kReturn = 0x0D;
constexpr std::string_view kPasteBegins = "\x1b[200~";
constexpr std::string_view kPasteEnds = "\x1b[201~";

constexpr KeyEvent kEscKey{0x1B, 0x01};
constexpr KeyEvent kBackspaceKey{0x08, 0x0E};
constexpr KeyEvent kCtrlBackspaceKey{0x7F, 0x0E};
constexpr std::uint8_t kBs = 0x08;
constexpr KeyEvent kBreakKey{0x00, 0x00};

// ECMA-48: parameter and intermediate bytes continue a control sequence, a final byte ends it.
bool continues_sequence(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
bool ends_sequence(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The C1 controls that begin a sequence or a string, and ST, which ends a string.
constexpr char32_t kStringTerminator = 0x9C;
bool introduces(char32_t c1) {
  switch (c1) {
    case 0x9B:  // CSI
    case 0x8F:  // SS3
    case 0x9D:  // OSC
    case 0x90:  // DCS
    case 0x98:  // SOS
    case 0x9E:  // PM
    case 0x9F:  // APC
      return true;
    default:
      return false;
  }
}

}  // namespace

int escape_delay_from(const char* escdelay) {
  if (escdelay == nullptr || *escdelay < '0' || *escdelay > '9') return kEscapeDelayMs;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(escdelay, &end, 10);
  if (*end != '\0') return kEscapeDelayMs;
  if (errno == ERANGE || value > kSequenceDelayMs) return kSequenceDelayMs;
  return static_cast<int>(value);
}

KeySequenceDecoder::KeySequenceDecoder(std::vector<KeyBinding> bindings,
                                       std::uint8_t erase_character, std::string_view codeset,
                                       int escape_delay_ms)
    : bindings_(std::move(bindings)),
      erase_character_(erase_character),
      escape_delay_ms_(std::clamp(escape_delay_ms, 0, kSequenceDelayMs)),
      charset_(codeset) {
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
  if (!waiting() || duration_ms < 0) return;
  quiet_ms_ = std::min(quiet_ms_ + duration_ms, kSequenceDelayMs);
  // What a settled state gives back came with it, as long ago: it may settle at once too.
  while (waiting() && quiet_ms_ >= delay_ms()) settle();
  if (!waiting()) quiet_ms_ = 0;
}

int KeySequenceDecoder::settles_in_ms() const {
  return std::max(0, delay_ms() - quiet_ms_);
}

int KeySequenceDecoder::delay_ms() const {
  const bool lone_escape =
      mode_ == Mode::escape && !c1_introducer_ && (sequence_ == "\x1b" || sequence_ == "\x1b\x1b");
  return lone_escape ? escape_delay_ms_ : kSequenceDelayMs;
}

std::optional<console::TakenKey> KeySequenceDecoder::take() {
  if (keys_.empty()) return std::nullopt;
  const console::TakenKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeySequenceDecoder::reset() {
  keys_.clear();
  notes_.clear();
  mode_ = Mode::ground;
  sequence_.clear();
  alt_prefix_ = false;
  c1_introducer_ = false;
  charset_.reset();
  string_.clear();
  quiet_ms_ = 0;
  in_paste_ = false;  // its end may be among the bytes discarded
  paste_after_return_ = false;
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
  const bool after_return = paste_after_return_;
  paste_after_return_ = in_paste_ && byte == kReturn;
  if (in_paste_ && byte == kLineFeed) {
    // A pasted line ends as a typed one does: the line feed of CR LF is part of its Return.
    if (!after_return) emit(plain_key(kReturn));
  } else if (byte == kEsc) {
    mode_ = Mode::escape;
    sequence_.assign(1, static_cast<char>(kEsc));
    sequence_overlong_ = false;
    alt_prefix_ = false;
    c1_introducer_ = false;
  } else if (byte == erase_character_) {
    emit(kBackspaceKey);
  } else if (byte == kBs && bs_is_ctrl_backspace_) {
    emit(kCtrlBackspaceKey);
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

void KeySequenceDecoder::settle_after_escape(std::uint8_t byte) {
  switch (byte) {
    case '[':
    case 'O':
      return;  // a control sequence, or Alt with [ or O
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      start_string();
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
}

void KeySequenceDecoder::settle_by_syntax(std::uint8_t byte) {
  if (sequence_.size() == 2) {
    settle_after_escape(byte);
    return;
  }
  if (sequence_ == "\x1b[M") {
    mode_ = Mode::mouse;  // an X10 mouse report: three raw bytes follow
    mouse_bytes_left_ = 3;
    if (keep_notes_) swallowed(DecoderNote::Kind::mouse_report, sequence_);
    return;
  }
  if (sequence_ == "\x1b[[") return;  // the Linux console's F1-F5 take one more letter
  const bool rxvt_shift = byte == '$' && sequence_[1] == '[' &&
                          std::all_of(sequence_.begin() + 2, sequence_.end() - 1,
                                      [](char c) { return c >= '0' && c <= '9'; });
  if (continues_sequence(byte) && !rxvt_shift) return;
  if (!ends_sequence(byte) && !rxvt_shift) {
    // A byte that cannot be part of a sequence ends it unfinished, and starts afresh.
    mode_ = Mode::ground;
    alt_prefix_ = false;
    decode(byte);
    return;
  }
  // Too long to be kept whole, a sequence could read as another key: only a private one is still
  // known (a report); the rest is a key nobody here knows.
  const std::string_view private_markers = "<=>?";
  const SequenceDecoding meaning =
      !sequence_overlong_ ? decode_known_sequence(sequence_)
      : sequence_[1] == '[' && private_markers.find(sequence_[2]) != std::string_view::npos
          ? SequenceDecoding{SequenceMeaning::report, kNoPcKey}
          : SequenceDecoding{SequenceMeaning::key, kNoPcKey};
  switch (meaning.meaning) {
    case SequenceMeaning::key:
      finish_sequence(meaning.event);
      return;
    case SequenceMeaning::refused:
      mode_ = Mode::ground;
      alt_prefix_ = false;
      refuse();
      return;
    case SequenceMeaning::report:
      mode_ = Mode::ground;
      alt_prefix_ = false;
      if (!sequence_overlong_) take_report();
      if (keep_notes_) {
        const DecoderNote::Kind kind = sequence_ == kPasteBegins ? DecoderNote::Kind::paste_begins
                                       : sequence_ == kPasteEnds ? DecoderNote::Kind::paste_ends
                                                                 : DecoderNote::Kind::report;
        swallowed(kind, sequence_);
      }
      return;
  }
}

void KeySequenceDecoder::take_report() {
  if (sequence_ == kPasteBegins) {
    in_paste_ = true;
  } else if (sequence_ == kPasteEnds) {
    in_paste_ = false;
  } else if (std::optional<TerminalAnswer> answer = answer_of(sequence_)) {
    answers_.push_back(std::move(*answer));
  }
  paste_after_return_ = false;
}

void KeySequenceDecoder::end_string() {
  mode_ = Mode::ground;
  if (string_overlong_) return;
  // The bytes of a C1 terminator before its last are in the body; no answer has such bytes.
  std::string_view body = string_;
  while (!body.empty() && static_cast<std::uint8_t>(body.back()) >= 0x80) body.remove_suffix(1);
  if (std::optional<TerminalAnswer> answer = string_answer(sequence_[1], body)) {
    answers_.push_back(std::move(*answer));
  }
}

std::optional<TerminalAnswer> KeySequenceDecoder::take_answer() {
  if (answers_.empty()) return std::nullopt;
  TerminalAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void KeySequenceDecoder::start_string() {
  mode_ = Mode::control_string;
  string_.clear();
  string_overlong_ = false;
  string_escape_ = false;
  charset_.reset();
}

void KeySequenceDecoder::finish_sequence(KeyEvent event) {
  mode_ = Mode::ground;
  emit(alt_prefix_ ? with_alt(event) : event);
  alt_prefix_ = false;
}

void KeySequenceDecoder::control_string(std::uint8_t byte) {
  if (string_escape_) {
    mode_ = Mode::ground;
    swallowed_string();
    // ESC \ ends the string; ESC and anything else ends it too, and begins what follows.
    if (byte == '\\') {
      end_string();
    } else {
      ground(kEsc);
      decode(byte);
    }
    return;
  }
  if (byte < 0x80 && charset_.pending()) charset_.reset();
  if (byte == kBel || byte == kCan || byte == kSub) {
    mode_ = Mode::ground;
    swallowed_string();
  } else if (byte == kEsc) {
    string_escape_ = true;
  } else if (byte < 0x20) {
    // No terminal puts Enter or the like into its strings: somebody is typing after Alt.
    replay_string();
    decode(byte);
  } else if (byte >= 0x80 && completes_c1_terminator(byte)) {
    end_string();
    charset_.reset();
    swallowed_string();
  } else if (string_.size() < kMaxTypedStringBytes) {
    string_.push_back(static_cast<char>(byte));
  } else {
    string_overlong_ = true;
  }
}

bool KeySequenceDecoder::completes_c1_terminator(std::uint8_t byte) {
  const InputCharset::Result result = charset_.add(byte);
  switch (result.step) {
    case InputCharset::Step::more:
      return false;
    case InputCharset::Step::character:
      return result.code_point == kStringTerminator;
    case InputCharset::Step::invalid:
      break;
  }
  // The first byte held began nothing; the ones after it may begin ST.
  const bool ends = std::any_of(result.rest.begin(), result.rest.end(), [this](char rest) {
    return completes_c1_terminator(static_cast<std::uint8_t>(rest));
  });
  return ends;
}

void KeySequenceDecoder::replay_string() {
  mode_ = Mode::ground;
  charset_.reset();
  if (string_overlong_) return;
  emit_alt_introducer();
  const std::string typed = std::move(string_);
  string_.clear();
  for (const char byte : typed) decode(static_cast<std::uint8_t>(byte));
}

void KeySequenceDecoder::emit_alt_introducer() {
  if (!c1_introducer_) emit(alt_key(static_cast<std::uint8_t>(sequence_[1])));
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
    case Mode::control_string:
      // A string left open is dropped whole; only an introducer with nothing after it was a key
      // typed with Alt.
      mode_ = Mode::ground;
      charset_.reset();
      if (string_.empty() && !string_overlong_ && !string_escape_) {
        emit_alt_introducer();
      } else {
        swallowed_string();
      }
      return;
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
    emit_alt_introducer();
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
  return byte >= 0x20 && byte < 0x7F ? alt_character_key(byte) : kNoPcKey;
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
  if (introduces(code_point) || code_point == kStringTerminator) {
    c1_control(code_point);
  } else if (alt_character_) {
    emit(kNoPcKey);
  } else if (const std::optional<std::uint8_t> code = charset::unicode_to_cp437(code_point)) {
    emit({*code, 0});  // as if typed with Alt on the numeric keypad
  } else {
    refuse();
  }
}

void KeySequenceDecoder::c1_control(char32_t code_point) {
  if (code_point == kStringTerminator) return;  // the end of a string that was not begun
  mode_ = Mode::escape;
  sequence_.assign(1, static_cast<char>(kEsc));
  sequence_overlong_ = false;
  // ESC before it is Alt with the key whose sequence follows, as ESC ESC [ is.
  alt_prefix_ = alt_character_;
  c1_introducer_ = true;
  escape(static_cast<std::uint8_t>(code_point - 0x40));
}

void KeySequenceDecoder::emit(KeyEvent event) {
  keys_.push_back({console::InputOutcome::key, event});
  if (keep_notes_) notes_.push_back({DecoderNote::Kind::key, event, {}});
}

void KeySequenceDecoder::refuse() {
  keys_.push_back({console::InputOutcome::refused, {}});
  if (keep_notes_) notes_.push_back({DecoderNote::Kind::refused, {}, {}});
}

void KeySequenceDecoder::swallowed(DecoderNote::Kind kind, std::string_view bytes) {
  notes_.push_back({kind, {}, std::string(bytes)});
}

void KeySequenceDecoder::swallowed_string() {
  if (keep_notes_) swallowed(DecoderNote::Kind::string, sequence_ + string_);
}

}  // namespace clacker::platform
