// The typewriter under the limits a shell can set on it: too few file descriptors (ulimit -n)
// and too little address space (ulimit -v). Below what it needs it refuses at once, naming the
// cause, with the terminal untouched; with enough it runs, and nothing runs short later.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

// The typewriter started by a shell that first sets a limit, as a user would type it.
SessionOptions clacker_under(const std::string& limit) {
  return SessionOptions({"/bin/sh", "-c", limit + " && exec \"$0\"", clacker_program});
}

// Types a few lines and ends: a run that got going must not run short afterwards. Keys typed
// while a cycle is drawn are thrown away: each line waits for the cycle before.
void type_and_end(Session& session) {
  for (const std::string line : {"first line", "second line", "third line"}) {
    ASSERT_TRUE(session.wait_until_reading());
    session.send(line);
    ASSERT_TRUE(session.wait_until(
        [&](const Terminal& screen) { return screen.row_text_trimmed(14) == line; }, line));
    session.send("\r");
    ASSERT_TRUE(session.wait_until(
        [&](const Terminal& screen) {
          return waiting_for_line(screen) && screen.row_text_trimmed(13) == line;
        },
        "the next cycle"));
  }
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

TEST(TightLimits, TooFewFileDescriptorsAreRefusedAtOnceNamingThem) {
  for (int limit = 3; limit <= 8; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    Session session(clacker_under("ulimit -n " + std::to_string(limit)));
    const ExitStatus status = session.wait_exit();
    EXPECT_FALSE(session.screen().contains("Clacker!")) << "the typewriter did not start";
    EXPECT_EQ(session.modes_now(), session.modes_before());
    if (limit == 3) {
      // With only the standard three, not even the loader can open a library: its own words,
      // before the program runs, name the same error (24, EMFILE).
      EXPECT_NE(status, ExitStatus::exited(0));
      EXPECT_TRUE(session.screen().contains("Error 24") ||
                  session.screen().contains("too many open files"))
          << session.describe();
      continue;
    }
    EXPECT_EQ(status, ExitStatus::exited(1));
    // One line, wrapped by the terminal.
    EXPECT_TRUE(session.screen().contains(
        "clacker: too many open files: the typewriter needs 32 file descriptors at once,"))
        << session.describe();
    EXPECT_TRUE(session.screen().contains("the limit (ulimit -n) is " + std::to_string(limit)))
        << session.describe();
  }
}

TEST(TightLimits, EnoughFileDescriptorsRunAndOneFewerIsRefused) {
  {
    Session session(clacker_under("ulimit -n 31"));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
    EXPECT_TRUE(session.screen().contains("clacker: too many open files")) << session.describe();
  }
  Session session(clacker_under("ulimit -n 32").set("LPT1", "/dev/null"));
  ASSERT_TRUE(pass_opening_screen(session));
  type_and_end(session);
}

// From an address space the loader cannot fit into, up to one the typewriter runs in: every
// step either never reaches the program (the loader's own refusal), or is refused by it with
// "Out of memory" and the terminal untouched, or runs the whole way; never an abort, never a
// mixture, and in that order as the limit grows.
TEST(TightLimits, AnAddressSpaceTooSmallIsOutOfMemoryAtStartAndNeverLater) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit here";
#endif
  enum class Outcome { not_loaded, out_of_memory, ran };
  std::vector<Outcome> outcomes;
  // Finely through the few megabytes where the loader's need ends and the typewriter's begins,
  // up to the first that runs, and then one far above.
  std::vector<int> limits_kb{4096};
  for (int kilobytes = 6144; kilobytes <= 12288; kilobytes += 128) limits_kb.push_back(kilobytes);
  for (std::size_t index = 0; index < limits_kb.size(); ++index) {
    const int kilobytes = limits_kb[index];
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    Session session(clacker_under("ulimit -v " + std::to_string(kilobytes)));
    ASSERT_TRUE(session.wait_until(
        [](const Terminal& screen) {
          return screen.contains("while loading shared libraries") ||
                 screen.contains("clacker: ") || screen.contains(opening_key_hint);
        },
        "a refusal or the opening screen"))
        << session.describe();
    if (session.screen().contains("while loading shared libraries")) {
      EXPECT_NE(session.wait_exit(), ExitStatus::exited(0));
      outcomes.push_back(Outcome::not_loaded);
    } else if (session.screen().contains("clacker: ")) {
      EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
      EXPECT_TRUE(session.screen().contains("clacker: Out of memory")) << session.describe();
      EXPECT_FALSE(session.screen().contains("Clacker!")) << "the typewriter did not start";
      EXPECT_EQ(session.modes_now(), session.modes_before());
      outcomes.push_back(Outcome::out_of_memory);
    } else {
      ASSERT_TRUE(pass_opening_screen(session));
      type_and_end(session);
      outcomes.push_back(Outcome::ran);
    }
    if (outcomes.size() > 1) {
      EXPECT_LE(outcomes[outcomes.size() - 2], outcomes.back()) << "a larger limit did worse";
    }
    if (outcomes.back() == Outcome::ran && kilobytes < 24576) {
      limits_kb.resize(index + 1);
      limits_kb.push_back(24576);
    }
  }
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), Outcome::out_of_memory), outcomes.end())
      << "no limit between the loader's and the typewriter's needs was tried";
  EXPECT_EQ(outcomes.back(), Outcome::ran);
}

}  // namespace
}  // namespace e2e
