#include "platform/key_sequence_decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/known_key_sequences.hpp"
#include "platform/terminal_capabilities.hpp"
#include "platform/terminal_input.hpp"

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
    decoder.elapse(kEscapeDelayMs);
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
  expect_cases(
      xterm, 0x7F,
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
          // A string that ends in Enter, or in silence, was typed after Alt: Alt+] and the keys.
          {"\x1b]ab\r", {key(0, 0x1B), key('a', 0x1E), key('b', 0x30), key(0x0D, 0x1C)}},
          {"\x1bPab", {key(0, 0x19), key('a', 0x1E), key('b', 0x30)}},
          {"\x1b]\xc3\xa9", {key(0, 0x1B), key(130, 0)}},
          {"\x1b]" + std::string(300, 'x') + "\r", {key(0x0D, 0x1C)}},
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

TEST(KeySequenceDecoder, EveryByteStartsTheEscapeDelayAgain) {
  KeySequenceDecoder decoder(bindings_of("xterm-256color"), 0x7F);
  decoder.feed("\x1b");
  decoder.elapse(49);
  decoder.feed("[1;5");
  decoder.elapse(49);
  decoder.feed("D");
  EXPECT_EQ(describe(drain(decoder)), describe({key(0xE0, 0x73)}));

  decoder.feed("\x1b[1;5");
  decoder.elapse(50);
  decoder.feed("D");
  EXPECT_EQ(describe(drain(decoder)), describe({key('D', 0x20)})) << "too late to belong to it";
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
      decoder.elapse(static_cast<int>(random() % 60));
    }
    decoder.elapse(kEscapeDelayMs);
    EXPECT_FALSE(decoder.waiting());
    std::size_t decoded = drain(decoder).size();
    EXPECT_LE(decoded, bytes.size());
  }
}

}  // namespace
}  // namespace clacker::platform
