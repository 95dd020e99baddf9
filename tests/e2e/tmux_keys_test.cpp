// The real program in a tmux pane, for each TERM that people run it under, typed at with the
// bytes tmux really sends for its named keys (send-keys Home, KPEnter, C-Left ...). What reached
// the printer says whether each key did its job. Every test has a tmux server of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "harness/files.hpp"
#include "harness/process_state.hpp"
#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

std::string quoted(const std::string& word) {
  return shell_quoted(word);
}

class TmuxPane {
 public:
  // With extended_keys, the pane asks for xterm's modifyOtherKeys before the program starts, as
  // a shell or an editor run before it may have, and tmux then sends keys in its extended forms.
  TmuxPane(const std::string& term, const std::string& lpt1, bool extended_keys = false) {
    // The socket lives in the scratch directory, so that no server's socket outlives the test.
    socket_ = (scratch_.path() / "tmux.socket").string();
    std::ofstream(scratch_.path() / "tmux.conf")
        << "set -g status off\n"
        << (extended_keys ? "set -s extended-keys on\n" : "");
    const std::string command = std::string(extended_keys ? "printf '\\033[>4;1m'; exec " : "") +
                                "env -i TERM=" + quoted(term) +
                                " LANG=C.UTF-8 CLACKER_AUDIO=none LPT1=" + quoted(lpt1) + " " +
                                quoted(clacker_program);
    started_ = run("-f " + quoted((scratch_.path() / "tmux.conf").string()) +
                   " new-session -d -x 80 -y 25 " + quoted(command));
  }
  ~TmuxPane() { run("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }

  // Key names as tmux's send-keys takes them; text goes in with -l.
  void keys(const std::vector<std::string>& names) {
    std::string arguments = "send-keys";
    for (const std::string& name : names) arguments += " " + quoted(name);
    ASSERT_TRUE(run(arguments));
  }
  void text(const std::string& typed) { ASSERT_TRUE(run("send-keys -l " + quoted(typed))); }

  std::string screen() { return output("capture-pane -p"); }
  pid_t program() {
    return static_cast<pid_t>(std::atoi(output("display -p '#{pane_pid}'").c_str()));
  }

  // Until the screen shows text and the program waits for a key, polled within a generous bound.
  bool wait_for(const std::string& shown) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen().find(shown) != std::string::npos && blocked_reading(program())) return true;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the pane never showed \"" << shown << "\" while waiting for a key:\n"
                  << screen();
    return false;
  }

 private:
  std::string tmux() const { return "tmux -S " + quoted(socket_) + " "; }
  bool run(const std::string& arguments) const {
    return std::system((tmux() + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string output(const std::string& arguments) const {
    return command_output(tmux() + arguments + " 2>/dev/null");
  }

  ScratchDirectory scratch_;
  std::string socket_;
  bool started_ = false;
};

struct TypedLine {
  std::vector<std::string> keys;  // send-keys names; a name tmux does not know is sent as text
  std::string printed;
};

// Each line ends with Enter or keypad Enter; on paper it is the text and CR LF.
const std::vector<TypedLine> kLines{
    {{"a", "b", "c", "Home", "X", "Enter"}, "Xbc"},
    {{"a", "b", "Home", "End", "c", "KPEnter"}, "abc"},
    {{"a", "b", "Space", "Space", "c", "d", "C-Left", "C-Left", "X", "Enter"}, "Xb  cd"},
    {{"a", "b", "Space", "c", "d", "Home", "C-Right", "X", "Enter"}, "ab Xd"},
    {{"a", "b", "c", "d", "Left", "Left", "DC", "Enter"}, "abd"},
    {{"a", "b", "c", "Left", "Left", "BSpace", "Enter"}, "bc"},
    {{"a", "b", "c", "Home", "IC", "X", "Enter"}, "Xabc"},
    {{"a", "b", "c", "d", "Left", "Left", "C-End", "Enter"}, "ab"},
    {{"a", "Up", "PPage", "F1", "F12", "b", "Enter"}, "ab"},
    {{"KP1", "KP2", "KP+", "KP3", "KP*", "KP0", "KP/", "KP-", "KP.", "KPEnter"}, "12+3*0/-."},
};

struct TermCase {
  std::string term;
  // What keypad 4 to 9 type. The vt100 entry gives most of them to F5-F10, as the VT100's own
  // keyboard did, and a terminal's own entry wins.
  std::string keypad_four_to_nine = "456789";
};

class KeysUnderTmux : public testing::TestWithParam<TermCase> {};

TEST_P(KeysUnderTmux, EditingKeysAndTheKeypadDoTheirJobOnPaper) {
  PtyPrinter printer;
  TmuxPane pane(GetParam().term, printer.path());
  ASSERT_TRUE(pane.started()) << "tmux could not start";
  ASSERT_TRUE(pane.wait_for(std::string(opening_key_hint)));
  pane.keys({"KPEnter"});  // keypad Enter is Return too

  std::vector<TypedLine> lines = kLines;
  lines.push_back(
      {{"KP4", "KP5", "KP6", "KP7", "KP8", "KP9", "KPEnter"}, GetParam().keypad_four_to_nine});
  std::string paper;
  for (const TypedLine& line : lines) {
    ASSERT_TRUE(pane.wait_for(std::string(typing_prompt)));
    // Sent only once the program waits for them: nothing typed ahead is thrown away.
    pane.keys(line.keys);
    paper += line.printed + "\r\n";
    ASSERT_TRUE(printer.received().wait_for_text(paper))
        << "keys of \"" << line.printed << "\"\npaper: " << printer.received().bytes();
  }
  ASSERT_TRUE(pane.wait_for(std::string(typing_prompt)));
  pane.keys({"/", "Enter"});
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pane.program() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(printer.bytes(), paper) << "nothing more after the end";
}

// What tmux sends once a pane has asked for extended keys: C-S-a as CSI 65 ; 6 u, C-Enter as
// CSI 13 ; 5 u, C-1 as CSI 49 ; 5 u. Ctrl with a letter types its byte, the others nothing.
TEST(ExtendedKeysUnderTmux, CtrlWithALetterReachesThePaperAsItsByte) {
  PtyPrinter printer;
  TmuxPane pane("tmux-256color", printer.path(), true);
  ASSERT_TRUE(pane.started()) << "tmux could not start";
  ASSERT_TRUE(pane.wait_for(std::string(opening_key_hint)));
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait_for(std::string(typing_prompt)));
  pane.keys({"x", "C-S-a", "C-Enter", "C-1", "y", "C-S-d", "Enter"});
  const std::string paper = "x\x01y\x04\r\n";
  EXPECT_TRUE(printer.received().wait_for_text(paper)) << "paper: " << printer.received().bytes();
  ASSERT_TRUE(pane.wait_for(std::string(typing_prompt)));
  pane.keys({"/", "Enter"});
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pane.program() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(printer.bytes(), paper) << "nothing more after the end";
}

INSTANTIATE_TEST_SUITE_P(Terms, KeysUnderTmux,
                         testing::Values(TermCase{"xterm-256color"}, TermCase{"screen-256color"},
                                         TermCase{"tmux-256color"}, TermCase{"linux"},
                                         TermCase{"vt100", "9"}),
                         [](const testing::TestParamInfo<TermCase>& info) {
                           std::string name;
                           for (const char c : info.param.term) {
                             name.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 ? c
                                                                                             : '_');
                           }
                           return name;
                         });

}  // namespace
}  // namespace e2e
