#include "platform/keys/key_sequence_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/keys/known_key_sequences.hpp"
#include "platform/keys/terminal_input.hpp"
#include "platform/terminal/terminal_capabilities.hpp"

namespace clacker::platform {
namespace {

using console::KeyEvent;

console::TakenKey key(std::uint8_t character, std::uint8_t scan) {
  return {console::InputOutcome::key, {character, scan}};
}
const console::TakenKey kRefused{console::InputOutcome::refused, {}};
const console::TakenKey kNoKey{console::InputOutcome::key, kNoPcKey};

std::vector<console::TakenKey> drain(KeySequenceDecoder& decoder) {
  std::vector<console::TakenKey> keys;
  while (const std::optional<console::TakenKey> k = decoder.take()) keys.push_back(*k);
  return keys;
}

std::string describe(const std::vector<console::TakenKey>& keys) {
  std::string out;
  for (const console::TakenKey& k : keys) {
    out += k.outcome == console::InputOutcome::refused
               ? std::string("refused ")
               : std::to_string(k.event.character) + "/" + std::to_string(k.event.scan) + " ";
  }
  return out.empty() ? "nothing" : out;
}

// The bindings of a real terminfo entry, in the keypad transmit mode they are given for.
std::vector<KeyBinding> bindings_of(const char* term_name) {
  if (!load_terminfo_entry(term_name)) return {};
  return key_bindings_from_terminfo();
}

struct Case {
  std::string bytes;
  std::vector<console::TakenKey> keys;
};

void expect_cases(const std::vector<KeyBinding>& bindings, std::uint8_t erase,
                  const std::vector<Case>& cases, std::string_view codeset = "UTF-8") {
  for (const Case& c : cases) {
    KeySequenceDecoder decoder(bindings, erase, codeset);
    decoder.feed(c.bytes);
    decoder.elapse(kSequenceDelayMs);
    const std::vector<console::TakenKey> got = drain(decoder);
    std::string printable;
    for (const char b : c.bytes) printable += std::to_string(static_cast<std::uint8_t>(b)) + " ";
    EXPECT_EQ(describe(got), describe(c.keys)) << "bytes " << printable;
    EXPECT_FALSE(decoder.waiting());
  }
}

TEST(KeySequenceDecoder, DecodesAnXtermsKeysToPcKeys) {
  const std::vector<KeyBinding> xterm = bindings_of("xterm-256color");
  ASSERT_FALSE(xterm.empty()) << "terminfo has no xterm-256color entry";
  expect_cases(xterm, 0x7F,
               {
                   {"\x1bOP", {key(0, 0x3B)}},        // F1
                   {"\x1b[15~", {key(0, 0x3F)}},      // F5
                   {"\x1b[21~", {key(0, 0x44)}},      // F10
                   {"\x1b[23~", {key(0, 0x85)}},      // F11
                   {"\x1b[24~", {key(0, 0x86)}},      // F12
                   {"\x1b[1;2P", {key(0, 0x54)}},     // Shift+F1
                   {"\x1b[1;5P", {key(0, 0x5E)}},     // Ctrl+F1
                   {"\x1b[1;3P", {key(0, 0x68)}},     // Alt+F1
                   {"\x1b[21;3~", {key(0, 0x71)}},    // Alt+F10
                   {"\x1b[24;2~", {key(0, 0x88)}},    // Shift+F12
                   {"\x1b[23;5~", {key(0, 0x89)}},    // Ctrl+F11
                   {"\x1b[24;3~", {key(0, 0x8C)}},    // Alt+F12
                   {"\x1bOA", {key(0xE0, 0x48)}},     // Up
                   {"\x1bOD", {key(0xE0, 0x4B)}},     // Left
                   {"\x1b[D", {key(0xE0, 0x4B)}},     // Left, normal cursor mode
                   {"\x1bOH", {key(0xE0, 0x47)}},     // Home
                   {"\x1bOF", {key(0xE0, 0x4F)}},     // End
                   {"\x1b[5~", {key(0xE0, 0x49)}},    // PgUp
                   {"\x1b[6~", {key(0xE0, 0x51)}},    // PgDn
                   {"\x1b[2~", {key(0xE0, 0x52)}},    // Ins
                   {"\x1b[3~", {key(0xE0, 0x53)}},    // Del
                   {"\x1b[1;2D", {key(0xE0, 0x4B)}},  // Shift+Left
                   {"\x1b[1;5D", {key(0xE0, 0x73)}},  // Ctrl+Left
                   {"\x1b[1;5C", {key(0xE0, 0x74)}},  // Ctrl+Right
                   {"\x1b[1;5F", {key(0xE0, 0x75)}},  // Ctrl+End
                   {"\x1b[1;5H", {key(0xE0, 0x77)}},  // Ctrl+Home
                   {"\x1b[5;5~", {key(0xE0, 0x84)}},  // Ctrl+PgUp
                   {"\x1b[6;5~", {key(0xE0, 0x76)}},  // Ctrl+PgDn
                   {"\x1b[1;3A", {key(0, 0x98)}},     // Alt+Up
                   {"\x1b[Z", {key(0, 0x0F)}},        // Shift+Tab
                   {"\x1bOM", {key(0x0D, 0xE0)}},     // keypad Enter
                   {"\x1b[M", {}},  // a mouse report's start: no key, and above all not Enter
                   {"\x1b\x1bOA", {key(0, 0x98)}},  // Alt+Up, rxvt's way
                   {"\x1b\x1b", {key(0x1B, 0x01), key(0x1B, 0x01)}},
                   {"\x1b\x1bx", {key(0x1B, 0x01), key(0, 0x2D)}},
                   {"a\x1bOBb", {key('a', 0x1E), key(0xE0, 0x50), key('b', 0x30)}},
               });
}

TEST(KeySequenceDecoder, DecodesBytesWithoutABindingByRule) {
  expect_cases(
      {}, 0x7F,
      {
          {"\x1b", {key(0x1B, 0x01)}},  // Esc, once settled
          {"\x1b"
           "a",
           {key(0, 0x1E)}},           // Alt+A
          {"\x1bZ", {key(0, 0x2C)}},  // Alt+Shift+Z
          {"\x1b"
           "1",
           {key(0, 0x78)}},  // Alt+1
          {"\x1b"
           "0",
           {key(0, 0x81)}},           // Alt+0
          {"\x1b-", {key(0, 0x82)}},  // Alt+-
          {"\x1b=", {key(0, 0x83)}},  // Alt+=
          {"\x1bO", {key(0, 0x18)}},  // Alt+O, once settled
          {"\x1b\x03", {key(0, 0)}},  // the break code
          {"\x1b!", {key(0, 0x78)}},  // Alt+Shift+1 is Alt+1
          // Alt with punctuation, Backspace or a character from beyond ASCII: keys that make
          // nothing, so that they end a discard of type-ahead as every such key does.
          {"\x1b;", {key(0, 0x27)}},
          {"\x1b,", {key(0, 0x33)}},
          {"\x1b.", {key(0, 0x34)}},
          {"\x1b/", {key(0, 0x35)}},
          {"\x1b\x7f", {key(0, 0x0E)}},
          {"\x1b\xc3\xa9", {kNoKey}},
          {std::string(1, '\0'), {key(0, 0x03)}},  // Ctrl+2
          {"\x7f", {key(0x08, 0x0E)}},             // Backspace
          {"\x08", {key(0x08, 0x23)}},             // Ctrl+H
          {"\r", {key(0x0D, 0x1C)}},
          {"\n", {key(0x0A, 0x24)}},
          {"\t", {key(0x09, 0x0F)}},
          {"\x03", {key(0x03, 0x2E)}},  // Ctrl+C
          {"\x14", {key(0x14, 0x14)}},  // Ctrl+T
          {"\x1c\x1d", {key(0x1C, 0x2B), key(0x1D, 0x1B)}},
          {"aA1 ~", {key('a', 0x1E), key('A', 0x1E), key('1', 0x02), key(' ', 0x39), key('~', 0)}},
          {"\xc3\xa9", {key(130, 0)}},       // é
          {"\xc3\xbc", {key(129, 0)}},       // ü
          {"\xe2\x96\x91", {key(176, 0)}},   // ░
          {"\xc2\xa3", {key(156, 0)}},       // £
          {"\xce\xb1", {key(224, 0)}},       // α: decodes to nothing
          {"\xe2\x82\xac", {kRefused}},      // € is not in the set
          {"\xf0\x9f\x98\x80", {kRefused}},  // nor is an emoji
          {"\xc2\x85", {kRefused}},          // a C1 control
      });
}

TEST(KeySequenceDecoder, SwallowsUnknownSequencesAndRefusesBrokenUtf8) {
  expect_cases({}, 0x7F,
               {
                   {"\x1b[99~x", {kNoKey, key('x', 0x2D)}},  // a key nobody here knows
                   {"\x1b[1;9X", {kNoKey}},
                   {"\x1b[?1;2c", {}},     // a terminal's answer
                   {"\x1b[<0;12;5M", {}},  // a mouse report
                   {"\x1bO!yz", {kNoKey, key('z', 0x2C)}},
                   {"\x1b[", {key(0, 0x1A)}},        // Alt+[, once settled
                   {"\x1b[1;5", {}},                 // cut short
                   {"\x1b[1\r", {key(0x0D, 0x1C)}},  // a control byte ends it
                   {"\x1b[1\x1b"
                    "a",
                    {key(0, 0x1E)}},
                   {"\x1b[" + std::string(500, '1') + "Az", {kNoKey, key('z', 0x2C)}},
                   {"\xff", {kRefused}},
                   {"\x80", {kRefused}},
                   {"\xc3"
                    "a",
                    {kRefused, key('a', 0x1E)}},
                   {"\xc3", {kRefused}},  // cut short
                   {"\xe2\x96", {kRefused}},
                   {"\xc0\xaf", {kRefused, kRefused}},                // overlong /
                   {"\xe0\x80\x80", {kRefused, kRefused, kRefused}},  // overlong NUL
                   {"\xed\xa0\x80", {kRefused, kRefused, kRefused}},  // a surrogate
                   {"\xf4\x90\x80\x80", {kRefused, kRefused, kRefused, kRefused}},
                   {"\xc3\x1b"
                    "a",
                    {kRefused, key(0, 0x1E)}},
               });
}

// What xterm, VTE, konsole, rxvt, the Linux console, screen and tmux send, understood with no
// terminfo entry behind it (TERM names some other terminal, or a poorer one).
TEST(KeySequenceDecoder, DecodesTheFormsCommonTerminalsSendWithoutTheirEntry) {
  expect_cases(
      {}, 0x7F,
      {
          // Cursor keys, normal and application mode.
          {"\x1b[A", {key(0xE0, 0x48)}},
          {"\x1b[B", {key(0xE0, 0x50)}},
          {"\x1b[C", {key(0xE0, 0x4D)}},
          {"\x1b[D", {key(0xE0, 0x4B)}},
          {"\x1b[H", {key(0xE0, 0x47)}},
          {"\x1b[F", {key(0xE0, 0x4F)}},
          {"\x1bOA", {key(0xE0, 0x48)}},
          {"\x1bOD", {key(0xE0, 0x4B)}},
          {"\x1bOH", {key(0xE0, 0x47)}},
          {"\x1bOF", {key(0xE0, 0x4F)}},
          // Editing keys: VT220 numbering (1 and 4 are Home and End), rxvt's 7 and 8.
          {"\x1b[1~", {key(0xE0, 0x47)}},
          {"\x1b[2~", {key(0xE0, 0x52)}},
          {"\x1b[3~", {key(0xE0, 0x53)}},
          {"\x1b[4~", {key(0xE0, 0x4F)}},
          {"\x1b[5~", {key(0xE0, 0x49)}},
          {"\x1b[6~", {key(0xE0, 0x51)}},
          {"\x1b[7~", {key(0xE0, 0x47)}},
          {"\x1b[8~", {key(0xE0, 0x4F)}},
          // xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl+Shift, 7 Ctrl+Alt, 9 Meta.
          {"\x1b[1;5D", {key(0xE0, 0x73)}},
          {"\x1b[1;5C", {key(0xE0, 0x74)}},
          {"\x1b[1;5F", {key(0xE0, 0x75)}},
          {"\x1b[1;5H", {key(0xE0, 0x77)}},
          {"\x1b[1;2D", {key(0xE0, 0x4B)}},
          {"\x1b[1;6D", {key(0xE0, 0x73)}},
          {"\x1b[1;3D", {key(0, 0x9B)}},
          {"\x1b[1;7D", {key(0, 0x9B)}},
          {"\x1b[1;9D", {key(0, 0x9B)}},
          {"\x1b[1;5A", {key(0xE0, 0x8D)}},
          {"\x1b[4;5~", {key(0xE0, 0x75)}},
          {"\x1b[3;5~", {key(0xE0, 0x93)}},
          {"\x1b[5;5~", {key(0xE0, 0x84)}},
          {"\x1b[6;5~", {key(0xE0, 0x76)}},
          {"\x1b[2;3~", {key(0, 0xA2)}},
          {"\x1bO5D", {key(0xE0, 0x73)}},  // older xterm, konsole
                                           // rxvt: $ Shift, ^ Ctrl, @ Ctrl+Shift; Shift+arrow CSI
                                           // a-d, Ctrl+arrow SS3 a-d.
          {"\x1b[7^", {key(0xE0, 0x77)}},
          {"\x1b[8^", {key(0xE0, 0x75)}},
          {"\x1b[8@", {key(0xE0, 0x75)}},
          {"\x1b[7$", {key(0xE0, 0x47)}},
          {"\x1b[3$", {key(0xE0, 0x53)}},
          {"\x1b[d", {key(0xE0, 0x4B)}},
          {"\x1b[a", {key(0xE0, 0x48)}},
          {"\x1bOd", {key(0xE0, 0x73)}},
          {"\x1bOc", {key(0xE0, 0x74)}},
          // Function keys.
          {"\x1bOP", {key(0, 0x3B)}},
          {"\x1bOS", {key(0, 0x3E)}},
          {"\x1b[1;2P", {key(0, 0x54)}},
          {"\x1b[1;5R", {key(0, 0x60)}},
          {"\x1bO2P", {key(0, 0x54)}},
          {"\x1b[11~", {key(0, 0x3B)}},
          {"\x1b[15~", {key(0, 0x3F)}},
          {"\x1b[[A", {key(0, 0x3B)}},
          {"\x1b[[E", {key(0, 0x3F)}},
          {"\x1b[17~", {key(0, 0x40)}},
          {"\x1b[21~", {key(0, 0x44)}},
          {"\x1b[23~", {key(0, 0x85)}},
          {"\x1b[24~", {key(0, 0x86)}},
          {"\x1b[24;5~", {key(0, 0x8A)}},
          {"\x1b[21;3~", {key(0, 0x71)}},
          {"\x1b[25~", {key(0, 0x56)}},  // F13: Shift+F3 on rxvt and the Linux console
          {"\x1b[34~", {key(0, 0x5D)}},
          {"\x1b[11^", {key(0, 0x5E)}},
          {"\x1b[23$", {key(0, 0x87)}},
          {"\x1b[Z", {key(0, 0x0F)}},
          // The numeric keypad in application mode; keypad 5 with Num Lock off makes nothing.
          {"\x1bOM", {key(0x0D, 0xE0)}},
          {"\x1bOo", {key('/', 0xE0)}},
          {"\x1bOj", {key('*', 0x37)}},
          {"\x1bOk", {key('+', 0x4E)}},
          {"\x1bOm", {key('-', 0x4A)}},
          {"\x1bOn", {key('.', 0x53)}},
          {"\x1bOX", {key('=', 0x0D)}},
          {"\x1bOp", {key('0', 0x52)}},
          {"\x1bOw", {key('7', 0x47)}},
          {"\x1bOy", {key('9', 0x49)}},
          {"\x1b[E", {key(0, 0x4C)}},
          {"\x1b[G", {key(0, 0x4C)}},
          // rxvt's Alt: ESC before the key's sequence.
          {"\x1b\x1b[D", {key(0, 0x9B)}},
          {"\x1b\x1bOP", {key(0, 0x68)}},
          {"\x1b\x1b[3~", {key(0, 0xA3)}},
      });
}

TEST(KeySequenceDecoder, TheTerminalsOwnEntryWinsWhereTerminalsDisagree) {
  // A terminal whose entry gives ESC [ 1 ~ to Insert and ESC O M to Enter.
  expect_cases({{"\x1b[1~", {0xE0, 0x52}}, {"\x1bOM", {0x0D, 0x1C}}}, 0x7F,
               {
                   {"\x1b[1~", {key(0xE0, 0x52)}},
                   {"\x1bOM", {key(0x0D, 0x1C)}},
                   {"\x1b[4~", {key(0xE0, 0x4F)}},  // the rest still as everywhere
               });
}

// Mouse and focus reports, paste markers, answers and strings are consumed whole and make no key;
// only what comes around them is typed.
TEST(KeySequenceDecoder, TerminalReportsAndStringsAreNoKeys) {
  const std::vector<KeyBinding> xterm = bindings_of("xterm-256color");
  ASSERT_FALSE(xterm.empty()) << "terminfo has no xterm-256color entry";
  expect_cases(xterm, 0x7F,
               {
                   {"\x1b[M !!a", {key('a', 0x1E)}},  // X10 mouse: three raw bytes
                   {"\x1b[M\x1b\r\x7f"
                    "a",
                    {key('a', 0x1E)}},
                   {"\x1b[<0;12;5Ma\x1b[<0;12;5m", {key('a', 0x1E)}},  // SGR mouse
                   {"\x1b[32;12;5M", {}},                              // urxvt mouse
                   {"\x1b[I\x1b[O", {}},                               // focus in, out
                   {"\x1b[200~hi\x1b[201~", {key('h', 0x23), key('i', 0x17)}},
                   {"\x1b[12;40R", {}},  // cursor position
                   {"\x1b[0n", {}},
                   {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", {}},
                   {"\x1b[>41;380;0c", {}},
                   {"\x1b[8;25;80t", {}},
                   {"\x1b]11;rgb:0000/0000/0000\x07", {}},  // OSC ended by BEL
                   {"\x1b]0;title\x1b\\a", {key('a', 0x1E)}},
                   {"\x1bP1$r0m\x1b\\", {}},  // DCS
                   {"\x1b_x\x1b\\", {}},      // APC
                   {"\x1b]" + std::string(1000, 'x') + "\x07", {}},
                   {"\x1b]0;t\x1b[A", {key(0xE0, 0x48)}},  // ended by the next sequence
                   {"\x1b]0;t\x18"
                    "a",
                    {key('a', 0x1E)}},  // cancelled
                   // A string that ends in Enter was typed after Alt: Alt+] and the keys. One that
                   // falls silent is dropped whole; an introducer alone was Alt with its key.
                   {"\x1b]ab\r", {key(0, 0x1B), key('a', 0x1E), key('b', 0x30), key(0x0D, 0x1C)}},
                   {"\x1b]" + std::string(300, 'x') + "\r", {key(0x0D, 0x1C)}},
                   {"\x1bPab", {}},
                   {"\x1b]\xc3\xa9", {}},
                   {"\x1b]52;c;aGVsbG8=", {}},
                   {"\x1b]0;t\x1b", {}},
                   {"\x1bP", {key(0, 0x19)}},
                   {"\x1b_", {key(0, 0x82)}},
               });
}

// A paste is typed, whatever mode the terminal was left in: inside the bracketed paste's markers a
// line feed ends the line as Return does, CR LF as one; outside them it is Ctrl+J, as typed.
TEST(KeySequenceDecoder, APastesLineFeedsEndItsLinesAsReturnDoes) {
  const console::TakenKey enter = key(0x0D, 0x1C);
  expect_cases({}, 0x7F,
               {
                   {"\x1b[200~a\nb\n\x1b[201~", {key('a', 0x1E), enter, key('b', 0x30), enter}},
                   {"\x1b[200~a\r\nb\r\n\x1b[201~", {key('a', 0x1E), enter, key('b', 0x30), enter}},
                   {"\x1b[200~\n\n\r\r\x1b[201~", {enter, enter, enter, enter}},
                   {"\x1b[200~a\x1b[201~\n", {key('a', 0x1E), key(0x0A, 0x24)}},
                   {"\x1b[200~\r\x1b[201~\n", {enter, key(0x0A, 0x24)}},
                   {"a\nb", {key('a', 0x1E), key(0x0A, 0x24), key('b', 0x30)}},
               });
  // A paste whose end was discarded does not make later line feeds Returns.
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.feed("\x1b[200~a");
  decoder.reset();
  decoder.feed("\n");
  EXPECT_EQ(describe(drain(decoder)), describe({key(0x0A, 0x24)}));
}

// The answers to the session's questions are no keys, and are kept for it in the order they
// came; other reports and strings give none.
TEST(KeySequenceDecoder, KeepsTheTerminalsAnswersApartFromTheKeys) {
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.feed(
      "\x1b[?0ua\x1bP>|kitty(0.26.5)\x1b\\\x1bP0+r5373\x1b\\\x1bP1+r5373=1B5B25703125642071\x1b\\"
      "\x1b[?2004;2$y\x1b[?62;c\x1bP1$r0m\x1b\\\xc2\x90>|XTerm(379)\xc2\x9c\x1b[?7u");
  EXPECT_EQ(describe(drain(decoder)), describe({key('a', 0x1E)}));
  std::vector<std::pair<TerminalAnswer::Kind, std::string>> answers;
  while (std::optional<TerminalAnswer> answer = decoder.take_answer()) {
    answers.emplace_back(answer->kind, answer->text);
  }
  const std::vector<std::pair<TerminalAnswer::Kind, std::string>> expected{
      {TerminalAnswer::Kind::keyboard_protocol, "0"},
      {TerminalAnswer::Kind::version, "kitty(0.26.5)"},
      {TerminalAnswer::Kind::cursor_style, "\x1b[%p1%d q"},
      {TerminalAnswer::Kind::device_attributes, "62;c"},
      {TerminalAnswer::Kind::version, "XTerm(379)"},
      {TerminalAnswer::Kind::keyboard_protocol, "7"},
  };
  EXPECT_EQ(answers, expected);
}

// mlterm, st and zutty send the digits' application forms for the keypad with NumLock off, and
// the digits as characters with it on: there the forms are the cursor and editing keys. xterm
// keeps them as the digits.
TEST(KeySequenceDecoder, TheKeypadsDigitFormsEditWhereTheTerminalSendsThemWithNumLockOff) {
  for (const char* term : {"mlterm", "st-256color"}) {
    SCOPED_TRACE(term);
    const std::vector<KeyBinding> bindings = bindings_of(term);
    ASSERT_FALSE(bindings.empty()) << "terminfo has no " << term << " entry";
    expect_cases(bindings, 0x7F,
                 {
                     {"\x1bOw", {key(0xE0, 0x47)}},  // Home
                     {"\x1bOt", {key(0xE0, 0x4B)}},  // Left
                     {"\x1bOn", {key(0xE0, 0x53)}},  // Delete
                     {"\x1bOp", {key(0xE0, 0x52)}},  // Insert
                     {"\x1bOu", {key(0, 0x4C)}},     // the 5 between them
                     {"\x1bOk", {key('+', 0x4E)}},
                     {"\x1bOM", {key(0x0D, 0xE0)}},
                 });
  }
  expect_cases(bindings_of("xterm-256color"), 0x7F,
               {{"\x1bOw", {key('7', 0x47)}}, {"\x1bOn", {key('.', 0x53)}}});
  setenv("ZUTTY_VERSION", "0.14", 1);
  expect_cases(bindings_of("xterm-256color"), 0x7F, {{"\x1bOw", {key(0xE0, 0x47)}}});
  // tmux inside zutty inherits the variable and sends the forms for the digits.
  expect_cases(bindings_of("tmux-256color"), 0x7F, {{"\x1bOw", {key('7', 0x47)}}});
  unsetenv("ZUTTY_VERSION");
}

// In xterm's modifyOtherKeys Ctrl+H is a sequence of its own, and BS is what Ctrl+Backspace
// sends: 127 typed, as on the PC. Elsewhere BS is Ctrl+H, and the erase character Backspace.
TEST(KeySequenceDecoder, BsIsCtrlBackspaceWhereCtrlHComesAsASequence) {
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.feed("\x08\x7f");
  decoder.set_bs_is_ctrl_backspace(true);
  decoder.feed("\x08\x7f\x1b[27;5;104~\x1b[27;5;13~");
  EXPECT_EQ(describe(drain(decoder)),
            describe({key(0x08, 0x23), key(0x08, 0x0E), key(0x7F, 0x0E), key(0x08, 0x0E),
                      key(0x08, 0x23), key(0x0A, 0x1C)}));
}

// The kitty keyboard protocol: CSI code : shifted : base ; modifiers : event ; text u, and its
// event types on the legacy forms. Modifiers are 1 + Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16,
// Meta 32, Caps Lock 64, Num Lock 128; events 1 press, 2 repeat, 3 release. Each key comes out as
// the PC key a plain terminal's bytes give, with the PC's rules for what a modifier does.
TEST(KeySequenceDecoder, DecodesTheKittyKeyboardProtocol) {
  expect_cases(
      {}, 0x7F,
      {
          // Text keys: the code is the unshifted key.
          {"\x1b[97u", {key('a', 0x1E)}},
          {"\x1b[97;2u", {key('A', 0x1E)}},     // Shift: the US layout's shifted key
          {"\x1b[97:65;2u", {key('A', 0x1E)}},  // Shift with the shifted key reported
          {"\x1b[49;2u", {key('!', 0)}},
          {"\x1b[49:43;2u", {key('+', 0)}},     // another layout's Shift+1
          {"\x1b[97;65u", {key('A', 0x1E)}},    // Caps Lock
          {"\x1b[97;66u", {key('a', 0x1E)}},    // Caps Lock and Shift
          {"\x1b[97;129u", {key('a', 0x1E)}},   // Num Lock changes no letter
          {"\x1b[97;2;65u", {key('A', 0x1E)}},  // the text reported with the key
          {"\x1b[0;;229u", {key(134, 0)}},      // text alone: å
          {"\x1b[233u", {key(130, 0)}},         // é
          {"\x1b[8364u", {kRefused}},           // € is not in code page 437
          {"\x1b[32u", {key(' ', 0x39)}},
          // Ctrl: letters give their control byte, Ctrl+C the break by the line editor's rule.
          {"\x1b[97;5u", {key(0x01, 0x1E)}},
          {"\x1b[99;5u", {key(0x03, 0x2E)}},
          {"\x1b[97;6u", {key(0x01, 0x1E)}},  // Ctrl+Shift+A is Ctrl+A on the PC
          {"\x1b[116;5u", {key(0x14, 0x14)}},
          {"\x1b[1089::99;5u", {key(0x03, 0x2E)}},  // Ctrl with a Cyrillic layout's C key
          {"\x1b[91;5u", {key(0x1B, 0x1A)}},        // Ctrl+[
          {"\x1b[92;5u", {key(0x1C, 0x2B)}},        // Ctrl+backslash
          {"\x1b[50;5u", {key(0x00, 0x03)}},        // Ctrl+2
          {"\x1b[54;5u", {key(0x1E, 0x07)}},        // Ctrl+6
          {"\x1b[32;5u", {key(' ', 0x39)}},         // Ctrl+Space
          {"\x1b[49;5u", {kNoKey}},                 // Ctrl+1: the PC has none
          {"\x1b[59;5u", {kNoKey}},
          // Alt, and the modifiers the PC lacks, which count as Alt.
          {"\x1b[97;3u", {key(0, 0x1E)}},
          {"\x1b[97;4u", {key(0, 0x1E)}},  // Alt+Shift+A
          {"\x1b[49;3u", {key(0, 0x78)}},
          {"\x1b[97;9u", {key(0, 0x1E)}},   // Super
          {"\x1b[97;33u", {key(0, 0x1E)}},  // Meta
          {"\x1b[233;3u", {kNoKey}},        // Alt+é
          {"\x1b[99;7u", {key(0, 0)}},      // Ctrl+Alt+C: the break code
          {"\x1b[97;7u",
           {kNoKey}},  // Ctrl+Alt+A
                       // The C0 keys, which the protocol reports as CSI u once told to.
          {"\x1b[13u", {key(0x0D, 0x1C)}},
          {"\x1b[13;2u", {key(0x0D, 0x1C)}},
          {"\x1b[13;5u", {key(0x0A, 0x1C)}},
          {"\x1b[13;3u", {key(0, 0x1C)}},
          {"\x1b[27u", {key(0x1B, 0x01)}},
          {"\x1b[27;3u", {key(0, 0x01)}},
          {"\x1b[127u", {key(0x08, 0x0E)}},
          {"\x1b[127;5u", {key(0x7F, 0x0E)}},
          {"\x1b[127;3u", {key(0, 0x0E)}},
          {"\x1b[9u", {key(0x09, 0x0F)}},
          {"\x1b[9;2u", {key(0, 0x0F)}},
          {"\x1b[9;5u", {key(0, 0x94)}},
          {"\x1b[9;3u", {key(0, 0xA5)}},
          // Presses and repeats are keys, releases nothing, on every form.
          {"\x1b[97;1:1u", {key('a', 0x1E)}},
          {"\x1b[97;1:2u", {key('a', 0x1E)}},
          {"\x1b[97;1:3u", {}},
          {"\x1b[13;1:3u", {}},
          {"\x1b[99;5:3u", {}},
          {"\x1b[1;5:2D", {key(0xE0, 0x73)}},
          {"\x1b[1;1:3D", {}},
          {"\x1b[3;1:3~", {}},
          {"\x1b[3;1:1~", {key(0xE0, 0x53)}},
          {"\x1b[1;2:3P", {}},
          {"\x1b[97;1:3u\x1b[98;1:1u\x1b[98;1:3u", {key('b', 0x30)}},
          // Functional keys: the legacy forms, and the private-use codes.
          {"\x1b[13~", {key(0, 0x3D)}},  // F3
          {"\x1b[1;5H", {key(0xE0, 0x77)}},
          {"\x1b[57399u", {key('0', 0x52)}},  // keypad 0
          {"\x1b[57408u", {key('9', 0x49)}},
          {"\x1b[57409u", {key('.', 0x53)}},
          {"\x1b[57410u", {key('/', 0xE0)}},
          {"\x1b[57411u", {key('*', 0x37)}},
          {"\x1b[57412u", {key('-', 0x4A)}},
          {"\x1b[57413u", {key('+', 0x4E)}},
          {"\x1b[57414u", {key(0x0D, 0xE0)}},  // keypad Enter
          {"\x1b[57417u", {key(0xE0, 0x4B)}},  // keypad Left
          {"\x1b[57417;5u", {key(0xE0, 0x73)}},
          {"\x1b[57423u", {key(0xE0, 0x47)}},  // keypad Home
          {"\x1b[57424u", {key(0xE0, 0x4F)}},
          {"\x1b[57425u", {key(0xE0, 0x52)}},
          {"\x1b[57426u", {key(0xE0, 0x53)}},
          {"\x1b[57427~", {key(0, 0x4C)}},  // keypad 5 with Num Lock off
          {"\x1b[57441u", {}},              // Shift pressed alone
          {"\x1b[57442;5u", {}},
          {"\x1b[57358u", {}},        // Caps Lock
          {"\x1b[57360u", {}},        // Num Lock
          {"\x1b[57376u", {kNoKey}},  // F13
          {"\x1b[57361u", {kNoKey}},  // Print Screen
          {"\x1b[57428u", {kNoKey}},  // a media key
          {"\x1b[?1u", {}},           // the answer to a query of the flags
          {"\x1b[u", {kNoKey}},
          {"\x1b[97:65:97;2:1;65u", {key('A', 0x1E)}},  // every field at once
      });
}

// xterm's modifyOtherKeys (CSI 27 ; modifiers ; code ~, code the character with Shift applied)
// and formatOtherKeys (CSI code ; modifiers u); tmux forwards extended keys in the same forms
// (what tmux 3.3 sends for C-Enter, C-1, C-S-a, C-BSpace once a pane asks for them).
TEST(KeySequenceDecoder, DecodesModifyOtherKeysAndTmuxExtendedKeys) {
  expect_cases({}, 0x7F,
               {
                   {"\x1b[27;5;97~", {key(0x01, 0x1E)}},
                   {"\x1b[27;5;99~", {key(0x03, 0x2E)}},
                   {"\x1b[27;6;65~", {key(0x01, 0x1E)}},
                   {"\x1b[27;2;65~", {key('A', 0x1E)}},
                   {"\x1b[27;2;33~", {key('!', 0)}},
                   {"\x1b[27;3;97~", {key(0, 0x1E)}},
                   {"\x1b[27;9;97~", {key(0, 0x1E)}},  // Meta
                   {"\x1b[27;7;99~", {key(0, 0)}},
                   {"\x1b[27;5;13~", {key(0x0A, 0x1C)}},
                   {"\x1b[27;2;13~", {key(0x0D, 0x1C)}},
                   {"\x1b[27;5;9~", {key(0, 0x94)}},
                   {"\x1b[27;2;9~", {key(0, 0x0F)}},
                   {"\x1b[27;5;127~", {key(0x7F, 0x0E)}},
                   {"\x1b[27;5;8~", {key(0x7F, 0x0E)}},
                   {"\x1b[27;5;27~", {key(0x1B, 0x01)}},
                   {"\x1b[27;5;32~", {key(' ', 0x39)}},
                   {"\x1b[27;5;49~", {kNoKey}},
                   {"\x1b[27;5;233~", {kNoKey}},
                   {"\x1b[27;1;233~", {key(130, 0)}},
                   {"\x1b[27~", {kNoKey}},  // no key of its own
                   {"\x1b[13;5u", {key(0x0A, 0x1C)}},
                   {"\x1b[49;5u", {kNoKey}},
                   {"\x1b[65;6u", {key(0x01, 0x1E)}},
                   {"\x1b[127;5u", {key(0x7F, 0x0E)}},
                   {"\x1b[99;5u", {key(0x03, 0x2E)}},
                   {"a\x1b[27;5;97~b", {key('a', 0x1E), key(0x01, 0x1E), key('b', 0x30)}},
               });
}

// Older xterm sent the modifier as the only parameter of the cursor keys (CSI 5 D for Ctrl+Left).
TEST(KeySequenceDecoder, DecodesTheOlderModifierForms) {
  expect_cases({}, 0x7F,
               {
                   {"\x1b[5D", {key(0xE0, 0x73)}},
                   {"\x1b[5C", {key(0xE0, 0x74)}},
                   {"\x1b[5H", {key(0xE0, 0x77)}},
                   {"\x1b[5F", {key(0xE0, 0x75)}},
                   {"\x1b[2A", {key(0xE0, 0x48)}},
                   {"\x1b[3D", {key(0, 0x9B)}},
                   {"\x1b[1D", {key(0xE0, 0x4B)}},
                   {"\x1b[5P", {key(0, 0x5E)}},
                   {"\x1b[12;40R", {}},  // still a cursor position report
                   {"\x1b[5c", {}},      // rxvt's small letters take none: an answer
                   {"\x1b[1c", {key(0xE0, 0x4D)}},
               });
}

// 8-bit controls where the locale's character set is an 8-bit one: the single bytes 9Bh (CSI),
// 8Fh (SS3), 9Dh (OSC), 90h (DCS), 98h (SOS), 9Eh (PM), 9Fh (APC) and 9Ch (ST).
TEST(KeySequenceDecoder, EightBitControlsStandForTheirEscForms) {
  expect_cases({}, 0x7F,
               {
                   {"\x9b"
                    "A",
                    {key(0xE0, 0x48)}},
                   {"\x9b"
                    "1;5D",
                    {key(0xE0, 0x73)}},
                   {"\x9b"
                    "3~",
                    {key(0xE0, 0x53)}},
                   {"\x8f"
                    "P",
                    {key(0, 0x3B)}},
                   {"\x8fM", {key(0x0D, 0xE0)}},
                   {"\x8fq", {key('1', 0x4F)}},
                   {"\x9b"
                    "27;5;99~",
                    {key(0x03, 0x2E)}},
                   {"\x9b"
                    "97;1:3u",
                    {}},
                   {"\x1b\x9b"
                    "D",
                    {key(0, 0x9B)}},  // Alt+Left, rxvt's way
                   {"\x9b", {}},      // cut short: no Esc was typed
                   {"\x9b"
                    "<0;1;1M"
                    "a",
                    {key('a', 0x1E)}},
                   {"\x9d"
                    "0;title\x9c"
                    "a",
                    {key('a', 0x1E)}},
                   {"\x9d"
                    "11;rgb:0/0/0\x07"
                    "a",
                    {key('a', 0x1E)}},
                   {"\x90"
                    "1$r0m\x9c",
                    {}},
                   {"\x98x\x9c\x9ex\x9c\x9fx\x9c", {}},
                   {"\x1b]0;t\x9c"
                    "a",
                    {key('a', 0x1E)}},  // begun in 7 bits, ended in 8
                   {"\x9d"
                    "0;t\x1b\\a",
                    {key('a', 0x1E)}},  // and the other way round
                   {"\x9d"
                    "0;caf\xe9\x9c"
                    "a",
                    {key('a', 0x1E)}},
                   {"\x9d"
                    "52;c;aGVsbG8=",
                    {}},                  // left open: dropped whole
                   {"\x9c", {}},          // a string's end with no string
                   {"\x85", {kRefused}},  // another C1 control is no key
                   {"\xe9", {key(130, 0)}},
               },
               "ISO-8859-1");
  // In UTF-8 the controls are the characters U+009B ...; the bytes 9Bh ... begin no character.
  expect_cases({}, 0x7F,
               {
                   {"\xc2\x9b"
                    "A",
                    {key(0xE0, 0x48)}},
                   {"\xc2\x8f"
                    "P",
                    {key(0, 0x3B)}},
                   {"\x1b]52;c;aGVsbG8=\xc2\x9c"
                    "a",
                    {key('a', 0x1E)}},
                   {"\xc2\x9d"
                    "0;t\xc2\x9c"
                    "a",
                    {key('a', 0x1E)}},
                   {"\xc2\x90"
                    "1$r0m\xc2\x9c",
                    {}},
                   {"\xc2\x98x\xc2\x9c\xc2\x9ex\xc2\x9c\xc2\x9fx\xc2\x9c", {}},
                   {"\x1b]0;caf\xc3\xa9\xc2\x9c"
                    "a",
                    {key('a', 0x1E)}},
                   {"\x1b]0;\xc2\xc2\x9c"
                    "a",
                    {key('a', 0x1E)}},  // a broken character before the end
                   {"\x1b]0;t\x9c"
                    "a",
                    {}},  // 9Ch alone is no ST in UTF-8: the string stays open
                   {"\x9b"
                    "A",
                    {kRefused, key('A', 0x1E)}},
                   {"\xc2\x9c", {}},
               });
}

// The character set of the user's locale, not UTF-8 whatever it is; the C locale counts as UTF-8.
TEST(KeySequenceDecoder, TypedTextIsInTheLocalesCharacterSet) {
  expect_cases({}, 0x7F,
               {
                   {"\xe9", {key(130, 0)}},  // é
                   {"\xfc", {key(129, 0)}},  // ü
                   {"\xa3", {key(156, 0)}},  // £
                   {"\xb5", {key(230, 0)}},  // µ
                   {"\xa4", {kRefused}},     // ¤ is not in code page 437
                   {"\x85", {kRefused}},     // a C1 control
                   {"\x1b\xe9", {kNoKey}},   // Alt+é
                   {"a\xe9z", {key('a', 0x1E), key(130, 0), key('z', 0x2C)}},
               },
               "ISO-8859-1");
  expect_cases({}, 0x7F,
               {
                   {"\xc3\xa9", {key(130, 0)}},
                   {"\xe9", {kRefused}},
               },
               "ANSI_X3.4-1968");
  expect_cases({}, 0x7F, {{"\xa4", {kRefused}}, {"\xe9", {key(130, 0)}}}, "ISO-8859-15");
}

TEST(KeySequenceDecoder, TheEraseCharacterIsBackspace) {
  expect_cases({}, 0x08,
               {
                   {"\x08", {key(0x08, 0x0E)}}, {"\x7f", {key(0x7F, 0x0E)}},  // Ctrl+Backspace
               });
}

TEST(KeySequenceDecoder, LinuxConsoleKeysComeFromItsOwnEntry) {
  const std::vector<KeyBinding> linux_console = bindings_of("linux");
  ASSERT_FALSE(linux_console.empty()) << "terminfo has no linux entry";
  expect_cases(linux_console, 0x7F,
               {
                   {"\x1b[[A", {key(0, 0x3B)}},     // F1
                   {"\x1b\t", {key(0, 0x0F)}},      // Shift+Tab
                   {"\x1b[1~", {key(0xE0, 0x47)}},  // Home
               });
}

TEST(KeySequenceDecoder, ALoneEscSettlesAfterTheEscapeDelay) {
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.feed("\x1b");
  EXPECT_TRUE(decoder.waiting());
  EXPECT_EQ(decoder.settles_in_ms(), 50);
  decoder.elapse(30);
  EXPECT_EQ(decoder.settles_in_ms(), 20);
  decoder.elapse(19);
  EXPECT_EQ(describe(drain(decoder)), "nothing") << "49 ms";
  decoder.elapse(1);
  EXPECT_EQ(describe(drain(decoder)), describe({key(0x1B, 0x01)})) << "50 ms";
  EXPECT_FALSE(decoder.waiting());
}

// Past its ESC a sequence waits for each next byte up to a second, as over a slow link; only the
// lone ESC keeps the short delay.
TEST(KeySequenceDecoder, ASequenceBegunWaitsASecondForEachNextByte) {
  KeySequenceDecoder decoder(bindings_of("xterm-256color"), 0x7F);
  decoder.feed("\x1b");
  EXPECT_EQ(decoder.settles_in_ms(), kEscapeDelayMs);
  decoder.elapse(49);
  decoder.feed("[");
  EXPECT_EQ(decoder.settles_in_ms(), kSequenceDelayMs) << "past its ESC";
  decoder.feed("1;");
  decoder.elapse(80);
  decoder.feed("5");
  decoder.elapse(999);
  EXPECT_EQ(describe(drain(decoder)), "nothing");
  EXPECT_EQ(decoder.settles_in_ms(), 1);
  decoder.feed("D");
  EXPECT_EQ(describe(drain(decoder)), describe({key(0xE0, 0x73)}));

  decoder.feed("\x1b[1;5");
  decoder.elapse(kSequenceDelayMs);
  EXPECT_FALSE(decoder.waiting());
  EXPECT_EQ(describe(drain(decoder)), "nothing") << "a sequence cut short makes no key";
  decoder.feed("D");
  EXPECT_EQ(describe(drain(decoder)), describe({key('D', 0x20)})) << "too late to belong to it";

  // SS3 and the 8-bit introducers alike.
  decoder.feed("\x1bO");
  decoder.elapse(500);
  decoder.feed("P");
  EXPECT_EQ(describe(drain(decoder)), describe({key(0, 0x3B)}));
  // Alt with [ or O is known only once the second has passed.
  decoder.feed("\x1bO");
  decoder.elapse(999);
  EXPECT_EQ(describe(drain(decoder)), "nothing");
  decoder.elapse(1);
  EXPECT_EQ(describe(drain(decoder)), describe({key(0, 0x18)}));
}

TEST(KeySequenceDecoder, ACharacterSplitAcrossReadsIsWaitedFor) {
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.feed("a\xc3");
  decoder.elapse(80);
  decoder.feed("\xa9");
  decoder.feed("\xe2");
  decoder.elapse(300);
  decoder.feed("\x96");
  decoder.elapse(300);
  decoder.feed("\x91");
  EXPECT_EQ(describe(drain(decoder)), describe({key('a', 0x1E), key(130, 0), key(176, 0)}));

  decoder.feed("\xc3");
  decoder.elapse(999);
  EXPECT_EQ(describe(drain(decoder)), "nothing");
  decoder.elapse(1);
  EXPECT_EQ(describe(drain(decoder)), describe({kRefused})) << "given up on after a second";
  EXPECT_FALSE(decoder.waiting());

  decoder.feed("\x1b\xc3");  // Alt+é, split
  decoder.elapse(200);
  decoder.feed("\xa9");
  EXPECT_EQ(describe(drain(decoder)), describe({kNoKey}));
}

TEST(KeySequenceDecoder, AStringLeftOpenIsDroppedWholeAfterASecond) {
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.feed("\x1b]52;c;");
  decoder.elapse(600);
  decoder.feed("aGVsbG8=");
  decoder.elapse(999);
  EXPECT_TRUE(decoder.waiting());
  decoder.feed("\xc2");
  decoder.elapse(600);
  decoder.feed("\x9c");
  decoder.feed("x");
  EXPECT_EQ(describe(drain(decoder)), describe({key('x', 0x2D)})) << "ended by U+009C, split";

  decoder.feed("\x1b]52;c;aGVsbG8=");
  decoder.elapse(kSequenceDelayMs);
  EXPECT_FALSE(decoder.waiting());
  decoder.feed("y");
  EXPECT_EQ(describe(drain(decoder)), describe({key('y', 0x15)})) << "nothing of it typed";
}

// ESCDELAY sets the lone ESC's delay, in milliseconds, as it does for ncurses programs.
TEST(KeySequenceDecoder, TheEscapeDelayComesFromEscdelay) {
  struct Value {
    const char* escdelay;
    int delay_ms;
  };
  for (const Value& v : std::vector<Value>{
           {nullptr, 50},
           {"", 50},
           {"0", 0},
           {"25", 25},
           {"200", 200},
           {"1000", 1000},
           {"5000", 1000},  // a lone Esc never waits longer than a sequence's next byte
           {"99999999999999999999", 1000},
           {"-5", 50},
           {"+5", 50},
           {" 5", 50},
           {"5 ", 50},
           {"10ms", 50},
           {"abc", 50},
       }) {
    EXPECT_EQ(escape_delay_from(v.escdelay), v.delay_ms)
        << (v.escdelay == nullptr ? "unset" : v.escdelay);
  }

  KeySequenceDecoder slow({}, 0x7F, "UTF-8", 200);
  slow.feed("\x1b");
  EXPECT_EQ(slow.settles_in_ms(), 200);
  slow.elapse(199);
  EXPECT_EQ(describe(drain(slow)), "nothing");
  slow.elapse(1);
  EXPECT_EQ(describe(drain(slow)), describe({key(0x1B, 0x01)}));
  slow.feed("\x1b\x1b");
  slow.elapse(200);
  EXPECT_EQ(describe(drain(slow)), describe({key(0x1B, 0x01), key(0x1B, 0x01)}));
  slow.feed("\x1b[");
  EXPECT_EQ(slow.settles_in_ms(), kSequenceDelayMs) << "past its ESC the second applies";

  // No delay at all: Esc as soon as a read brings nothing after it.
  KeySequenceDecoder at_once({}, 0x7F, "UTF-8", 0);
  at_once.feed("\x1b");
  EXPECT_TRUE(at_once.waiting());
  EXPECT_EQ(at_once.settles_in_ms(), 0);
  at_once.elapse(0);
  EXPECT_EQ(describe(drain(at_once)), describe({key(0x1B, 0x01)}));
  at_once.feed("\x1b[A");
  EXPECT_EQ(describe(drain(at_once)), describe({key(0xE0, 0x48)})) << "a whole read is a key";
}

TEST(KeySequenceDecoder, ResetForgetsAnUnfinishedSequence) {
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.feed("ab\x1b[1");
  decoder.reset();
  EXPECT_FALSE(decoder.waiting());
  decoder.feed("c");
  EXPECT_EQ(describe(drain(decoder)), describe({key('c', 0x2E)}));
}

TEST(KeySequenceDecoder, AnyBytesEndInKeysNothingOrRefusalsAndNeverLeaveItWaiting) {
  const std::vector<KeyBinding> xterm = bindings_of("xterm-256color");
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    KeySequenceDecoder decoder(xterm, 0x7F);
    std::string bytes;
    const int length = static_cast<int>(random() % 64);
    for (int i = 0; i < length; ++i) {
      // Weighted towards the bytes that start and continue sequences.
      const std::uint32_t pick = random() % 4;
      bytes.push_back(pick == 0   ? '\x1b'
                      : pick == 1 ? static_cast<char>(0x20 + random() % 0x60)
                                  : static_cast<char>(random() % 256));
    }
    for (std::size_t at = 0; at < bytes.size(); at += 5) {
      decoder.feed(std::string_view(bytes).substr(at, 5));
      decoder.elapse(static_cast<int>(random() % 1100));
    }
    decoder.elapse(kSequenceDelayMs);
    EXPECT_FALSE(decoder.waiting());
    std::size_t decoded = drain(decoder).size();
    EXPECT_LE(decoded, bytes.size());
  }
}

}  // namespace
}  // namespace clacker::platform
