#include "platform/terminal/terminal_session.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.hpp"
#include "emulator.hpp"
#include "fake_byte_output.hpp"
#include "platform/io/signals.hpp"
#include "platform/terminal/terminal_display.hpp"

namespace clacker::platform {
namespace {

struct PtyRun {
  int failed = -1;     // the child's exit status: the number of its first failed step
  std::string output;  // everything the child wrote to the terminal
};

// Runs check in a child process whose controlling terminal is a fresh pseudo-terminal of the
// given size and type.
PtyRun run_on_pty(const char* term, winsize size, const std::function<int(int slave)>& check) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    setenv("TERM", term, 1);
    _exit(check(slave));
  }
  close(slave);
  // Keep the master drained so that the child's writes never block.
  int status = 0;
  char buffer[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  bool exited = false;
  while (true) {
    ssize_t got = 0;
    while ((got = read(master, buffer, sizeof buffer)) > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (exited) {
      break;
    }
    exited = waitpid(child, &status, WNOHANG) != 0;
    usleep(1000);
  }
  close(master);
  run.failed = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  return run;
}

termios modes_of(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

bool is_raw(int fd) {
  const termios modes = modes_of(fd);
  return (modes.c_lflag & (ICANON | ECHO)) == 0 && (modes.c_oflag & OPOST) == 0 &&
         modes.c_cc[VMIN] == 1 && modes.c_cc[VTIME] == 0;
}

bool signal_keys_on(int fd) {
  return (modes_of(fd).c_lflag & ISIG) != 0;
}

TEST(TerminalSession, TakesTheTerminalInRawModeAndGivesItBack) {
  const int failed = run_on_pty("xterm-256color", winsize{30, 100, 0, 0}, [](int slave) {
                       TerminalSession session;
                       if (!session.can_draw() || session.fd() < 0) return 1;
                       session.take_over();
                       if (!is_raw(slave)) return 2;
                       const console::DisplaySize size = session.size();
                       if (size.rows != 30 || size.columns != 100) return 3;
                       if (session.capabilities().cup.empty()) return 4;
                       winsize bigger{40, 120, 0, 0};
                       ioctl(slave, TIOCSWINSZ, &bigger);
                       if (session.size().rows != 40 || session.size().columns != 120) return 5;
                       session.restore();
                       if (is_raw(slave)) return 6;
                       const termios modes = modes_of(slave);
                       if ((modes.c_lflag & ICANON) == 0 || (modes.c_lflag & ECHO) == 0) return 7;
                       session.restore();  // a second time does nothing
                       return 0;
                     }).failed;
  EXPECT_EQ(failed, 0);
}

// Until it takes the terminal over, a session only looks: a program that refuses to start
// leaves the terminal as it found it, byte for byte and mode for mode, whatever ends it.
TEST(TerminalSession, UntilTakenOverChangesNothingAndWritesNothing) {
  for (const char* term : {"xterm-256color", "linux", "no-such-terminal"}) {
    const PtyRun run = run_on_pty(term, winsize{25, 80, 0, 0}, [](int slave) {
      const termios before = modes_of(slave);
      {
        TerminalSession session;
        if (session.unusable_for({25, 80}).has_value() != !session.can_draw()) return 1;
        session.enter_program_modes();
        session.switch_signal_keys_off();
        const termios now = modes_of(slave);
        if (now.c_lflag != before.c_lflag || now.c_oflag != before.c_oflag) return 2;
        session.restore();
      }
      const termios after = modes_of(slave);
      return after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag ? 0 : 3;
    });
    EXPECT_EQ(run.failed, 0) << term;
    EXPECT_EQ(run.output, "") << term;
  }
}

// The signal keys belong to the break checking: switched on their own, and put back on their
// own, the rest of the terminal staying raw until the session gives it back.
TEST(TerminalSession, SwitchesTheSignalKeysApartFromTheRest) {
  const int failed = run_on_pty("xterm-256color", winsize{25, 80, 0, 0}, [](int slave) {
                       TerminalSession session;
                       session.take_over();
                       if (!is_raw(slave) || !signal_keys_on(slave)) return 1;
                       session.switch_signal_keys_off();
                       if (!is_raw(slave) || signal_keys_on(slave)) return 2;
                       session.restore_signal_keys();
                       if (!is_raw(slave) || !signal_keys_on(slave)) return 3;
                       session.switch_signal_keys_off();
                       session.restore();
                       if (is_raw(slave) || !signal_keys_on(slave)) return 4;
                       return 0;
                     }).failed;
  EXPECT_EQ(failed, 0);
}

int count_of(std::string_view bytes, std::string_view in) {
  int found = 0;
  for (std::size_t at = in.find(bytes); at != std::string::npos; at = in.find(bytes, at + 1)) {
    ++found;
  }
  return found;
}

struct ProgramModesCase {
  const char* term;
  std::string_view on;   // what the modes are entered with
  std::string_view off;  // and left with
  const char* colorfgbg = nullptr;
};

// xterm takes "meta sends escape" and the cursor colour from its entry (XT, Cs, Cr); rxvt keeps
// its numeric keypad, takes the colour by its name where COLORFGBG names the foreground to put
// back; the Linux console's entry has no keypad strings (the keypad's application
// mode stands in) and would print a colour request; GNU screen would keep it from the terminal.
const ProgramModesCase kProgramModes[] = {
    {"xterm-256color", "\x1b[?1h\x1b=\x1b[?1036s\x1b[?1036h\x1b]12;rgb:aa/aa/aa\a",
     "\x1b[?1l\x1b>\x1b[?1036r\x1b]112\a"},
    {"tmux-256color", "\x1b[?1h\x1b=\x1b]12;rgb:aa/aa/aa\a", "\x1b[?1l\x1b>\x1b]112\a"},
    {"rxvt-unicode-256color", "\x1b>\x1b]12;rgb:aa/aa/aa\a", "\x1b>\x1b]12;0\a", "0;default;15"},
    {"linux", "\x1b=", "\x1b>"},
    {"screen-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
};

// Entered once and left once, whatever the calls; a stop gives them back and takes them again
// from the bytes made in advance (a stop that no job control takes is discarded, and the
// terminal is taken again at once).
TEST(TerminalSession, ProgramModesAreEnteredAndLeftAtEveryEnding) {
  install_signal_handlers();
  for (const ProgramModesCase& modes : kProgramModes) {
    SCOPED_TRACE(modes.term);
    const PtyRun run = run_on_pty(modes.term, winsize{25, 80, 0, 0}, [&modes](int) {
      if (modes.colorfgbg != nullptr) {
        setenv("COLORFGBG", modes.colorfgbg, 1);
      } else {
        unsetenv("COLORFGBG");
      }
      TerminalSession session;
      session.take_over();
      session.enter_program_modes();
      raise(SIGTSTP);
      session.restore();
      session.restore();
      return 0;
    });
    ASSERT_EQ(run.failed, 0);
    EXPECT_EQ(count_of(modes.on, run.output), 2) << run.output;
    EXPECT_EQ(count_of(modes.off, run.output), 2) << run.output;
    const std::size_t first_off = run.output.find(modes.off);
    EXPECT_LT(run.output.find(modes.on), first_off);
    EXPECT_LT(first_off, run.output.rfind(modes.on));
    EXPECT_LT(run.output.rfind(modes.on), run.output.rfind(modes.off));
    if (modes.on.find("\x1b]") == std::string_view::npos) {
      EXPECT_EQ(run.output.find("\x1b]"), std::string::npos) << "no OSC here";
    }
    if (modes.on.find("1036") == std::string_view::npos) {
      EXPECT_EQ(run.output.find("1036"), std::string::npos) << "no xterm modes here";
    }
  }
}

struct AnswerCase {
  const char* term;
  std::vector<TerminalAnswer> answers;
  std::string_view on;  // the key mode asked for; empty: none
  std::string_view off;
  TerminalSession::KeyMode mode;
};

using Kind = TerminalAnswer::Kind;
const AnswerCase kAnswers[] = {
    // kitty answers for its protocol and its name: the protocol, pushed and popped.
    {"xterm-kitty",
     {{Kind::keyboard_protocol, "0"}, {Kind::version, "kitty(0.26.5)"}},
     "\x1b[>1u",
     "\x1b[<u",
     TerminalSession::KeyMode::kitty_protocol},
    // xterm answers for its name alone: modifyOtherKeys, and back to xterm's own level.
    {"xterm-256color",
     {{Kind::version, "XTerm(379)"}},
     "\x1b[>4;2m",
     "\x1b[>4m",
     TerminalSession::KeyMode::modify_other_keys},
    // Another terminal under xterm's entry: no key mode.
    {"xterm-256color", {{Kind::version, "foot(1.13.1)"}}, "", "", TerminalSession::KeyMode::legacy},
    {"xterm-256color", {}, "", "", TerminalSession::KeyMode::legacy},
};

// The questions are asked once, with the program modes, where the terminal takes them; the key
// mode that an answer chose is asked for until the end and given back at every ending, a stop
// included, and taken again on continuing.
TEST(TerminalSession, AsksForTheKeyModeOnlyWhereTheTerminalAnsweredAndGivesItBack) {
  install_signal_handlers();
  for (const AnswerCase& answers : kAnswers) {
    SCOPED_TRACE(answers.term);
    const PtyRun run = run_on_pty(answers.term, winsize{25, 80, 0, 0}, [&answers](int) {
      TerminalSession session;
      session.take_answer({Kind::keyboard_protocol, "0"});  // before the questions: nothing
      if (session.key_mode() != TerminalSession::KeyMode::legacy) return 1;
      session.take_over();
      session.enter_program_modes();
      for (const TerminalAnswer& answer : answers.answers) session.take_answer(answer);
      if (session.key_mode() != answers.mode) return 2;
      raise(SIGTSTP);
      session.restore();
      session.take_answer({Kind::keyboard_protocol, "0"});  // after the end: nothing
      return 0;
    });
    ASSERT_EQ(run.failed, 0);
    EXPECT_EQ(count_of("\x1b[?u\x1b[>q\x1bP+q5373\x1b\\", run.output), 1) << run.output;
    if (answers.on.empty()) {
      EXPECT_EQ(run.output.find("\x1b[>1u"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("\x1b[>4;"), std::string::npos) << run.output;
      continue;
    }
    EXPECT_EQ(count_of(answers.on, run.output), 2) << run.output;
    EXPECT_EQ(count_of(answers.off, run.output), 2) << run.output;
    EXPECT_LT(run.output.find(answers.on), run.output.find(answers.off));
    EXPECT_LT(run.output.rfind(answers.on), run.output.rfind(answers.off));
  }
}

// Answers that the key input never read (standard input redirected) would reach the shell as
// typed text: the end reads them, up to the device attributes that come last, and drops them.
TEST(TerminalSession, AnswersNotReadBeforeTheEndAreDropped) {
  const int failed = run_on_pty("xterm-256color", winsize{25, 80, 0, 0}, [](int slave) {
                       TerminalSession session;
                       session.take_over();
                       session.enter_program_modes();
                       for (const char c : std::string_view("\x1b[?0u\x1b[?64;1c")) {
                         if (ioctl(slave, TIOCSTI, &c) != 0) return 0;  // not allowed here
                       }
                       session.restore();
                       pollfd left{slave, POLLIN, 0};
                       return poll(&left, 1, 0) == 0 ? 0 : 1;
                     }).failed;
  EXPECT_EQ(failed, 0);
}

// Terminals that might show the questions as text are not asked, and rxvt's cursor colour is not
// set without a way back; a cursor style that the terminal answers is taken only where it can
// show no text.
TEST(TerminalSession, AsksOnlyWhereTheQuestionsAreTakenAndTakesTheTerminalsCursorStyle) {
  for (const char* term : {"linux", "screen-256color", "tmux-256color", "rxvt-unicode-256color"}) {
    const PtyRun run = run_on_pty(term, winsize{25, 80, 0, 0}, [](int) {
      TerminalSession session;
      session.take_over();
      session.enter_program_modes();
      return 0;
    });
    EXPECT_EQ(run.output.find("\x1b[?u"), std::string::npos) << term;
    EXPECT_EQ(run.output.find("\x1bP"), std::string::npos) << term;
  }
  // No way back to rxvt's own cursor colour unless COLORFGBG names one: it is not set.
  for (const char* colorfgbg : {"default;default", ""}) {
    const PtyRun run = run_on_pty("rxvt-unicode-256color", winsize{25, 80, 0, 0}, [&](int) {
      setenv("COLORFGBG", colorfgbg, 1);
      TerminalSession session;
      session.take_over();
      session.enter_program_modes();
      return 0;
    });
    EXPECT_EQ(run.output.find("\x1b]"), std::string::npos) << colorfgbg;
  }
  const PtyRun run = run_on_pty("xterm-kitty", winsize{25, 80, 0, 0}, [](int) {
    TerminalSession session;
    session.take_over();
    session.enter_program_modes();
    session.take_answer({Kind::cursor_style, "\x1b[%p1%d q\x1b[31mX"});  // would show text
    if (session.take_cursor_shapes_change()) return 1;
    session.take_answer({Kind::cursor_style, "\x1b[%p1%d;9 q"});
    if (!session.take_cursor_shapes_change()) return 2;
    if (session.capabilities().cursor_block != "\x1b[1;9 q") return 3;
    return 0;
  });
  EXPECT_EQ(run.failed, 0);
}

struct UnusableCase {
  const char* term;  // nullptr: TERM unset
  std::string problem;
};

const std::string kLongTerm(1000, 'x');

class UnusableTerminal : public testing::TestWithParam<UnusableCase> {};

// The message says what is wrong in the user's own terms, and the keys still work (the line
// editor reads them before any drawing).
TEST_P(UnusableTerminal, HasNoDisplaySaysWhyAndKeepsTheKeys) {
  const char* term = GetParam().term;
  const std::string problem = GetParam().problem;
  const int failed = run_on_pty("", winsize{25, 80, 0, 0}, [&](int slave) {
                       if (term == nullptr) {
                         unsetenv("TERM");
                       } else {
                         setenv("TERM", term, 1);
                       }
                       TerminalSession session;
                       if (session.can_draw()) return 1;
                       if (session.fd() < 0) return 2;
                       if (session.unusable_for({25, 80}) != problem) return 3;
                       if (session.size().rows != 0 || session.size().columns != 0) return 4;
                       session.take_over();
                       if (!is_raw(slave)) return 5;
                       return 0;
                     }).failed;
  EXPECT_EQ(failed, 0) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Terms, UnusableTerminal,
    testing::Values(
        UnusableCase{"no-such-terminal",
                     "the terminal type \"no-such-terminal\" (TERM) is not known to terminfo"},
        UnusableCase{"dumb", "the terminal type \"dumb\" (TERM) cannot place the cursor"},
        UnusableCase{"xterm\x1b]2;owned\a",
                     "the terminal type \"xterm?]2;owned?\" (TERM) is not known to terminfo"},
        UnusableCase{kLongTerm.c_str(), "the terminal type \"" + std::string(60, 'x') +
                                            "...\" (TERM) is not known to terminfo"},
        UnusableCase{"", "TERM is not set"}, UnusableCase{nullptr, "TERM is not set"}));

TEST(TerminalSession, WithoutAControllingTerminalThereIsNothing) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    TerminalSession session;
    // Nothing to draw on and nothing to say: the program runs without a screen.
    _exit(session.can_draw() || session.fd() != -1 || session.unusable_for({25, 80}) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalDisplay, DrawsTheScreenAndLeavesTheCursorWhereTheTextEnded) {
  const PtyRun run = run_on_pty("xterm-256color", winsize{30, 100, 0, 0}, [](int) {
    TerminalSession session;
    session.take_over();
    TerminalDisplay display(session);
    fakes::FakeByteOutput output;
    console::TextScreen screen(display, output);
    screen.open_screen();
    screen.clear_screen();
    screen.move_cursor(2, 3);
    screen.write_text(console::ByteString("Hello"), false);
    screen.set_colours(0, 7);
    screen.write_text(console::ByteString("\xDB"), false);
    screen.present();
    display.bell();
    screen.set_colours(7, 0);
    screen.move_cursor(20, 1);
    screen.show_cursor(console::CursorShape::insert);
    screen.present();
    screen.close_screen();
    session.restore();
    return 0;
  });
  ASSERT_EQ(run.failed, 0);
  EXPECT_NE(run.output.find('\a'), std::string::npos);
  EXPECT_EQ(run.output.find("\x1b[?1049h"), std::string::npos);  // no alternate screen
  emulation::Emulator terminal(30, 100);
  terminal.feed(run.output);
  EXPECT_EQ(terminal.at(2, 3).glyph, U'H');
  EXPECT_EQ(terminal.at(2, 7).glyph, U'o');
  EXPECT_EQ(terminal.at(2, 8).glyph, U'\u2588');
  EXPECT_EQ(terminal.at(2, 8).foreground, 0);
  EXPECT_EQ(terminal.at(2, 8).background, 7);
  EXPECT_EQ(terminal.at(2, 9).background, 0);
  EXPECT_EQ(terminal.cursor(), std::make_pair(20, 1));
  EXPECT_TRUE(terminal.cursor_visible);
  // The terminal's own shape again (DECSCUSR 0), as the emulator started: a blinking block.
  EXPECT_EQ(terminal.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(terminal.cursor_blinks);
  EXPECT_EQ(run.output.rfind(" q"), run.output.rfind("\x1b[0 q") + 3) << "the last style sent";
}

}  // namespace
}  // namespace clacker::platform
