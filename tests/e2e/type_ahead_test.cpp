// Keys typed ahead of the program, sent in one write: the typing loop's discard after every line,
// the keys that stop it, terminal reports that are no keys at all, and when the bell rings.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

struct Between {
  const char* what;
  std::string bytes;
  bool stops_the_discard;  // the line after it is typed rather than thrown away
};

std::ostream& operator<<(std::ostream& out, const Between& between) {
  return out << between.what;
}

class DiscardOfTypeAhead : public testing::TestWithParam<Between> {};

// "first", then the bytes, then "second" in one write: after the first line is printed, the
// discard throws away what was typed ahead up to a key that makes nothing.
TEST_P(DiscardOfTypeAhead, StopsOnlyAtAKeyThatMakesNothing) {
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("first\r" + GetParam().bytes + "second\r");
  const std::string typed_ahead =
      GetParam().stops_the_discard ? "first\r\nsecond\r\n" : "first\r\n";
  ASSERT_TRUE(printer.received().wait_for_text(typed_ahead));
  // Keys sent before the program waits for them would be typed ahead, and thrown away: the
  // prompt with its cursor comes only once the discard is over.
  ASSERT_TRUE(session.wait_until(waiting_for_line, "the prompt after the typed-ahead lines"));
  ASSERT_TRUE(session.wait_until_reading());
  session.send("third\r");
  const std::string expected = typed_ahead + "third\r\n";
  ASSERT_TRUE(printer.received().wait_for_text(expected));
  ASSERT_TRUE(session.wait_until(waiting_for_line, "the prompt after the third line"));
  ASSERT_TRUE(session.wait_until_reading());
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(printer.bytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DiscardOfTypeAhead,
    testing::Values(Between{"Alt+,", "\x1b,", true}, Between{"Alt+.", "\x1b.", true},
                    Between{"Alt+/", "\x1b/", true}, Between{"Alt+Up", "\x1b[1;3A", true},
                    Between{"a key nobody knows", "\x1b[99~", true},
                    Between{"an X10 mouse report", "\x1b[M !!", false},
                    Between{"an SGR mouse report", "\x1b[<0;10;5M\x1b[<0;10;5m", false},
                    Between{"a focus event", "\x1b[I", false},
                    Between{"paste markers", "\x1b[200~\x1b[201~", false},
                    Between{"a title string", "\x1b]0;title\x07", false},
                    Between{"a DCS answer", "\x1bP1$r0m\x1b\\", false},
                    Between{"a euro sign, refused", "\xe2\x82\xac", false}),
    [](const testing::TestParamInfo<Between>& info) { return std::to_string(info.index); });

TEST(TypeAhead, TheBellForARefusedLetterRingsInItsPlaceAndNotForWhatTheDiscardDrops) {
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  ASSERT_TRUE(session.wait_until_reading());
  const std::size_t from = session.output().size();
  session.send("j\xe2\x82\xack");
  ASSERT_TRUE(session.wait_for_text("jk"));
  ASSERT_TRUE(session.wait_until_reading());
  const std::string answer = session.output().substr(from);
  const std::size_t bell = answer.find('\a');
  ASSERT_NE(bell, std::string::npos) << "the euro sign is refused with the bell";
  EXPECT_LT(answer.find('j'), bell) << "the letter typed before it is echoed first";
  EXPECT_GT(answer.find('k'), bell) << "the letter typed after it is echoed after";

  session.send(
      "\r\xe2\x82\xac\xe2\x82\xac"
      "dropped\r");
  ASSERT_TRUE(printer.received().wait_for_text("jk\r\n"));
  ASSERT_TRUE(session.wait_until_reading());
  session.send("x\r");
  ASSERT_TRUE(printer.received().wait_for_text("jk\r\nx\r\n"));
  ASSERT_TRUE(session.wait_until_reading());
  EXPECT_EQ(session.output().substr(from + answer.size()).find('\a'), std::string::npos)
      << "no bell for the refused letters the discard threw away";
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
