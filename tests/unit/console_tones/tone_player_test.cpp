/*
 * Drives a tone player against a fake speaker and a fake tick source, so that time passes only
 * when a test runs ticks, advances the clock or makes a call that waits. A call to sound_tone
 * leaves a record; the next free tick takes it up and sets the pitch, and later ticks count it
 * down. With a tone already playing, the call first runs ticks until that tone is in its last one,
 * which is how tones join without a gap. The checks read the speaker's log, where ticks are
 * numbered from 1 and go on counting across runs.
 */
#include "console/tone_player.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ending.hpp"
#include "fake_clock.hpp"
#include "fake_tick_source.hpp"
#include "fake_tone_output.hpp"
#include "frame/program.hpp"
#include "frame/program_end.hpp"

namespace clacker::console {
namespace {

using fakes::SoundedTone;
using fakes::SpeakerEvent;

class TonePlayerTest : public ::testing::Test {
 protected:
  // The error number sound_tone raised; 0 when it returned.
  int error_of(std::int16_t frequency_hz, float duration_ticks) {
    return fakes::error_number_of([&] { player.sound_tone(frequency_hz, duration_ticks); });
  }

  // Order matters: ticks refers to clock, and player to speaker and ticks, so each must be built
  // before its user and destroyed after it.
  fakes::FakeClock clock;
  fakes::FakeToneOutput speaker;
  fakes::FakeTickSource ticks{clock};
  TonePlayer player{speaker, ticks};
};

// The two tones of the opening screen, whether or not the player took up the first before the
// second call: high then low, back to back, 297 ticks in all.
struct OpeningCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in its suite.
  const char* name;
  int ticks_between_calls;
  // Once the first tone is taken up this is 99 less the ticks already run, for example 99 - 50 =
  // 49. Before the first tick it is 0, because a record that still waits leaves ticks_left at 0
  // and the call has nothing to wait for.
  std::int64_t ticks_run_by_second_call;
};

class OpeningTones : public TonePlayerTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningTones, SoundBackToBackAndStopTheirOwn) {
  const OpeningCase& c = GetParam();
  player.sound_tone(800, 3);
  EXPECT_EQ(ticks.ticks_run(), 0) << "the first call returns at once";
  EXPECT_TRUE(player.player_running());
  ASSERT_EQ(ticks.run_ticks(c.ticks_between_calls), c.ticks_between_calls);

  const std::int64_t before = ticks.ticks_run();
  player.sound_tone(600, 6);
  EXPECT_EQ(ticks.ticks_run() - before, c.ticks_run_by_second_call);
  EXPECT_LE(player.ticks_left(), 1);

  ticks.run_until_stopped();
  // Each entry is divisor, first tick and length. Duration 3 gives 66 units and 66 + 33 = 99
  // ticks, 1 to 99; duration 6 gives 132 units and 198 ticks, 100 to 297. The speaker goes off in
  // the tick after, 298.
  EXPECT_EQ(speaker.sounded(), (std::vector<SoundedTone>{{1491, 1, 99}, {1988, 100, 198}}));
  EXPECT_EQ(ticks.ticks_run(), 298);
  EXPECT_EQ(speaker.events().back().event, SpeakerEvent::off_finished);
  EXPECT_FALSE(player.player_running());
  // A single start shows that the second tone joined the running player instead of starting it
  // again.
  EXPECT_EQ(ticks.starts(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    TonePlayer, OpeningTones,
    ::testing::Values(OpeningCase{"SecondCallBeforeTheFirstTick", 0, 0},
                      // The first tone has begun: the call waits for its last tick (tick 99).
                      OpeningCase{"SecondCallAfterTheFirstTick", 1, 98},
                      OpeningCase{"SecondCallInTheFirstTonesMiddle", 50, 49},
                      OpeningCase{"SecondCallInTheFirstTonesLastTick", 99, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonePlayerTest, ATickBeforeTheFirstTakesUpTheFirstRecordAndSetsThePitch) {
  player.sound_tone(800, 3);
  EXPECT_EQ(player.tones_waiting(), 1);
  EXPECT_EQ(player.ticks_left(), 0);
  ticks.run_ticks(1);
  EXPECT_EQ(player.tones_waiting(), 0);
  EXPECT_EQ(player.ticks_left(), 99);
  // The call itself switches the speaker on, at tick 0; the divisor follows only when tick 1 takes
  // up the record.
  EXPECT_EQ(speaker.events(), (std::vector<fakes::ToneEvent>{{SpeakerEvent::on, 0, 0},
                                                             {SpeakerEvent::divisor, 1491, 1}}));
}

// Lengths in ticks: units = 22 x duration rounded half to even, ticks = units + units div 2.
struct LengthCase {
  float duration_ticks;
  std::int64_t expected_ticks;
};

class ToneLengths : public TonePlayerTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ToneLengths, FollowTheUnitsOfTheDuration) {
  player.sound_tone(1000, GetParam().duration_ticks);
  ticks.run_until_stopped();
  EXPECT_EQ(speaker.sounded(), (std::vector<SoundedTone>{{1193, 1, GetParam().expected_ticks}}));
}

// The length is capped at 65535: duration 1985 gives 43670 + 21835 = 65505 ticks, but 1986 gives
// 43692 + 21846 = 65538 and is cut to the cap. An odd unit count loses its half, so 1 unit is 1
// tick.
INSTANTIATE_TEST_SUITE_P(TonePlayer, ToneLengths,
                         ::testing::Values(LengthCase{0.03F, 1},  // 0.66 -> 1 unit
                                           LengthCase{0.05F, 1},  // 1.1 -> 1 unit
                                           LengthCase{0.07F, 3},  // 1.54 -> 2 units
                                           LengthCase{1.0F, 33},
                                           LengthCase{0.25F, 9},   // 5.5 -> 6 units
                                           LengthCase{0.75F, 24},  // 16.5 -> 16 units, not 17
                                           LengthCase{1985.0F, 65505}, LengthCase{1986.0F, 65535},
                                           LengthCase{65535.4F, 65535}));

// 22 x 0.02 is 0.44, which rounds to 0 units. The call returns before it looks at the frequency,
// so even 1 and -300 raise nothing.
TEST_F(TonePlayerTest, ADurationBelowOneUnitDoesNothingWhateverTheFrequency) {
  EXPECT_EQ(error_of(1, 0.02F), 0);
  EXPECT_EQ(error_of(-300, 0.02F), 0);
  EXPECT_FALSE(player.player_running());
  EXPECT_TRUE(speaker.events().empty());
}

// Zero is not refused but played with divisor 18, about 66 kHz; it takes its full 33 ticks like an
// audible tone.
TEST_F(TonePlayerTest, FrequencyZeroIsASilenceAboveHearing) {
  player.sound_tone(0, 1);
  ticks.run_until_stopped();
  EXPECT_EQ(speaker.sounded(), (std::vector<SoundedTone>{{18, 1, 33}}));
}

// The quotient is cut, not rounded: 1193180 / 600 is 1988.6 and gives 1988. 37 is the lowest
// frequency accepted above zero; 36 would need a divisor of 33143. Negative frequencies give no
// divisor at all.
TEST(ToneDivisor, IsTheTimerClockDividedByTheFrequency) {
  EXPECT_EQ(tone_divisor_for(37), 32248);
  EXPECT_EQ(tone_divisor_for(800), 1491);
  EXPECT_EQ(tone_divisor_for(600), 1988);
  EXPECT_EQ(tone_divisor_for(32767), 36);
  EXPECT_EQ(tone_divisor_for(0), 18);
  EXPECT_EQ(tone_divisor_for(36), std::nullopt);
  EXPECT_EQ(tone_divisor_for(1), std::nullopt);
  EXPECT_EQ(tone_divisor_for(-1), std::nullopt);
  EXPECT_EQ(tone_divisor_for(-32768), std::nullopt);
}

struct CheckCase {
  const char* name;
  std::int16_t frequency_hz;
  float duration_ticks;
  bool refused;
};

class ArgumentChecks : public TonePlayerTest, public ::testing::WithParamInterface<CheckCase> {};

// The sign is judged first, then the upper limit, then zero and zero units, and the frequency
// last. -0.01 would round to 0 units, yet it is refused because its sign counts before any
// rounding.
TEST_P(ArgumentChecks, RaiseErrorFiveInTheirOrder) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(error_of(c.frequency_hz, c.duration_ticks), c.refused ? 5 : 0);
  // Only refusals are checked for an idle player, since accepted calls differ: a zero duration
  // leaves it idle, a real tone starts it.
  if (c.refused) {
    EXPECT_FALSE(player.player_running()) << "a refused tone is not queued";
  }
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Compares false with everything, so a check that only asks whether the duration is too large
// would let it through.
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    TonePlayer, ArgumentChecks,
    ::testing::Values(CheckCase{"NegativeDuration", 800, -1.0F, true},
                      CheckCase{"MinusZero", 800, -0.0F, true},
                      CheckCase{"NegativeBeforeFrequency", 0, -0.01F, true},
                      CheckCase{"ZeroStopsWhateverTheFrequency", 36, 0.0F, false},
                      CheckCase{"ZeroUnitsNeverReachTheFrequency", 36, 0.02F, false},
                      CheckCase{"OneUnitChecksTheFrequency", 36, 0.03F, true},
                      CheckCase{"Frequency37", 37, 1.0F, false},
                      CheckCase{"Frequency1", 1, 1.0F, true},
                      CheckCase{"FrequencyNegative", -1, 1.0F, true},
                      CheckCase{"HighestFrequency", 32767, 1.0F, false},
                      CheckCase{"RoundsTo65535", 800, 65535.4F, false},
                      CheckCase{"RoundsTo65536", 800, 65535.6F, true},
                      CheckCase{"HalfRoundsUpToEven", 800, 65535.5F, true},
                      CheckCase{"Infinite", 800, kInfinity, true},
                      CheckCase{"NotANumber", 800, kNotANumber, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The frequency is examined after the wait, so a refused call still uses up time: 1 tick run
// before it and 98 within it.
TEST_F(TonePlayerTest, ABadFrequencyIsRefusedOnlyAfterTheWait) {
  player.sound_tone(800, 3);
  ticks.run_ticks(1);
  EXPECT_EQ(error_of(36, 3), 5);
  EXPECT_EQ(ticks.ticks_run(), 99) << "the call waited for the tone's last tick before refusing";
  EXPECT_TRUE(player.player_running()) << "the playing tone goes on";
}

TEST_F(TonePlayerTest, DurationZeroCutsOffWhatSoundsAndDropsWhatWaits) {
  player.sound_tone(800, 3);
  ticks.run_ticks(10);
  // This call waits up to tick 99 and leaves its record behind, so the zero duration below meets
  // one tone sounding and one waiting.
  player.sound_tone(600, 6);
  player.sound_tone(1000, 0);
  EXPECT_FALSE(player.player_running());
  EXPECT_FALSE(ticks.running());
  EXPECT_EQ(player.tones_waiting(), 0);
  EXPECT_EQ(player.ticks_left(), 0);
  EXPECT_EQ(speaker.events().back(), (fakes::ToneEvent{SpeakerEvent::off_cut, 0, 99}));
  // Cut at tick 99, the tone has sounded for 99 - 1 = 98 ticks, one short of its full length.
  EXPECT_EQ(speaker.sounded(), (std::vector<SoundedTone>{{1491, 1, 98}}));

  // The dropped tone does not come back with the next one.
  player.sound_tone(1000, 1);
  ticks.run_until_stopped();
  EXPECT_EQ(speaker.sounded().back(), (SoundedTone{1193, 100, 33}));
  EXPECT_EQ(speaker.sounded().size(), 2U);
}

TEST_F(TonePlayerTest, ATonePastTheEndOfTheLastStartsANewRun) {
  player.sound_tone(800, 1);
  ticks.run_until_stopped();
  player.sound_tone(600, 1);
  ticks.run_until_stopped();
  EXPECT_EQ(ticks.starts(), 2);
  // The first tone fills ticks 1 to 33 and tick 34 switches it off, so the second run begins at
  // 35.
  EXPECT_EQ(speaker.sounded(), (std::vector<SoundedTone>{{1491, 1, 33}, {1988, 35, 33}}));
}

TEST_F(TonePlayerTest, TheBeepGateWaitsUntilTheLastToneEnds) {
  player.wait_until_silent();
  EXPECT_EQ(ticks.waits(), 0) << "no wait while the player is idle";

  player.sound_tone(800, 3);
  player.sound_tone(600, 6);
  player.wait_until_silent();
  EXPECT_FALSE(player.player_running());
  EXPECT_FALSE(speaker.speaker_on_now());
  // Neither call ran a tick, so the wait covers both tones, 99 + 198, and the tick that ends them.
  EXPECT_EQ(ticks.ticks_run(), 298);
}

TEST_F(TonePlayerTest, EveryThirtySecondTickIsHandedOnCountingFromTheLastStart) {
  player.sound_tone(800, 3);
  ticks.run_ticks(31);
  EXPECT_EQ(player.clock_ticks_handed_on(), 0);
  ticks.run_ticks(1);
  EXPECT_EQ(player.clock_ticks_handed_on(), 1);
  // 63 ticks have run, so without the new start the very next one would be handed on. All 95 ticks
  // of this test lie within the tone's 99, which keeps the player running throughout.
  ticks.run_ticks(31);
  // A start while the player runs begins the count anew.
  player.start_player();
  ticks.run_ticks(31);
  EXPECT_EQ(player.clock_ticks_handed_on(), 1);
  ticks.run_ticks(1);
  EXPECT_EQ(player.clock_ticks_handed_on(), 2);
  EXPECT_EQ(ticks.starts(), 1) << "a start while running does not restart the tick";
}

TEST_F(TonePlayerTest, TicksFollowTheClock) {
  player.sound_tone(800, 3);
  // 99 ticks of 2048 / 1193180 s are 169.93 ms: the first tone ends in the 100th tick.
  ticks.advance(std::chrono::microseconds(171'600));
  EXPECT_EQ(ticks.ticks_run(), 99);
  EXPECT_EQ(player.ticks_left(), 1);
  ticks.advance(std::chrono::microseconds(100));
  EXPECT_EQ(ticks.ticks_run(), 100);
  EXPECT_FALSE(player.player_running());
}

// Claims that both standard streams are the console and ignores the other calls, so a program can
// run and end without touching a real one.
class RecordingHost : public frame::HostPort {
 public:
  bool standard_output_is_console() override { return true; }
  bool standard_input_is_console() override { return true; }
  void switch_break_checking_off() override {}
  void restore_break_checking() override {}
  void discard_keystrokes() override {}
  void write_standard_output(std::string_view) override {}
};

struct EndingCase {
  const char* name;
  // A plain function pointer, so the lambdas given for it can't capture; the player comes in as
  // the argument for the case that needs it.
  void (*end)(TonePlayer&);
};

class ProgramEnds : public TonePlayerTest, public ::testing::WithParamInterface<EndingCase> {};

// After 5 of 99 ticks the tone is far from over, so the silence found afterwards comes from the
// program's end. The player must be registered before start_program, and the checks rely on that
// call returning once the program has ended.
TEST_P(ProgramEnds, CutOffTheToneThatSounds) {
  RecordingHost host;
  frame::Program program(host);
  register_tone_player(program, player);
  program.start_program([this] {
    player.sound_tone(800, 3);
    ticks.run_ticks(5);
    GetParam().end(player);
  });
  EXPECT_FALSE(player.player_running());
  EXPECT_FALSE(ticks.running());
  EXPECT_EQ(speaker.events().back().event, SpeakerEvent::off_cut);
  EXPECT_FALSE(speaker.speaker_on_now());
}

INSTANTIATE_TEST_SUITE_P(
    TonePlayer, ProgramEnds,
    ::testing::Values(EndingCase{"Orderly", [](TonePlayer&) { frame::end_program(); }},
                      EndingCase{"Error", [](TonePlayer& p) { p.sound_tone(36, 3); }},
                      EndingCase{"Break", [](TonePlayer&) { frame::break_program(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clacker::console
