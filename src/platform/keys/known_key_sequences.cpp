#include "platform/keys/known_key_sequences.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "charset/cp437.hpp"

namespace clacker::platform {

namespace {

using console::KeyEvent;

// A PC key and what it delivers with Shift, Ctrl or Alt held. The separate cursor and editing
// keys carry E0h, as the enhanced keyboard delivers them; Shift with them is the key itself.
struct PcKey {
  KeyEvent plain, shift, ctrl, alt;
};

constexpr PcKey cursor_key(std::uint8_t scan, std::uint8_t ctrl, std::uint8_t alt) {
  return {{0xE0, scan}, {0xE0, scan}, {0xE0, ctrl}, {0x00, alt}};
}
constexpr PcKey function_key(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl,
                             std::uint8_t alt) {
  return {{0, plain}, {0, shift}, {0, ctrl}, {0, alt}};
}
// A key of the numeric keypad that types its character, also with Shift; with Ctrl or Alt it
// types nothing.
constexpr PcKey keypad_character(std::uint8_t character, std::uint8_t scan) {
  return {{character, scan}, {character, scan}, kNoPcKey, kNoPcKey};
}

// The numeric keypad's own keys: Enter and / are the enhanced keyboard's (E0h), the digits and
// operators their characters; comma and equals are the VT220's.
constexpr std::array kKeypadDigits{keypad_character('0', 0x52), keypad_character('1', 0x4F),
                                   keypad_character('2', 0x50), keypad_character('3', 0x51),
                                   keypad_character('4', 0x4B), keypad_character('5', 0x4C),
                                   keypad_character('6', 0x4D), keypad_character('7', 0x47),
                                   keypad_character('8', 0x48), keypad_character('9', 0x49)};
constexpr PcKey kKeypadEnter = keypad_character(0x0D, 0xE0);
constexpr PcKey kKeypadSlash = keypad_character('/', 0xE0);
constexpr PcKey kKeypadStar = keypad_character('*', 0x37);
constexpr PcKey kKeypadMinus = keypad_character('-', 0x4A);
constexpr PcKey kKeypadPlus = keypad_character('+', 0x4E);
constexpr PcKey kKeypadPoint = keypad_character('.', 0x53);
constexpr PcKey kKeypadComma = keypad_character(',', 0x33);
constexpr PcKey kKeypadEquals = keypad_character('=', 0x0D);

constexpr PcKey kUp = cursor_key(0x48, 0x8D, 0x98);
constexpr PcKey kDown = cursor_key(0x50, 0x91, 0xA0);
constexpr PcKey kRight = cursor_key(0x4D, 0x74, 0x9D);
constexpr PcKey kLeft = cursor_key(0x4B, 0x73, 0x9B);
constexpr PcKey kHome = cursor_key(0x47, 0x77, 0x97);
constexpr PcKey kEnd = cursor_key(0x4F, 0x75, 0x9F);
constexpr PcKey kPageUp = cursor_key(0x49, 0x84, 0x99);
constexpr PcKey kPageDown = cursor_key(0x51, 0x76, 0xA1);
constexpr PcKey kInsert = cursor_key(0x52, 0x92, 0xA2);
constexpr PcKey kDelete = cursor_key(0x53, 0x93, 0xA3);
// Keypad 5 with Num Lock off.
constexpr PcKey kBegin{{0, 0x4C}, {0, 0x4C}, {0, 0x8F}, kNoPcKey};
constexpr PcKey kBackTab{{0, 0x0F}, {0, 0x0F}, kNoPcKey, kNoPcKey};

constexpr PcKey f(int number) {
  if (number <= 10) {
    const auto from_f1 = static_cast<std::uint8_t>(number - 1);
    return function_key(
        static_cast<std::uint8_t>(0x3B + from_f1), static_cast<std::uint8_t>(0x54 + from_f1),
        static_cast<std::uint8_t>(0x5E + from_f1), static_cast<std::uint8_t>(0x68 + from_f1));
  }
  const auto from_f11 = static_cast<std::uint8_t>(number - 11);
  return function_key(
      static_cast<std::uint8_t>(0x85 + from_f11), static_cast<std::uint8_t>(0x87 + from_f11),
      static_cast<std::uint8_t>(0x89 + from_f11), static_cast<std::uint8_t>(0x8B + from_f11));
}

// Modifier bits as the parameter m carries them, m - 1. 8 is xterm's Meta and kitty's Super, 16
// and 32 kitty's Hyper and Meta: the PC has Alt for all of them. The lock bits are kitty's.
enum Modifier : unsigned {
  none = 0,
  shift = 1,
  alt = 2,
  ctrl = 4,
  meta = 8,
  hyper = 16,
  kitty_meta = 32,
  caps_lock = 64,
};
constexpr unsigned kAltLike = alt | meta | hyper | kitty_meta;

struct Form {
  const char* intro;  // after ESC: "[" (CSI), "O" (SS3) or "[[" (the Linux console's F1-F5)
  int number;         // the first parameter of a "~" form; 0 for a form ended by a letter
  char final;
  PcKey key;
  unsigned held = none;  // the modifiers the form itself stands for
};

// Every form may carry xterm's modifier parameter: CSI 1 ; m letter, CSI n ; m ~, SS3 m letter
// (older xterm, konsole). rxvt ends the "~" forms with $ for Shift, ^ for Ctrl, @ for both.
constexpr std::array kForms{
    // Cursor keys: CSI in normal cursor mode, SS3 in application mode.
    Form{"[", 0, 'A', kUp},
    Form{"[", 0, 'B', kDown},
    Form{"[", 0, 'C', kRight},
    Form{"[", 0, 'D', kLeft},
    Form{"[", 0, 'H', kHome},
    Form{"[", 0, 'F', kEnd},
    Form{"O", 0, 'A', kUp},
    Form{"O", 0, 'B', kDown},
    Form{"O", 0, 'C', kRight},
    Form{"O", 0, 'D', kLeft},
    Form{"O", 0, 'H', kHome},
    Form{"O", 0, 'F', kEnd},
    // Keypad 5: xterm and VTE (CSI E, SS3 E), the Linux console (CSI G).
    Form{"[", 0, 'E', kBegin},
    Form{"O", 0, 'E', kBegin},
    Form{"[", 0, 'G', kBegin},
    // kitty's keypad 5 with Num Lock off, when it is told apart from the other 5.
    Form{"[", 57427, '~', kBegin},
    // rxvt: Shift with the arrows is CSI and a small letter, Ctrl is SS3 and a small letter.
    Form{"[", 0, 'a', kUp, shift},
    Form{"[", 0, 'b', kDown, shift},
    Form{"[", 0, 'c', kRight, shift},
    Form{"[", 0, 'd', kLeft, shift},
    Form{"O", 0, 'a', kUp, ctrl},
    Form{"O", 0, 'b', kDown, ctrl},
    Form{"O", 0, 'c', kRight, ctrl},
    Form{"O", 0, 'd', kLeft, ctrl},
    // Editing keys in VT220 numbering (screen, tmux, the Linux console, VTE, konsole); 1 and 4
    // are Find and Select there, Home and End everywhere else. rxvt's Home and End are 7 and 8.
    Form{"[", 1, '~', kHome},
    Form{"[", 2, '~', kInsert},
    Form{"[", 3, '~', kDelete},
    Form{"[", 4, '~', kEnd},
    Form{"[", 5, '~', kPageUp},
    Form{"[", 6, '~', kPageDown},
    Form{"[", 7, '~', kHome},
    Form{"[", 8, '~', kEnd},
    // F1-F4: SS3 P-S (VT100, xterm), CSI 1 ; m P-S with modifiers (xterm).
    Form{"O", 0, 'P', f(1)},
    Form{"O", 0, 'Q', f(2)},
    Form{"O", 0, 'R', f(3)},
    Form{"O", 0, 'S', f(4)},
    Form{"[", 0, 'P', f(1)},
    Form{"[", 0, 'Q', f(2)},
    Form{"[", 0, 'R', f(3)},
    Form{"[", 0, 'S', f(4)},
    // F1-F5: CSI 11-15 ~ (rxvt, older xterm), CSI [ A-E (the Linux console).
    Form{"[", 11, '~', f(1)},
    Form{"[", 12, '~', f(2)},
    Form{"[", 13, '~', f(3)},
    Form{"[", 14, '~', f(4)},
    Form{"[", 15, '~', f(5)},
    Form{"[[", 0, 'A', f(1)},
    Form{"[[", 0, 'B', f(2)},
    Form{"[[", 0, 'C', f(3)},
    Form{"[[", 0, 'D', f(4)},
    Form{"[[", 0, 'E', f(5)},
    // F6-F12 everywhere.
    Form{"[", 17, '~', f(6)},
    Form{"[", 18, '~', f(7)},
    Form{"[", 19, '~', f(8)},
    Form{"[", 20, '~', f(9)},
    Form{"[", 21, '~', f(10)},
    Form{"[", 23, '~', f(11)},
    Form{"[", 24, '~', f(12)},
    // F13-F20, which rxvt and the Linux console send for Shift with F3-F10 (their Shift+F1 and
    // Shift+F2 are xterm's F11 and F12, and xterm wins).
    Form{"[", 25, '~', f(3), shift},
    Form{"[", 26, '~', f(4), shift},
    Form{"[", 28, '~', f(5), shift},
    Form{"[", 29, '~', f(6), shift},
    Form{"[", 31, '~', f(7), shift},
    Form{"[", 32, '~', f(8), shift},
    Form{"[", 33, '~', f(9), shift},
    Form{"[", 34, '~', f(10), shift},
    Form{"[", 0, 'Z', kBackTab},
    // The numeric keypad in application mode.
    Form{"O", 0, 'M', kKeypadEnter},
    Form{"O", 0, 'o', kKeypadSlash},
    Form{"O", 0, 'j', kKeypadStar},
    Form{"O", 0, 'm', kKeypadMinus},
    Form{"O", 0, 'k', kKeypadPlus},
    Form{"O", 0, 'n', kKeypadPoint},
    Form{"O", 0, 'l', kKeypadComma},
    Form{"O", 0, 'X', kKeypadEquals},
    Form{"O", 0, 'p', kKeypadDigits[0]},
    Form{"O", 0, 'q', kKeypadDigits[1]},
    Form{"O", 0, 'r', kKeypadDigits[2]},
    Form{"O", 0, 's', kKeypadDigits[3]},
    Form{"O", 0, 't', kKeypadDigits[4]},
    Form{"O", 0, 'u', kKeypadDigits[5]},
    Form{"O", 0, 'v', kKeypadDigits[6]},
    Form{"O", 0, 'w', kKeypadDigits[7]},
    Form{"O", 0, 'x', kKeypadDigits[8]},
    Form{"O", 0, 'y', kKeypadDigits[9]},
};

// The keypad with NumLock off where the terminal sends the digits' application forms for it
// (mlterm, st, zutty: NumLock gives them the digits as characters): its cursor and editing keys.
struct EditingForm {
  char final;  // after SS3
  PcKey key;
};
constexpr std::array kKeypadEditingForms{
    EditingForm{'p', kInsert},   EditingForm{'q', kEnd},    EditingForm{'r', kDown},
    EditingForm{'s', kPageDown}, EditingForm{'t', kLeft},   EditingForm{'u', kBegin},
    EditingForm{'v', kRight},    EditingForm{'w', kHome},   EditingForm{'x', kUp},
    EditingForm{'y', kPageUp},   EditingForm{'n', kDelete},
};

KeyEvent held_form(const PcKey& key, unsigned held) {
  if ((held & kAltLike) != 0) return key.alt;
  if ((held & ctrl) != 0) return key.ctrl;
  if ((held & shift) != 0) return key.shift;
  return key.plain;
}

// kitty's keypad keys, from code 57399 on: 0-9, . / * - + Enter = , and the keys that Num Lock
// turns into cursor and editing keys.
constexpr std::array kKittyKeypad{
    kKeypadDigits[0],
    kKeypadDigits[1],
    kKeypadDigits[2],
    kKeypadDigits[3],
    kKeypadDigits[4],
    kKeypadDigits[5],
    kKeypadDigits[6],
    kKeypadDigits[7],
    kKeypadDigits[8],
    kKeypadDigits[9],
    kKeypadPoint,
    kKeypadSlash,
    kKeypadStar,
    kKeypadMinus,
    kKeypadPlus,
    kKeypadEnter,
    kKeypadEquals,
    kKeypadComma,
    kLeft,
    kRight,
    kUp,
    kDown,
    kPageUp,
    kPageDown,
    kHome,
    kEnd,
    kInsert,
    kDelete,
    kBegin,
};
constexpr int kKittyKeypadFirst = 57399;
// kitty's codes for keys that are no keys of their own: Caps, Scroll and Num Lock, and the
// modifier keys, reported when pressed alone.
constexpr int kKittyLocksFirst = 57358;
constexpr int kKittyLocksLast = 57360;
constexpr int kKittyModifiersFirst = 57441;
constexpr int kKittyModifiersLast = 57454;
constexpr int kPrivateUseFirst = 57344;
constexpr int kPrivateUseLast = 63743;

constexpr int kEventRelease = 3;

// The parameters of a sequence: fields separated by ';', each of sub-fields separated by ':'
// (kitty's "code:shifted:base" and "modifiers:event"). An empty sub-field is kAbsent.
constexpr int kAbsent = -1;
using Fields = std::vector<std::vector<int>>;
constexpr std::size_t kMaxFields = 8;
constexpr std::size_t kMaxSubFields = 8;
constexpr int kLargestNumber = 9'999'999;

// Nothing when a parameter byte is not a digit or separator, or there are too many.
std::optional<Fields> fields_of(std::string_view parameters) {
  Fields fields;
  if (parameters.empty()) return fields;
  fields.emplace_back(1, kAbsent);
  for (const char character : parameters) {
    int& value = fields.back().back();
    if (character >= '0' && character <= '9') {
      value = std::min((value == kAbsent ? 0 : value) * 10 + (character - '0'), kLargestNumber);
    } else if (character == ':' && fields.back().size() < kMaxSubFields) {
      fields.back().push_back(kAbsent);
    } else if (character == ';' && fields.size() < kMaxFields) {
      fields.emplace_back(1, kAbsent);
    } else {
      return std::nullopt;
    }
  }
  return fields;
}

int field(const Fields& fields, std::size_t at, std::size_t sub, int otherwise) {
  if (at >= fields.size() || sub >= fields[at].size() || fields[at][sub] == kAbsent) {
    return otherwise;
  }
  return fields[at][sub];
}

// The numbers of the legacy forms: each field's first, an empty one counting as 1.
std::vector<int> numbers_of(const Fields& fields) {
  std::vector<int> numbers;
  for (std::size_t index = 0; index < fields.size(); ++index) {
    numbers.push_back(field(fields, index, 0, 1));
  }
  return numbers;
}

unsigned modifiers_of(int parameter) {
  return parameter >= 2 ? static_cast<unsigned>(parameter - 1) : none;
}

SequenceDecoding pc_key(KeyEvent event) {
  return {SequenceMeaning::key, event};
}

// A key of kitty's private-use range.
SequenceDecoding functional_key(int code, unsigned held) {
  if ((code >= kKittyLocksFirst && code <= kKittyLocksLast) ||
      (code >= kKittyModifiersFirst && code <= kKittyModifiersLast)) {
    return {SequenceMeaning::report, kNoPcKey};
  }
  const int keypad = code - kKittyKeypadFirst;
  if (keypad >= 0 && keypad < static_cast<int>(kKittyKeypad.size())) {
    return pc_key(held_form(kKittyKeypad[static_cast<std::size_t>(keypad)], held));
  }
  return pc_key(kNoPcKey);  // F13 and up, Print Screen, Pause, Menu, the media keys
}

// A key reported as a code (a Unicode character, or one of the few C0 keys) with its modifiers,
// the character Shift gives with it (shifted), the key of the PC layout in its place (base) and
// the text it typed, each kAbsent when not given. The PC keyboard's rules decide: Alt before
// Ctrl before Shift, and Ctrl or Alt with a letter of another layout go by the key's place.
SequenceDecoding reported_key(int code, int shifted, int base, unsigned held, int text) {
  const bool with_alt = (held & kAltLike) != 0;
  const bool with_ctrl = (held & ctrl) != 0;
  const bool with_shift = (held & shift) != 0;
  switch (code) {
    case 0x1B:
      return pc_key(with_alt ? KeyEvent{0x00, 0x01} : KeyEvent{0x1B, 0x01});
    case 0x0D:
      return pc_key(with_alt    ? KeyEvent{0x00, 0x1C}
                    : with_ctrl ? KeyEvent{0x0A, 0x1C}
                                : KeyEvent{0x0D, 0x1C});
    case 0x09:
      return pc_key(with_alt     ? KeyEvent{0x00, 0xA5}
                    : with_ctrl  ? KeyEvent{0x00, 0x94}
                    : with_shift ? KeyEvent{0x00, 0x0F}
                                 : KeyEvent{0x09, 0x0F});
    case 0x08:
    case 0x7F:
      return pc_key(with_alt    ? KeyEvent{0x00, 0x0E}
                    : with_ctrl ? KeyEvent{0x7F, 0x0E}
                                : KeyEvent{0x08, 0x0E});
    default:
      break;
  }
  if (code >= kPrivateUseFirst && code <= kPrivateUseLast) return functional_key(code, held);
  if ((with_alt || with_ctrl) && code >= 0x80 && base > 0 && base < 0x80) code = base;
  const bool ascii = code >= 0 && code < 0x80;
  const auto character = static_cast<std::uint8_t>(ascii ? code : 0);
  if (with_alt && with_ctrl) {
    return pc_key((character | 0x20) == 'c' ? KeyEvent{0x00, 0x00} : kNoPcKey);  // Ctrl+Break
  }
  if (with_alt) return pc_key(ascii ? alt_character_key(character) : kNoPcKey);
  if (with_ctrl) return pc_key(ascii ? ctrl_character_key(character) : kNoPcKey);

  int typed = code;
  if (text > 0) {
    typed = text;
  } else if (with_shift) {
    typed = shifted > 0 ? shifted : ascii ? shifted_character(character) : code;
  }
  const bool letter = (typed >= 'a' && typed <= 'z') || (typed >= 'A' && typed <= 'Z');
  if (text <= 0 && (held & caps_lock) != 0 && letter) typed ^= 0x20;
  if (typed <= 0) return pc_key(kNoPcKey);
  if (typed < 0x80) return pc_key(plain_key(static_cast<std::uint8_t>(typed)));
  if (const std::optional<std::uint8_t> pc =
          charset::unicode_to_cp437(static_cast<char32_t>(typed))) {
    return pc_key({*pc, 0});
  }
  return {SequenceMeaning::refused, kNoPcKey};
}

// CSI code : shifted : base ; modifiers : event ; text u (kitty, xterm's formatOtherKeys, tmux).
SequenceDecoding csi_u_key(const Fields& fields) {
  if (field(fields, 1, 1, 1) == kEventRelease) return {SequenceMeaning::report, kNoPcKey};
  return reported_key(field(fields, 0, 0, 0), field(fields, 0, 1, kAbsent),
                      field(fields, 0, 2, kAbsent), modifiers_of(field(fields, 1, 0, 1)),
                      field(fields, 2, 0, kAbsent));
}

bool is_report(std::string_view parameters, char final, const std::vector<int>* numbers) {
  // Private parameters (< = > ?) begin answers and SGR mouse reports, never keys.
  if (!parameters.empty() && parameters.front() >= '<' && parameters.front() <= '?') return true;
  if (std::string_view("MmIORtcnyx").find(final) != std::string_view::npos) return true;
  // The bracketed paste markers.
  return final == '~' && numbers != nullptr && numbers->size() == 1 &&
         ((*numbers)[0] == 200 || (*numbers)[0] == 201);
}

std::optional<KeyEvent> form_key(std::string_view intro, char final,
                                 const std::vector<int>& numbers) {
  if (numbers.size() > 2) return std::nullopt;
  unsigned held = none;
  char form_final = final;
  if (intro == "[" && (final == '$' || final == '^' || final == '@')) {
    held = final == '$' ? shift : final == '^' ? ctrl : (ctrl | shift);
    form_final = '~';
  }
  int number = 0;
  int modifier_parameter = 1;
  if (form_final == '~') {
    if (numbers.empty()) return std::nullopt;
    number = numbers[0];
    if (numbers.size() == 2) modifier_parameter = numbers[1];
  } else if (numbers.size() == 2) {
    if (numbers[0] != 1) return std::nullopt;
    modifier_parameter = numbers[1];
  } else if (numbers.size() == 1) {
    // A lone number is the modifier: SS3 m letter (older xterm, konsole), CSI m and a capital
    // (older xterm's CSI 5 D for Ctrl+Left); CSI 1 letter is the letter form unmodified. rxvt's
    // small letters carry none, and CSI n c is no key.
    if (intro == "[" && (final < 'A' || final > 'Z') && numbers[0] != 1) return std::nullopt;
    modifier_parameter = numbers[0];
  }
  held |= modifiers_of(modifier_parameter);

  const auto form = std::find_if(kForms.begin(), kForms.end(), [&](const Form& candidate) {
    return intro == candidate.intro && candidate.final == form_final && candidate.number == number;
  });
  if (form == kForms.end()) return std::nullopt;
  return held_form(form->key, held | form->held);
}

}  // namespace

SequenceDecoding decode_known_sequence(std::string_view sequence) {
  if (sequence.size() < 3 || sequence[0] != '\x1b') return {};
  std::string_view intro = sequence.substr(1, 1);
  std::string_view body = sequence.substr(2);
  if (intro == "[" && body.size() == 2 && body[0] == '[') {
    intro = "[[";
    body.remove_prefix(1);
  }
  const char final = body.back();
  const std::string_view parameters = body.substr(0, body.size() - 1);
  const std::optional<Fields> fields = fields_of(parameters);
  std::optional<std::vector<int>> numbers;
  if (fields) {
    if (intro == "[" && final == 'u') return csi_u_key(*fields);
    // CSI 27 ; modifiers ; code ~ (xterm's modifyOtherKeys, tmux)
    if (intro == "[" && final == '~' && fields->size() == 3 && field(*fields, 0, 0, 0) == 27) {
      return reported_key(field(*fields, 2, 0, 0), kAbsent, kAbsent,
                          modifiers_of(field(*fields, 1, 0, 1)), kAbsent);
    }
    // kitty's release of a cursor, editing or function key
    if (field(*fields, 1, 1, 1) == kEventRelease) return {SequenceMeaning::report, kNoPcKey};
    numbers = numbers_of(*fields);
    if (const std::optional<KeyEvent> key = form_key(intro, final, *numbers)) {
      return {SequenceMeaning::key, *key};
    }
  }
  if (intro == "[" && is_report(parameters, final, numbers ? &*numbers : nullptr)) {
    return {SequenceMeaning::report, kNoPcKey};
  }
  return {};
}

std::vector<std::pair<std::string, KeyEvent>> keypad_editing_forms() {
  std::vector<std::pair<std::string, KeyEvent>> forms;
  for (const EditingForm& form : kKeypadEditingForms) {
    forms.emplace_back(std::string("\x1bO") + form.final, form.key.plain);
  }
  return forms;
}

std::optional<TerminalAnswer> answer_of(std::string_view sequence) {
  // CSI ? flags u
  constexpr std::string_view kKeyboardFlags = "\x1b[?";
  if (sequence.size() > kKeyboardFlags.size() + 1 && sequence.starts_with(kKeyboardFlags) &&
      sequence.back() == 'u') {
    const std::string_view flags =
        sequence.substr(kKeyboardFlags.size(), sequence.size() - kKeyboardFlags.size() - 1);
    if (flags.find_first_not_of("0123456789") == std::string_view::npos) {
      return TerminalAnswer{TerminalAnswer::Kind::keyboard_protocol, std::string(flags)};
    }
  }
  // CSI ? attributes c
  if (sequence.starts_with(kKeyboardFlags) && sequence.back() == 'c') {
    return TerminalAnswer{TerminalAnswer::Kind::device_attributes,
                          std::string(sequence.substr(kKeyboardFlags.size()))};
  }
  return std::nullopt;
}

std::optional<TerminalAnswer> string_answer(char introducer, std::string_view body) {
  if (introducer != 'P') return std::nullopt;
  // DCS > | name(version) ST
  if (body.starts_with(">|")) {
    return TerminalAnswer{TerminalAnswer::Kind::version, std::string(body.substr(2))};
  }
  // DCS 1 + r 5373 = value in hexadecimal ST: the terminal's own Ss
  constexpr std::string_view kCursorStyle = "1+r5373=";
  if (!body.starts_with(kCursorStyle)) return std::nullopt;
  const std::string_view hex = body.substr(kCursorStyle.size());
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string style;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    unsigned value = 0;
    const char* pair = hex.data() + at;
    if (std::from_chars(pair, pair + 2, value, 16).ptr != pair + 2) return std::nullopt;
    style.push_back(static_cast<char>(value));
  }
  return TerminalAnswer{TerminalAnswer::Kind::cursor_style, style};
}

KeyEvent with_alt(KeyEvent event) {
  for (const Form& form : kForms) {
    const PcKey& key = form.key;
    if (key.plain == event || key.shift == event || key.ctrl == event) return key.alt;
  }
  return kNoPcKey;
}

}  // namespace clacker::platform
