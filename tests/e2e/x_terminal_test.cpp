// The real program in real X terminals (xterm, urxvt) on an X server of the test's own, typed at
// with real key presses: the terminal encodes Alt, NumLock and the keypad itself, as it does for
// a user. What reached the printer says whether each key did its job; xterm's log of what the
// program wrote, and xterm's own answers before and after, say what the program did to it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness/eventually.hpp"
#include "harness/files.hpp"
#include "harness/process_state.hpp"
#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"
#include "harness/x_terminal.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 20s;

// Parts of the screens as they reach the terminal in one piece (the opening screen's key hint
// changes colours within it).
constexpr std::string_view kOpeningKeyHint = "key when ready...";

bool poll_until(const std::function<bool()>& done, const std::string& description) {
  if (eventually(done, kPatience)) return true;
  ADD_FAILURE() << "never came: " << description;
  return false;
}

// A line as typed with xdotool's key names, and what it puts on paper (without CR LF).
struct TypedLine {
  std::vector<std::string> keys;
  std::string printed;
};

// Alt+letter is no key of the line editor: it rings and types nothing. With NumLock off the
// keypad moves and edits as the cursor keys do (overwriting, but after Insert until the cursor
// moves); with it on
// it types digits. Keypad Enter ends a line as Return does.
const std::vector<TypedLine> kLines{
    {{"a", "alt+a", "b", "Return"}, "ab"},
    {{"a", "b", "c", "d", "KP_Home", "X", "KP_End", "e", "KP_Left", "KP_Left", "KP_Delete",
      "KP_Home", "KP_Insert", "Y", "KP_Up", "KP_Prior", "KP_Enter"},
     "YXbce"},
    {{"Num_Lock", "KP_7", "KP_1", "KP_Add", "KP_Decimal", "KP_Enter", "Num_Lock"}, "71+."},
};

// Where the terminal tells them apart, Ctrl+Enter does nothing and Ctrl+Backspace types 127.
const TypedLine kCtrlLine{{"a", "ctrl+Return", "b", "ctrl+BackSpace", "Return"}, "ab\x7f"};

std::string report_line(const std::string& report, const std::string& name) {
  const std::size_t start = report.find(name + " ");
  if (start == std::string::npos) return {};
  const std::size_t end = report.find('\n', start);
  if (end == std::string::npos) return {};
  return report.substr(start + name.size() + 1, end - start - name.size() - 1);
}

// The bells among the bytes: BEL that ends an OSC string is no bell.
int bells_in(const std::string& bytes) {
  int bells = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (!in_string && bytes.compare(at, 2, "\033]") == 0) {
      in_string = true;
    } else if (bytes[at] == '\a') {
      bells += in_string ? 0 : 1;
      in_string = false;
    } else if (in_string && bytes.compare(at, 2, "\033\\") == 0) {
      in_string = false;
    }
  }
  return bells;
}

struct Typing {
  // Types each line once the program waits for it and checks the paper after it; the log, when
  // given, must show the Alt line's one bell.
  static void lines(XTerminal& terminal, PtyPrinter& printer, const std::function<pid_t()>& program,
                    const std::function<std::string()>& log,
                    const std::vector<TypedLine>& more = {}) {
    const auto waiting = [&program] {
      const pid_t pid = program();
      return pid > 0 && blocked_reading(pid);
    };
    std::string paper;
    std::vector<TypedLine> all = kLines;
    all.insert(all.end(), more.begin(), more.end());
    for (const TypedLine& line : all) {
      ASSERT_TRUE(poll_until(waiting, "the program waiting for the line " + line.printed));
      const std::size_t logged_before = log ? log().size() : 0;
      ASSERT_TRUE(terminal.keys(line.keys));
      paper += line.printed + "\r\n";
      ASSERT_TRUE(printer.received().wait_for_text(paper))
          << "keys of \"" << line.printed << "\"\npaper: " << printer.received().bytes();
      if (log && line.keys[1] == "alt+a") {
        // The bell went out before the line was accepted; xterm logs what it has read.
        EXPECT_TRUE(poll_until([&] { return bells_in(log().substr(logged_before)) > 0; },
                               "the bell for Alt+a in xterm's log"));
        EXPECT_EQ(bells_in(log().substr(logged_before)), 1) << "one refusal, one bell";
      }
    }
    ASSERT_TRUE(poll_until(waiting, "the program waiting for the end command"));
    ASSERT_TRUE(terminal.keys({"slash", "Return"}));
  }
};

TEST(RealXterm, AltRingsTheKeypadMovesCtrlKeysAreToldApartAndTheModesComeBack) {
  XServer server;
  if (!server.problem().empty()) GTEST_SKIP() << server.problem();
  ScratchDirectory scratch;
  const std::string log = (scratch.path() / "xterm.log").string();
  const std::string report = (scratch.path() / "report").string();
  PtyPrinter printer;
  // A cursor colour of the user's own, that the end must bring back rather than a default.
  XTerminal xterm(server,
                  {"xterm", "-tn", "xterm-256color", "-geometry", "80x25+0+0", "-cr", "#00ff00",
                   "-l", "-lf", log, "-e", TERMINAL_STATE_PROBE, report, clacker_program},
                  {{"LANG", "C.UTF-8"}, {"LPT1", printer.path()}, {"CLACKER_AUDIO", "none"}});
  if (!xterm.problem().empty()) GTEST_SKIP() << xterm.problem();

  const auto program = [&report] {
    return static_cast<pid_t>(std::atoi(report_line(read_file(report), "pid").c_str()));
  };
  ASSERT_TRUE(poll_until(
      [&] {
        return read_file(log).find(kOpeningKeyHint) != std::string::npos && program() > 0 &&
               blocked_reading(program());
      },
      "the opening screen waiting for a key"));
  ASSERT_TRUE(xterm.keys({"Return"}));
  ASSERT_TRUE(poll_until([&] { return read_file(log).find(typing_prompt) != std::string::npos; },
                         "the typing prompt"));
  Typing::lines(xterm, printer, program, [&log] { return read_file(log); }, {kCtrlLine});
  ASSERT_TRUE(poll_until([&] { return !report_line(read_file(report), "after").empty(); },
                         "the program's end and xterm's answers after it"));

  const std::string answers = read_file(report);
  EXPECT_EQ(report_line(answers, "status"), "0");
  const std::string before = report_line(answers, "before");
  EXPECT_NE(before.find("12;rgb:0000/ffff/0000"), std::string::npos) << answers;
  EXPECT_NE(before.find("[?1036;2$y"), std::string::npos) << "meta sends escape off" << answers;
  EXPECT_EQ(report_line(answers, "after"), before) << answers;

  // While it ran: the light grey cursor and Alt as ESC, set before the opening screen and taken
  // back after the last line.
  const std::string written = read_file(log);
  const std::size_t colour_on = written.find("\033]12;rgb:aa/aa/aa\a");
  const std::size_t meta_on = written.find("\033[?1036s\033[?1036h");
  const std::size_t screen = written.find(kOpeningKeyHint);
  const std::size_t last_prompt = written.rfind(typing_prompt);
  EXPECT_LT(colour_on, screen);
  EXPECT_LT(meta_on, screen);
  EXPECT_GT(written.rfind("\033]112\a"), last_prompt);
  EXPECT_GT(written.rfind("\033[?1036r"), last_prompt);
  // xterm itself answers for its name: modifyOtherKeys at level 2 until the end.
  EXPECT_LT(written.find("\033[>4;2m"), written.find(typing_prompt));
  EXPECT_GT(written.rfind("\033[>4m"), last_prompt);
  EXPECT_EQ(written.find("\033[>1u"), std::string::npos) << "no kitty protocol here";
}

// xterm refuses the window-size request unless window operations are allowed (Debian's default,
// set here for certain): an 80x24 xterm is told how to start one large enough.
TEST(RealXterm, ThatRefusesToGrowIsToldHowToStartLargeEnough) {
  XServer server;
  if (!server.problem().empty()) GTEST_SKIP() << server.problem();
  ScratchDirectory scratch;
  const std::string log = (scratch.path() / "xterm.log").string();
  XTerminal xterm(server,
                  {"xterm", "-tn", "xterm-256color", "-geometry", "80x24+0+0", "-xrm",
                   "XTerm*allowWindowOps: false", "-l", "-lf", log, "-e", clacker_program},
                  {{"LANG", "C.UTF-8"}, {"LPT1", "/dev/null"}, {"CLACKER_AUDIO", "none"}});
  if (!xterm.problem().empty()) GTEST_SKIP() << xterm.problem();
  const std::string advice =
      "the window is 80x24 (columns x rows) and Clacker needs 80x25: make the window one row "
      "taller (in xterm: start it with `-geometry 80x25`)";
  ASSERT_TRUE(poll_until([&] { return read_file(log).find(advice) != std::string::npos; },
                         "the advice in xterm's log"));
  EXPECT_EQ(read_file(log).find("Clacker!"), std::string::npos) << "the typewriter did not start";
}

// urxvt's application keypad sends for KP_Home what other terminals send for keypad 7; the
// program keeps its keypad numeric, and the same keys must do the same there.
TEST(RealUrxvt, AltRingsAndTheKeypadMovesWithNumLockOffAndTypesDigitsWithItOn) {
  XServer server;
  if (!server.problem().empty()) GTEST_SKIP() << server.problem();
  ScratchDirectory scratch;
  const std::string report = (scratch.path() / "report").string();
  PtyPrinter printer;
  XTerminal urxvt(server,
                  {"urxvt", "-geometry", "80x25+0+0", "-e", TERMINAL_STATE_PROBE, "--no-questions",
                   report, clacker_program},
                  {{"LANG", "C.UTF-8"}, {"LPT1", printer.path()}, {"CLACKER_AUDIO", "none"}});
  if (!urxvt.problem().empty()) GTEST_SKIP() << urxvt.problem();
  const auto program = [&report] {
    return static_cast<pid_t>(std::atoi(report_line(read_file(report), "pid").c_str()));
  };
  ASSERT_TRUE(poll_until([&] { return program() > 0 && blocked_reading(program()); },
                         "the opening screen waiting for a key"));
  ASSERT_TRUE(urxvt.keys({"Return"}));
  Typing::lines(urxvt, printer, program, nullptr);
  ASSERT_TRUE(poll_until([&] { return !report_line(read_file(report), "status").empty(); },
                         "the program's end"));
  EXPECT_EQ(report_line(read_file(report), "status"), "0");
}

// What the program wrote, as a pass-through pseudo-terminal (script) logs it between the terminal
// and the program: the terminal's own keys and answers go through unchanged.
struct LoggedRun {
  std::string log;
  std::string report;
  std::string paste;  // the primary selection's text
};

struct OtherTerminal {
  std::vector<std::string> argv;  // up to the command it runs
  std::map<std::string, std::string> environment;
  // It answers for kitty's keyboard protocol; the probe asks it for its state before and after,
  // and a signal ends the program.
  bool key_mode;
  std::string paste_key = {};  // the key that pastes the selection; the middle button if none
};

// The keypad lines, then the modified keys where the key mode that tells them apart is asked for.
const std::vector<TypedLine> kKeypadLines{kLines[1], kLines[2]};

// Bracketed paste left on by whatever ran before; a paste of two lines, by the middle button.
void typewriter_in(const OtherTerminal& kind, const LoggedRun& run) {
  XServer server;
  if (!server.problem().empty()) GTEST_SKIP() << server.problem();
  PtyPrinter printer;
  std::vector<std::string> argv = kind.argv;
  for (const std::string& argument :
       {std::string("/bin/sh"), std::string("-c"),
        std::string("printf '\\033[?2004h'; exec script -q -f -O \"$1\" -c \"$2 $5 $3 $4\""),
        std::string("sh"), run.log, std::string(TERMINAL_STATE_PROBE), run.report, clacker_program,
        std::string(kind.key_mode ? "" : "--no-questions")}) {
    argv.push_back(argument);
  }
  std::map<std::string, std::string> environment = kind.environment;
  environment.insert({{"LANG", "C.UTF-8"}, {"LPT1", printer.path()}, {"CLACKER_AUDIO", "none"}});
  XTerminal terminal(server, argv, environment);
  if (!terminal.problem().empty()) GTEST_SKIP() << terminal.problem();
  const auto program = [&run] {
    return static_cast<pid_t>(std::atoi(report_line(read_file(run.report), "pid").c_str()));
  };
  const auto waiting = [&program] {
    // script's child is the shell that runs the probe, whose child is the program.
    const pid_t pid = program();
    return pid > 0 && blocked_reading(pid);
  };
  ASSERT_TRUE(poll_until(
      [&] { return read_file(run.log).find(kOpeningKeyHint) != std::string::npos && waiting(); },
      "the opening screen waiting for a key"));
  ASSERT_TRUE(terminal.keys({"Return"}));
  std::vector<TypedLine> lines = kKeypadLines;
  if (kind.key_mode) lines.push_back(kCtrlLine);
  std::string paper;
  for (const TypedLine& line : lines) {
    ASSERT_TRUE(poll_until(waiting, "the program waiting for the line " + line.printed));
    ASSERT_TRUE(terminal.keys(line.keys));
    paper += line.printed + "\r\n";
    ASSERT_TRUE(printer.received().wait_for_text(paper))
        << "keys of \"" << line.printed << "\"\npaper: " << printer.received().bytes();
  }
  ASSERT_TRUE(poll_until(waiting, "the program waiting for the paste"));
  ASSERT_TRUE(terminal.paste(run.paste, kind.paste_key));
  // The first line ends at its line feed; the typing loop then discards what of the rest has
  // come, as it does with every key typed ahead, and Ctrl+U erases what came later.
  paper += "one\r\n";
  ASSERT_TRUE(printer.received().wait_for_text(paper)) << "paper: " << printer.received().bytes();
  ASSERT_TRUE(poll_until(waiting, "the program waiting for the end command"));
  if (kind.key_mode) {
    // A signal that ends the program gives the terminal back as well: the key mode popped.
    ASSERT_EQ(kill(program(), SIGTERM), 0);
    ASSERT_TRUE(poll_until([&] { return !report_line(read_file(run.report), "after").empty(); },
                           "the program's end and the terminal's answers after it"));
    EXPECT_EQ(report_line(read_file(run.report), "status"), std::to_string(SIGTERM));
    const std::string before = report_line(read_file(run.report), "before");
    EXPECT_NE(before.find("\\x1b[?0u"), std::string::npos) << before;
    EXPECT_EQ(report_line(read_file(run.report), "after"), before);
  } else {
    ASSERT_TRUE(terminal.keys({"ctrl+u", "slash", "Return"}));
    ASSERT_TRUE(poll_until([&] { return !report_line(read_file(run.report), "status").empty(); },
                           "the program's end"));
    EXPECT_EQ(report_line(read_file(run.report), "status"), "0");
  }
  EXPECT_EQ(printer.received().bytes(), paper);
}

class OtherXTerminal : public testing::TestWithParam<OtherTerminal> {};

// The cursor's shapes (underline, a block after Insert, the terminal's own at the end), the
// keypad with NumLock off and on, the modified keys where the terminal tells them apart, a paste
// typed line by line although the terminal brackets it.
TEST_P(OtherXTerminal, KeypadCursorShapesModifiedKeysAndAPasteAsTyped) {
  ScratchDirectory scratch;
  const LoggedRun run{(scratch.path() / "log").string(), (scratch.path() / "report").string(),
                      "one\ntwo"};
  typewriter_in(GetParam(), run);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string written = read_file(run.log);
  EXPECT_NE(written.find("\033[3 q"), std::string::npos) << "the overwrite cursor";
  EXPECT_NE(written.find("\033[1 q"), std::string::npos) << "the insert cursor";
  EXPECT_GT(written.rfind("\033[0 q"), written.rfind(typing_prompt)) << "the terminal's own";
  if (GetParam().key_mode) {
    const std::size_t pushed = written.find("\033[>1u");
    EXPECT_LT(pushed, written.find(typing_prompt)) << "asked for once the terminal answered";
    EXPECT_GT(written.rfind("\033[<u"), written.rfind(typing_prompt)) << "and popped";
  } else {
    EXPECT_EQ(written.find("\033[>1u"), std::string::npos) << "no answer, no key mode";
  }
}

const OtherTerminal kOtherTerminals[] = {
    {{"kitty", "-o", "linux_display_server=x11", "-o", "initial_window_width=80c", "-o",
      "initial_window_height=25c", "-o", "remember_window_size=no"},
     {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
     true},
    {{"mlterm", "--geometry", "80x25", "-e"}, {}, false, "shift+Insert"},
    {{"zutty", "-geometry", "80x25", "-e"}, {}, false},
    {{"st", "-g", "80x25", "-e"}, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, OtherXTerminal, testing::ValuesIn(kOtherTerminals),
                         [](const testing::TestParamInfo<OtherTerminal>& info) {
                           return info.param.argv[0];
                         });

}  // namespace
}  // namespace e2e
