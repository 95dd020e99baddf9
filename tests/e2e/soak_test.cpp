// Random typing into the real program for a thousand lines: control characters, escape
// sequences of every key, invalid UTF-8, long bursts and Enter after every line. Each line is a
// random editing burst, then Ctrl+U twice (erase line, whatever state the burst left the key
// decoder in), then a known text (code page 437 letters and typed control characters in some)
// and Enter; so the printer must receive exactly the known texts' code page 437 bytes, whole and
// in order, and row 13 must show each as the previous line. A paste of a megabyte must fill one
// line and leave memory as it was. The program must not
// crash or hang, must keep its memory flat, and must give the terminal back as it found it,
// however it ends after such a run.
//
// The seed is fixed and printed; CLACKER_SOAK_SEED and CLACKER_SOAK_LINES override it and the
// number of lines for a longer run by hand.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "charset/cp437.hpp"
#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/tcp_printer.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_lines.hpp"

namespace e2e {
namespace {

constexpr std::uint32_t kDefaultSeed = 0x5eed2612;
// Lines typed before the memory in use is taken as the base: start-up and the first few lines
// have allocated what the program keeps.
constexpr int kLinesBeforeBaseMemory = 20;
// The resident size may vary by this much without counting as growth.
constexpr long kMemoryMarginKb = 1024;
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kEraseLine = "\x15";  // Ctrl+U

int from_environment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// A line's text as typed and as the printer receives it (code page 437).
struct KnownText {
  std::string keys;
  std::string paper;
};

// Random keys that never accept the line and never break it: no carriage return, no Ctrl+C, no
// keypad Enter, no character that stands for either, and no ESC or partial UTF-8 sequence that
// could join the key after it, except as the last key of a burst.
class Typist {
 public:
  explicit Typist(std::uint32_t seed) : random_(seed) {}

  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

  // A burst of editing keys, encoded as the terminal sends them in its current modes.
  std::string burst(Terminal& terminal) {
    std::string bytes;
    const int keys = below(8) == 0 ? 60 + below(240) : below(24);
    for (int i = 0; i < keys; ++i) bytes += key(terminal);
    if (below(4) == 0) bytes += pick(kUnfinished);
    return bytes;
  }

  // The text of a line: printable ASCII, sometimes longer than a row, sometimes empty, now and
  // then the repeat command, and in every third line also code page 437 letters and the control
  // characters that are typed. Never the end command.
  KnownText known_text() {
    if (below(20) == 0) return {"=", "="};
    if (below(15) == 0) return {};
    const int length = below(6) == 0 ? 79 + below(40) : 1 + below(60);
    const bool rich = below(3) == 0;
    KnownText text;
    for (int i = 0; i < length; ++i) {
      const int kind = rich ? below(10) : 0;
      if (kind == 8) {
        const auto& [key, code] = kPcLetters[static_cast<std::size_t>(below(kPcLetters.size()))];
        text.keys += key;
        text.paper.push_back(static_cast<char>(code));
      } else if (kind == 9) {
        const char control = kTypedControls[static_cast<std::size_t>(below(kTypedControls.size()))];
        text.keys.push_back(control);
        text.paper.push_back(control);
      } else {
        const char typed = static_cast<char>(' ' + below(95));
        text.keys.push_back(typed);
        text.paper.push_back(typed);
      }
    }
    if (text.paper == "/") text = {"//", "//"};
    return text;
  }

 private:
  // Every control character but Ctrl+C, carriage return and ESC, and Ctrl+Backspace.
  static constexpr std::string_view kControls{
      "\x00\x01\x02\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
      "\x17\x18\x19\x1a\x1c\x1d\x1e\x1f\x7f",
      30};
  // Letters and signs of code page 437, typed in UTF-8, and their codes on paper.
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> kPcLetters{{
      {"\xc3\xa9", 0x82},      // é
      {"\xc3\xbc", 0x81},      // ü
      {"\xc3\x84", 0x8E},      // Ä
      {"\xc3\x9f", 0xE1},      // ß
      {"\xc3\xbf", 0x98},      // ÿ
      {"\xc2\xa3", 0x9C},      // £
      {"\xc2\xbd", 0xAB},      // ½
      {"\xc2\xbf", 0xA8},      // ¿
      {"\xe2\x96\x91", 0xB0},  // ░
      {"\xe2\x96\x88", 0xDB},  // █
      {"\xe2\x95\x94", 0xC9},  // ╔
      {"\xe2\x88\x9e", 0xEC},  // ∞
  }};
  // Control characters that line input types into the text: Ctrl+A, D, O, P, Q, S, V to Z.
  static constexpr std::string_view kTypedControls{"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"};
  static constexpr std::array<std::string_view, 10> kCharacters{
      "\xc3\xa9",     "\xc3\xbc",     "\xc2\xa3",     "\xc2\xbd",
      "\xe2\x96\x91", "\xe2\x96\x88", "\xe2\x88\x9e", "\xc2\xa0",
      "\xe2\x82\xac",  // the euro sign: no code page 437 character, refused
      "\xe6\x97\xa5"};
  static constexpr std::array<std::string_view, 8> kBrokenUtf8{
      "\xff", "\xfe",     "\xc0\x80",    "\xed\xa0\x80", "\xf4\x90\x80\x80",
      "\x80", "\xbf\xbf", "\xe2\x28\xa1"};
  static constexpr std::array<std::string_view, 7> kUnknownSequences{
      "\x1b[99~",
      "\x1b[1;9Z",
      "\x1b[?25h",
      "\x1b[201~",  // a paste's end with no paste begun (a begun one makes line feeds Returns)
      "\x1bO5X",
      "\x1b[M !!",  // an X10 mouse report, not keypad Enter and no text
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20m"};
  // Left hanging at the end of a burst; the Ctrl+U after it settles every one of them.
  static constexpr std::array<std::string_view, 6> kUnfinished{"\x1b",  "\x1b[",    "\x1b[1;",
                                                               "\x1bO", "\xe2\x82", "\xf0\x9f"};
  static constexpr std::array<VTermKey, 12> kKeys{
      VTERM_KEY_UP,     VTERM_KEY_DOWN,     VTERM_KEY_LEFT,      VTERM_KEY_RIGHT,
      VTERM_KEY_HOME,   VTERM_KEY_END,      VTERM_KEY_INS,       VTERM_KEY_DEL,
      VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN, VTERM_KEY_BACKSPACE, VTERM_KEY_TAB};
  static constexpr std::array<VTermModifier, 5> kModifiers{
      VTERM_MOD_NONE, VTERM_MOD_SHIFT, VTERM_MOD_CTRL, VTERM_MOD_ALT,
      static_cast<VTermModifier>(VTERM_MOD_CTRL | VTERM_MOD_SHIFT)};

  template <std::size_t n>
  std::string_view pick(const std::array<std::string_view, n>& choices) {
    return choices[static_cast<std::size_t>(below(static_cast<int>(n)))];
  }

  std::string key(Terminal& terminal) {
    const int kind = below(100);
    if (kind < 35) return std::string(1, static_cast<char>(' ' + below(95)));
    if (kind < 48) {
      return std::string(1, kControls[static_cast<std::size_t>(below(kControls.size()))]);
    }
    if (kind < 75) {
      const VTermModifier modifier = kModifiers[static_cast<std::size_t>(below(5))];
      const VTermKey pressed = below(4) == 0
                                   ? static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + below(12)))
                                   : kKeys[static_cast<std::size_t>(below(12))];
      terminal.press_key(pressed, modifier);
      return terminal.take_replies();
    }
    if (kind < 80) return std::string("\x1b") + static_cast<char>('a' + below(26));  // Alt+letter
    if (kind < 87) return std::string(pick(kCharacters));
    if (kind < 94) return std::string(pick(kBrokenUtf8));
    return std::string(pick(kUnknownSequences));
  }

  std::mt19937 random_;
};

// What the printer receives for a line: a line end after every 80th printable byte (control
// characters other than backspace and carriage return, which the text never holds, do not
// count), and one at the end.
std::string printed(std::string_view text) {
  std::string bytes;
  int column = 0;
  for (const char c : text) {
    bytes.push_back(c);
    if (static_cast<unsigned char>(c) >= 32 && ++column == 80) {
      bytes += "\r\n";
      column = 0;
    }
  }
  return bytes + "\r\n";
}

// Row 13 shows the previous line's first 80 characters; shorter, it is followed by blanks up
// to column 78 (columns 79 and 80 may keep what an earlier line left there).
bool shows_previous_line(const Terminal& screen, const std::string& previous) {
  if (previous.empty()) {
    return screen.row_text(13, 25) == " previous line was blank " &&
           screen.pc_attribute(13, 1) == 112;
  }
  const int length = static_cast<int>(std::min<std::size_t>(previous.size(), 80));
  for (int column = 1; column <= length; ++column) {
    const auto code = static_cast<std::uint8_t>(previous[static_cast<std::size_t>(column - 1)]);
    if (screen.cell(13, column).glyph != clacker::charset::cp437_to_unicode(code)) return false;
  }
  for (int column = length + 1; column <= 78; ++column) {
    if (screen.cell(13, column).glyph != U' ') return false;
  }
  return true;
}

std::optional<long> resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  while (status >> field) {
    long kb = 0;
    if (field == "VmRSS:" && status >> kb) return kb;
  }
  return std::nullopt;
}

// The keys of one line and what the printer must receive for it.
struct ScriptedLine {
  std::string keys;
  std::string printed_text;  // the known text's bytes on paper, or the previous line for "="
};

// The lines of a soak, one after another, from the typist's seed. The keys' encoding follows
// the terminal's modes, but which keys and texts come depends on the seed alone.
class LineScript {
 public:
  explicit LineScript(std::uint32_t seed) : typist_(seed) {}

  Typist& typist() { return typist_; }

  ScriptedLine next(Terminal& terminal) {
    ScriptedLine line;
    const KnownText text = typist_.known_text();
    line.keys = typist_.burst(terminal);
    line.keys += kEraseLine;
    line.keys += kEraseLine;
    line.keys += text.keys;
    line.keys += "\r";
    line.printed_text = text.paper == "=" ? previous_ : text.paper;
    previous_ = line.printed_text;
    return line;
  }

 private:
  Typist typist_;
  std::string previous_;
};

// What the printer has received after the first `lines` lines of a seed's script.
std::string printout_of(std::uint32_t seed, int lines) {
  Terminal scratch(25, 80);
  LineScript script(seed);
  std::string bytes;
  for (int i = 0; i < lines; ++i) bytes += printed(script.next(scratch).printed_text);
  return bytes;
}

// The program, the printer's byte log and the scripted typing of one soak.
class SoakTyping {
 public:
  SoakTyping(Session& session, const ByteLog& printer, std::uint32_t seed)
      : session_(session), printer_(printer), script_(seed) {}

  Typist& typist() { return script_.typist(); }
  const std::string& expected_printout() const { return expected_; }

  // One line: a burst, the erase, the known text and Enter; then the printout and the next
  // prompt with the line shown as the previous one. False (with a test failure) otherwise.
  bool type_line(int number) {
    const ScriptedLine line = script_.next(session_.terminal());
    const std::string line_printout = printed(line.printed_text);
    expected_ += line_printout;
    session_.send(line.keys);
    const std::size_t expected_size = expected_.size();
    if (!printer_.wait_until(
            [&](const std::string& bytes) { return bytes.size() >= expected_size; },
            default_timeout, "line " + std::to_string(number) + " printed")) {
      return false;
    }
    if (printer_.bytes() != expected_) {
      const std::size_t from = expected_size - line_printout.size();
      ADD_FAILURE() << "line " << number
                    << " reached the printer changed\nexpected: " << printable(line_printout)
                    << "\nreceived: " << printable(printer_.bytes().substr(from))
                    << "\nkeys: " << printable(line.keys);
      return false;
    }
    previous_ = line.printed_text;
    // The program has taken Enter: once it waits for input again, with its output read, the
    // screen is the next prompt's, and no frame drawn before Enter can pass for it.
    if (!session_.wait_until_reading()) return false;
    return session_.wait_until(
        [&](const Terminal& screen) {
          return waiting_for_line(screen) && shows_previous_line(screen, previous_);
        },
        "the prompt after line " + std::to_string(number) + " with it shown on row 13");
  }

  bool type_lines(int first, int count) {
    for (int number = first; number < first + count; ++number) {
      if (!type_line(number)) return false;
    }
    return true;
  }

 private:
  Session& session_;
  const ByteLog& printer_;
  LineScript script_;
  std::string expected_;
  std::string previous_;
};

std::uint32_t soak_seed() {
  const auto seed = static_cast<std::uint32_t>(
      from_environment("CLACKER_SOAK_SEED", static_cast<int>(kDefaultSeed)));
  std::cout << "soak seed " << seed << " (CLACKER_SOAK_SEED)\n";
  testing::Test::RecordProperty("soak_seed", std::to_string(seed));
  return seed;
}

// Under the address sanitizer the allocator's own bookkeeping grows with every allocation, so
// the resident size says nothing there; LeakSanitizer checks the program's memory at its end
// instead, and an orderly end with a leak would not exit with status 0.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

enum class PrinterKind { pty, tcp };

struct SoakCase {
  const char* term;
  int lines;
  PrinterKind printer = PrinterKind::pty;
};

std::ostream& operator<<(std::ostream& out, const SoakCase& soak_case) {
  return out << soak_case.lines << " lines on " << soak_case.term << " to a "
             << (soak_case.printer == PrinterKind::tcp ? "network" : "device") << " printer";
}

class Soak : public testing::TestWithParam<SoakCase> {};

TEST_P(Soak, RandomTypingPrintsEveryLineWholeInFlatMemory) {
  const std::uint32_t seed = soak_seed();
  const int lines = std::max(kLinesBeforeBaseMemory + 1,
                             from_environment("CLACKER_SOAK_LINES", GetParam().lines));
  const bool over_tcp = GetParam().printer == PrinterKind::tcp;
  PtyPrinter pty_printer;
  TcpPrinter tcp_printer;
  Session session(clacker()
                      .set("LPT1", over_tcp ? tcp_printer.address() : pty_printer.path())
                      .terminal_type(GetParam().term));
  ASSERT_TRUE(pass_opening_screen(session));
  SoakTyping soak(session, over_tcp ? tcp_printer.received() : pty_printer.received(), seed);

  ASSERT_TRUE(soak.type_lines(1, kLinesBeforeBaseMemory)) << "seed " << seed;
  const std::optional<long> base_kb = resident_kb(session.pid());
  ASSERT_TRUE(base_kb.has_value());
  ASSERT_TRUE(soak.type_lines(kLinesBeforeBaseMemory + 1, lines - kLinesBeforeBaseMemory))
      << "seed " << seed;
  const std::optional<long> end_kb = resident_kb(session.pid());
  ASSERT_TRUE(end_kb.has_value());
  std::cout << "resident " << *base_kb << " kB after " << kLinesBeforeBaseMemory << " lines, "
            << *end_kb << " kB after " << lines << "\n";
  if (kResidentSizeMeaningful) {
    EXPECT_LE(*end_kb, *base_kb + kMemoryMarginKb)
        << "resident memory grew from " << *base_kb << " kB after " << kLinesBeforeBaseMemory
        << " lines to " << *end_kb << " kB after " << lines;
  }

  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(over_tcp ? tcp_printer.bytes() : pty_printer.bytes(), soak.expected_printout())
      << "nothing more after the last line";
  if (over_tcp) {
    EXPECT_EQ(tcp_printer.connections(), 1) << "one connection for the whole run";
  }
  EXPECT_TRUE(session.screen().blank()) << session.describe();
  EXPECT_EQ(session.screen().cursor(), (Position{.row = 20, .column = 1}));
  EXPECT_TRUE(session.screen().cursor_visible());
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

// The key strings of tmux and the Linux console differ from xterm's in places, where the
// program takes what the typist sends for strays. A network printer keeps one connection.
INSTANTIATE_TEST_SUITE_P(Terminals, Soak,
                         testing::Values(SoakCase{"xterm-256color", 1000},
                                         SoakCase{"tmux-256color", 200}, SoakCase{"linux", 200},
                                         SoakCase{"xterm-256color", 300, PrinterKind::tcp}));

// A paste far larger than a line, and than the type-ahead buffer: the line takes what fits,
// refusing the rest group by group, memory stays flat while the terminal holds what waits, and
// the next line is typed as usual.
TEST(SoakPaste, AHugePasteFillsOneLineInFlatMemory) {
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("before\r");
  ASSERT_TRUE(printer.received().wait_for_text("before\r\n"));
  ASSERT_TRUE(session.wait_until_reading());
  const std::optional<long> base_kb = resident_kb(session.pid());
  ASSERT_TRUE(base_kb.has_value());

  // A megabyte shows that memory stays flat; under the sanitizers, where memory is not measured,
  // a paste still far larger than the type-ahead buffer tests the line without taking its minutes
  // on a loaded machine.
  constexpr std::size_t kPasted = kResidentSizeMeaningful ? 1 << 20 : 1 << 16;
  std::mt19937 random(kDefaultSeed);
  std::string paste;
  paste.reserve(kPasted);
  for (std::size_t i = 0; i < kPasted; ++i) paste.push_back(static_cast<char>('!' + random() % 94));
  session.send(paste + "\r");
  ASSERT_TRUE(printer.received().wait_until(
      [](const std::string& bytes) { return bytes.size() > 8 && bytes.ends_with("\r\n"); },
      default_timeout, "the pasted line printed"));
  ASSERT_TRUE(session.wait_until_reading());
  const std::optional<long> end_kb = resident_kb(session.pid());
  ASSERT_TRUE(end_kb.has_value());
  if (kResidentSizeMeaningful) {
    EXPECT_LE(*end_kb, *base_kb + kMemoryMarginKb)
        << "resident memory grew from " << *base_kb << " kB to " << *end_kb << " kB";
  }

  // The line on paper, without the breaks after every 80th character.
  std::string line = printer.bytes().substr(std::string_view("before\r\n").size());
  std::erase(line, '\r');
  std::erase(line, '\n');
  EXPECT_GE(line.size(), 240u) << "groups go in while a whole one fits";
  EXPECT_LE(line.size(), 255u);
  EXPECT_EQ(line.substr(0, 240), paste.substr(0, 240));
  // Refused groups are dropped whole: what went in after them is the paste's, in order.
  std::size_t at = 0;
  for (const char c : line) {
    at = paste.find(c, at);
    ASSERT_NE(at, std::string::npos) << "the line holds only the paste, in its order";
    ++at;
  }

  ASSERT_TRUE(session.wait_until(waiting_for_line, "the next prompt"));
  const std::string before_next = printer.bytes();
  session.send("after\r");
  ASSERT_TRUE(printer.received().wait_for_text(before_next + "after\r\n"));
  // Keys typed before the next prompt are thrown away: the end command waits for it.
  ASSERT_TRUE(session.wait_until(waiting_for_line, "the prompt after the last line"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

constexpr int kLinesBeforeEnding = 8;

// Sizes the window passes through in the storm: too small, narrow, wide, tall, back again.
constexpr std::array<std::pair<int, int>, 8> kStormSizes{
    {{24, 80}, {25, 80}, {30, 100}, {20, 60}, {50, 132}, {25, 40}, {10, 20}, {26, 81}}};

// The screen with the key prompt after a report: answered, the program ends with status 0.
void expect_key_prompt_then_exit(Session& session) {
  ASSERT_TRUE(session.wait_for_text(kKeyPrompt));
  ASSERT_TRUE(session.wait_until_reading());
  session.send("x");
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
}

void expect_closing_screen(const Session& session) {
  EXPECT_TRUE(session.screen().blank()) << session.describe();
  EXPECT_EQ(session.screen().cursor(), (Position{.row = 20, .column = 1}));
}

// What an ending works with: the program with a word typed after the random burst, the typing so
// far, and the printers.
struct EndingRun {
  Session& session;
  SoakTyping& soak;
  TcpPrinter& tcp_printer;
  PtyPrinter& pty_printer;
  std::size_t lines_before;  // the printout's bytes before the ending
  std::uint32_t seed;
};

// The printer of a run: a pseudo-terminal, or over TCP one that hangs up once the lines before
// the ending are in (so that the next fails), or one that stops reading there, with little
// memory, to be dropped in the middle of a line.
enum class EndingPrinter { pty, tcp_hanging_up, tcp_stopping };

struct EndingCase {
  const char* name;
  EndingPrinter printer;
  void (*end)(EndingRun& run);
};

constexpr std::array<EndingCase, 7> kEndings{{
    {"EndCommand", EndingPrinter::pty,
     [](EndingRun& run) {
       run.session.send("\x15/\r");
       EXPECT_EQ(run.session.wait_exit(), ExitStatus::exited(0));
       expect_closing_screen(run.session);
     }},
    {"CtrlC", EndingPrinter::pty,
     [](EndingRun& run) {
       run.session.send("\x03");
       ASSERT_TRUE(run.session.wait_for_text("*Break*"));
       expect_key_prompt_then_exit(run.session);
     }},
    {"FatalReport", EndingPrinter::tcp_hanging_up,
     [](EndingRun& run) {
       run.session.send("\x15never printed\r");
       expect_key_prompt_then_exit(run.session);
       EXPECT_TRUE(run.session.screen().contains("Device I/O error")) << run.session.describe();
       EXPECT_EQ(run.tcp_printer.bytes(), run.soak.expected_printout());
     }},
    {"PrinterDroppedMidLine", EndingPrinter::tcp_stopping,
     [](EndingRun& run) {
       run.session.send("\x15");
       ASSERT_TRUE(type_until_a_line_waits(run.session, run.tcp_printer, run.lines_before));
       run.tcp_printer.reset();
       expect_key_prompt_then_exit(run.session);
       EXPECT_TRUE(run.session.screen().contains("Device I/O error")) << run.session.describe();
       EXPECT_EQ(run.tcp_printer.bytes(), run.soak.expected_printout());
     }},
    {"Sigterm", EndingPrinter::pty,
     [](EndingRun& run) {
       run.session.signal(SIGTERM);
       EXPECT_EQ(run.session.wait_exit(), ExitStatus::signalled(SIGTERM));
     }},
    {"Sighup", EndingPrinter::pty,
     [](EndingRun& run) {
       run.session.signal(SIGHUP);
       EXPECT_EQ(run.session.wait_exit(), ExitStatus::signalled(SIGHUP));
     }},
    {"ResizeStorm", EndingPrinter::pty,
     [](EndingRun& run) {
       for (int i = 0; i < 40; ++i) {
         const auto [rows, columns] = kStormSizes[static_cast<std::size_t>(i) % kStormSizes.size()];
         run.session.resize(rows, columns);
         run.session.send(run.soak.typist().burst(run.session.terminal()));
       }
       run.session.resize(25, 80);
       // Still a typewriter: a line typed now is printed and shown, and the end is in order.
       ASSERT_TRUE(run.soak.type_line(kLinesBeforeEnding + 1)) << "seed " << run.seed;
       EXPECT_EQ(run.pty_printer.bytes(), run.soak.expected_printout());
       EXPECT_EQ(end_typing(run.session), ExitStatus::exited(0));
       expect_closing_screen(run.session);
     }},
}};

// An index into kEndings, which also varies the seed.
class SoakEnding : public testing::TestWithParam<std::size_t> {};

// After a run of random typing, with a random burst still in the line (and whatever mode it
// left the line editor, the label line and the key decoder in), every way of ending gives the
// terminal back as it was.
TEST_P(SoakEnding, GivesTheTerminalBackAfterRandomTyping) {
  const EndingCase& ending = kEndings[GetParam()];
  const std::uint32_t seed = soak_seed() + static_cast<std::uint32_t>(GetParam());
  const std::size_t lines_before = printout_of(seed, kLinesBeforeEnding).size();
  TcpPrinterOptions printer_options;
  if (ending.printer == EndingPrinter::tcp_hanging_up) printer_options.close_after = lines_before;
  if (ending.printer == EndingPrinter::tcp_stopping) {
    printer_options.stop_after = lines_before;
    printer_options.receive_buffer = 2048;
  }
  TcpPrinter tcp_printer(printer_options);
  PtyPrinter pty_printer;
  const bool over_tcp = ending.printer != EndingPrinter::pty;
  Session session(clacker().set("LPT1", over_tcp ? tcp_printer.address() : pty_printer.path()));
  const int shape_before = session.screen().cursor_shape();
  ASSERT_TRUE(pass_opening_screen(session));
  SoakTyping soak(session, over_tcp ? tcp_printer.received() : pty_printer.received(), seed);
  ASSERT_TRUE(soak.type_lines(1, kLinesBeforeEnding)) << "seed " << seed;
  session.send(soak.typist().burst(session.terminal()));
  // Then a word in overwrite mode, whose cursor is not the terminal's block: the end must put
  // the block back. (Whether it blinks is the terminal's default, which its entry's reset sets.)
  session.send("\x15\x15soak");
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) {
        return screen.row_text(14, 5) == "soak " && screen.cursor_visible() &&
               screen.cursor() == Position{.row = 14, .column = 5};
      },
      "the word typed after the burst"));
  ASSERT_NE(session.screen().cursor_shape(), shape_before);

  EndingRun run{session, soak, tcp_printer, pty_printer, lines_before, seed};
  ending.end(run);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(session.screen().cursor_visible()) << session.describe();
  EXPECT_EQ(session.screen().cursor_shape(), shape_before);
  EXPECT_EQ(session.modes_now(), session.modes_before());
  if (!over_tcp) {
    EXPECT_EQ(pty_printer.bytes(), soak.expected_printout()) << "nothing more printed";
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, SoakEnding, testing::Range<std::size_t>(0, kEndings.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kEndings[info.param].name);
                         });

}  // namespace
}  // namespace e2e
