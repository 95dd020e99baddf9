/*
 * Runs small program bodies against a host that only records, then checks how each way of ending
 * turns into an exit status, an end cause, written text and an order of end steps. The registered
 * actions and the host's own calls append to one event list, so a single comparison covers the
 * order across both. A body ends by returning, by calling an ending function or by an exception,
 * and start_program answers with a status in each case. The last tests cover the message texts and
 * fault locations that go into a fatal report.
 */
#include "frame/program.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/fault_location.hpp"
#include "frame/messages.hpp"

namespace clacker::frame {
namespace {

// Stands in for the terminal: nothing real is touched, and the two console flags can be set by a
// test before it starts the program. Written bytes are kept apart from the events, so the order
// between output and events is not recorded.
class RecordingHost : public HostPort {
 public:
  bool standard_output_is_console() override { return output_console; }
  bool standard_input_is_console() override { return input_console; }
  void switch_break_checking_off() override { events.push_back("break off"); }
  void restore_break_checking() override { events.push_back("break restored"); }
  void discard_keystrokes() override { events.push_back("keys discarded"); }
  void write_standard_output(std::string_view bytes) override { output += bytes; }

  bool output_console = true;
  bool input_console = true;
  std::vector<std::string> events;
  std::string output;
};

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    program.register_action(ActionList::start, [this] { host.events.push_back("start"); });
    program.register_action(ActionList::close, [this] { host.events.push_back("close"); });
    // Puts the end cause into the event text, which shows that the cause is already settled by the
    // time the terminate list runs.
    program.register_action(ActionList::terminate, [this] {
      host.events.push_back("terminate " + std::to_string(program.end_cause()));
    });
    program.register_action(ActionList::reset, [this] { host.events.push_back("reset"); });
  }

  // Must stay declared before program: members are built in this order and destroyed in reverse,
  // so the host outlives the Program that was given it.
  RecordingHost host;
  Program program{host};
};

TEST_F(ProgramTest, OrderlyEndWritesNothingAndRunsEveryEndStep) {
  EXPECT_EQ(program.start_program([] { end_program(); }), 0);
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.events, (std::vector<std::string>{"start", "break off", "close", "terminate 0",
                                                   "break restored"}));
}

TEST_F(ProgramTest, FallingOffTheEndIsTheOrderlyEnd) {
  EXPECT_EQ(program.start_program([] {}), 0);
  EXPECT_EQ(program.end_cause(), kEndCauseOrderly);
  EXPECT_EQ(host.output, "");
}

TEST_F(ProgramTest, FatalReportIsOneLineWithModuleAndLocation) {
  EXPECT_EQ(program.start_program([] {
    // The location depends on the call site, so the body catches the error on its way out and sets
    // a fixed one. Catching by reference and rethrowing with a bare throw passes on the same
    // exception object, changed location included.
    try {
      raise_error(ErrorNumber::device_fault);
    } catch (ProgramEnd& end) {
      end.location = FaultLocation{0x1A2B, 0x00F0};
      throw;
    }
  }),
            0);
  EXPECT_EQ(host.output, "\r\nDevice fault in module X        at address 1A2B:00F0\r\n");
  EXPECT_EQ(program.end_cause(), 25);
  // Compared with the orderly end, a fatal error adds the reset list, and it runs before the close
  // list.
  EXPECT_EQ(host.events, (std::vector<std::string>{"start", "break off", "reset", "close",
                                                   "terminate 25", "break restored"}));
}

TEST_F(ProgramTest, BreakWritesMarkerWithoutLineEndAfterDiscardingKeys) {
  program.start_program([] { break_program(); });
  EXPECT_EQ(host.output, "*Break*");
  EXPECT_EQ(program.end_cause(), kEndCauseBreak);
  // Index 2 follows "start" and "break off", so the keys are discarded as the first step after the
  // body ends, ahead of the close list.
  EXPECT_EQ(host.events[2], "keys discarded");
}

// A refusal writes nothing, not even through the screen: its message is said on standard error
// by the caller, once the terminal is as it was found.
TEST_F(ProgramTest, RefusalToStartWritesNothingSkipsTheTerminateListAndFails) {
  // A host and Program of their own are needed because the fixture's Program already has a start
  // action that succeeds and records itself.
  RecordingHost failing_host;
  Program failing{failing_host};
  // Registered ahead of "later start", whose absence from the final event list shows that the
  // first failure cuts the start list short.
  failing.register_action(ActionList::start, [] { raise_startup_failure("Too small"); });
  failing.register_action(ActionList::start, [&] { failing_host.events.push_back("later start"); });
  failing.register_action(ActionList::close, [&] { failing_host.events.push_back("close"); });
  failing.register_action(ActionList::terminate,
                          [&] { failing_host.events.push_back("terminate"); });
  bool ran = false;
  EXPECT_EQ(failing.start_program([&] { ran = true; }), kExitRefused);
  EXPECT_FALSE(ran);
  EXPECT_EQ(failing_host.output, "");
  EXPECT_EQ(failing.refusal(), "Too small");
  EXPECT_EQ(failing.end_cause(), kEndCauseStartupFailure);
  // Break checking was never saved, so it is not put back either.
  EXPECT_EQ(failing_host.events, (std::vector<std::string>{"close"}));
}

// Every ending of a program that ran keeps status 0: the report is the user's news, not a
// failure of the command.
TEST_F(ProgramTest, EveryEndingOfARunKeepsStatusZeroAndNoRefusal) {
  const std::vector<std::function<void()>> endings{[] { end_program(); }, [] { break_program(); },
                                                   [] { raise_error(ErrorNumber::out_of_paper); }};
  for (const auto& ending : endings) {
    // Built anew for each ending, so that no refusal or end cause can carry over from the run
    // before.
    RecordingHost ran_host;
    Program ran{ran_host};
    EXPECT_EQ(ran.start_program(ending), kExitRan);
    EXPECT_EQ(ran.refusal(), std::nullopt);
  }
}

TEST_F(ProgramTest, OutOfMemoryBecomesError7) {
  program.start_program([] { throw std::bad_alloc(); });
  EXPECT_EQ(program.end_cause(), 7);
  EXPECT_NE(host.output.find("Out of memory in module"), std::string::npos);
}

// Short before the typewriter ran, the program never started: the start-up failure, refused
// with status 1, its message said by the caller, no report and no end sequence beyond closing.
TEST_F(ProgramTest, OutOfMemoryAtStartIsTheStartUpFailure) {
  RecordingHost starting_host;
  Program starting{starting_host};
  bool terminated = false;
  // The same exception as in the test above, but thrown from the start list instead of the body:
  // the cause is then the start-up failure and not 7.
  starting.register_action(ActionList::start, [] { throw std::bad_alloc(); });
  starting.register_action(ActionList::terminate, [&terminated] { terminated = true; });
  bool ran = false;
  EXPECT_EQ(starting.start_program([&ran] { ran = true; }), kExitRefused);
  EXPECT_FALSE(ran);
  EXPECT_EQ(starting.end_cause(), kEndCauseStartupFailure);
  EXPECT_EQ(starting.refusal(), "Out of memory");
  EXPECT_EQ(starting_host.output, "");
  EXPECT_FALSE(terminated);
}

TEST_F(ProgramTest, RedirectionFlagsFollowTheHost) {
  // The fixture has already built the Program with both flags true, so this change can only show
  // in redirection() if the host is asked after construction.
  host.output_console = false;
  host.input_console = true;
  program.start_program([] {});
  EXPECT_TRUE(program.redirection().output_redirected);
  EXPECT_FALSE(program.redirection().input_redirected);
}

TEST_F(ProgramTest, FailingEndStepDoesNotStopTheRestOfTheEnd) {
  // Joins the fixture's own close action on the list. Restoring break checking is the last step of
  // the end, so finding it last shows that the error did not cut the end short.
  program.register_action(ActionList::close, [] { raise_error(ErrorNumber::device_io_error); });
  program.start_program([] {});
  EXPECT_EQ(host.events.back(), "break restored");
}

TEST(Messages, CatalogueAndUnprintable) {
  // The last two pairs, 1 and 255, are numbers without a text of their own and share the fallback
  // message.
  const std::vector<std::pair<int, std::string_view>> cases{
      {5, "Illegal function call"},   {6, "Overflow"},
      {7, "Out of memory"},           {11, "Division by zero"},
      {14, "Out of string space"},    {16, "String formula too complex"},
      {24, "Device timeout"},         {25, "Device fault"},
      {27, "Out of paper"},           {57, "Device I/O error"},
      {62, "Input past end of file"}, {68, "Device unavailable"},
      {70, "Permission denied"},      {1, "Unprintable error"},
      {255, "Unprintable error"}};
  for (const auto& [n, text] : cases)
    EXPECT_EQ(error_message(static_cast<ErrorNumber>(n)), text) << n;
}

TEST(FaultLocationTest, FixedPerCallSiteAndFormattedAsHex) {
  // A default argument is evaluated where the call is made, so a and b carry the positions of
  // their own calls. Moving both calls to one helper line would make them less distinct.
  auto here = [](std::source_location at = std::source_location::current()) { return at; };
  const auto a = here();
  const auto b = here();
  EXPECT_EQ(location_of(a), location_of(a));
  EXPECT_NE(location_of(a), location_of(b));
  // Both halves are padded to four upper-case digits: 0x00AB gives 00AB, not AB.
  EXPECT_EQ(format_location({0x00AB, 0xC00D}), "00AB:C00D");
}

}  // namespace
}  // namespace clacker::frame
