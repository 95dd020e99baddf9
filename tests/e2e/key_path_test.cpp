// What a key typed into the line editor costs the process, counted by strace on the real
// program: its wait, its read and the write of its echo, nothing more.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

// One system call as strace -f writes it: the thread, then the call's name.
struct Call {
  std::string thread;
  std::string name;
  std::string line;
};

std::vector<Call> calls_in(const std::filesystem::path& trace) {
  static const std::regex kCall(R"(^(\d+) +([a-z_0-9]+)\()");
  static const std::regex kResumed(R"(^(\d+) +<\.\.\. [a-z_0-9]+ resumed>(.*))");
  std::vector<Call> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kCall)) {
      calls.push_back({match[1], match[2], line});
    } else if (std::regex_search(line, match, kResumed)) {
      // A call cut in two by another thread's is counted where it began, with its whole text.
      for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (call->thread != match[1]) continue;
        const std::size_t cut = call->line.find(" <unfinished ...>");
        if (cut != std::string::npos) call->line = call->line.substr(0, cut) + match[2].str();
        break;
      }
    }
  }
  return calls;
}

bool strace_works() {
  return std::system("strace -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}

TEST(KeyPath, AKeyCostsItsWaitItsReadAndItsEcho) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  const std::filesystem::path trace =
      std::filesystem::temp_directory_path() / ("clacker-key-path-" + std::to_string(getpid()));
  // The leak check cannot run under a tracer: in a sanitized build it would fail the exit.
  Session session(
      SessionOptions({"/usr/bin/strace", "-f", "-qq", "-o", trace.string(), clacker_program})
          .set("ASAN_OPTIONS", "detect_leaks=0"));
  ASSERT_TRUE(pass_opening_screen(session));
  const std::string letters = "klmno";
  for (std::size_t index = 0; index < letters.size(); ++index) {
    session.send(letters.substr(index, 1));
    ASSERT_TRUE(session.wait_for_cursor(
        {.row = input_position.row, .column = static_cast<int>(index) + 2}));
  }
  session.send("\r");
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) { return waiting_for_line(screen) && screen.contains("klmno"); },
      "the line printed and the next prompt"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));

  const std::vector<Call> calls = calls_in(trace);
  std::filesystem::remove(trace);
  // Where each letter was read, on the thread that reads the keys.
  std::vector<std::size_t> reads;
  for (std::size_t at = 0; at < calls.size(); ++at) {
    const Call& call = calls[at];
    const std::size_t letter = reads.size();
    if (letter < letters.size() && call.name == "read" &&
        call.line.find(", \"" + letters.substr(letter, 1) + "\", ") != std::string::npos) {
      reads.push_back(at);
    }
  }
  ASSERT_EQ(reads.size(), letters.size());
  // From one letter's read to the next: the read, the echo's write, the wait for the next key.
  for (std::size_t letter = 1; letter < reads.size(); ++letter) {
    std::vector<std::string> names;
    std::string lines;
    for (std::size_t at = reads[letter - 1]; at < reads[letter]; ++at) {
      if (calls[at].thread != calls[reads[letter]].thread) continue;
      names.push_back(calls[at].name);
      lines += calls[at].line + "\n";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"read", "write", "poll"}))
        << "after '" << letters[letter - 1] << "':\n"
        << lines;
  }
}

}  // namespace
}  // namespace e2e
