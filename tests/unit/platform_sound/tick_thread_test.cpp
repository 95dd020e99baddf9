/*
 * Runs real ticks against handlers and against the tone player, and checks that stopping and
 * releasing take effect when they should. The handlers publish their progress through atomics,
 * which the test's thread polls with wait_for() between ticks. The tests then look for ticks that
 * come after a stop or a release, for the order and length of the tones played, and for silence
 * once a player is gone.
 */
#include "platform/sound/tick_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "console/tone_player.hpp"
#include "fake_tone_output.hpp"

namespace clacker::platform {
namespace {

using namespace std::chrono_literals;

// Generous: only a hung or lost tick reaches it.
constexpr auto kTimeOut = 10s;

// Counts its ticks and stops them from inside the last one.
class CountingHandler : public console::TickHandler {
 public:
  CountingHandler(TickThread& ticks, int stop_after) : ticks_(ticks), stop_after_(stop_after) {}
  void on_player_tick() override {
    if (++count == stop_after_) {
      // Called from within the tick itself, so a stop that waited for the tick under way to end
      // would never return. The flag is set afterwards: whoever sees it knows that the stop has
      // returned.
      ticks_.stop_ticks();
      stopped = true;
    }
  }
  std::atomic<int> count = 0;
  std::atomic<bool> stopped = false;

 private:
  TickThread& ticks_;
  int stop_after_;
};

// Tests the condition before each wait and returns false after the time-out. The deadline is
// looked at only between waits, so wait_for_tick() has to return even while ticks are stopped.
template <typename Done>
bool wait_for(TickThread& ticks, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kTimeOut;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    ticks.wait_for_tick();
  }
  return true;
}

TEST(TickThread, StopsFromInsideATickAndStartsAgain) {
  TickThread ticks;
  CountingHandler handler(ticks, 20);
  for (int run = 1; run <= 2; ++run) {
    // Reset before the start, as the first tick may come at once. ticks_run() is not reset: it
    // reaches 20 in the first run and 40 in the second.
    handler.stopped = false;
    handler.count = 0;
    ticks.start_ticks(handler);
    // A tick is counted once its handler has returned, so the last one may still be under way.
    const std::uint64_t after_stop = 20u * static_cast<std::uint64_t>(run);
    ASSERT_TRUE(
        wait_for(ticks, [&] { return handler.stopped.load() && ticks.ticks_run() == after_stop; }))
        << "run " << run;
    ticks.wait_for_tick();
    ticks.wait_for_tick();
    EXPECT_EQ(handler.count, 20) << "no tick after the stop, run " << run;
    EXPECT_EQ(ticks.ticks_run(), after_stop);
  }
  // The handler is declared after the ticks and so is destroyed before them; it must be released
  // first.
  ticks.release(handler);
}

TEST(TickThread, ReleaseWaitsForTheTickUnderWay) {
  TickThread ticks;
  struct SlowHandler : console::TickHandler {
    void on_player_tick() override {
      entered = true;
      std::this_thread::sleep_for(20ms);
      ++finished;
    }
    std::atomic<bool> entered = false;
    std::atomic<int> finished = 0;
  } handler;
  ticks.start_ticks(handler);
  ASSERT_TRUE(wait_for(ticks, [&] { return handler.entered.load(); }));
  ticks.release(handler);
  const int finished = handler.finished;
  EXPECT_GE(finished, 1) << "the tick under way had finished";
  // Longer than the handler's 20 ms, so that a tick begun just after the release would have raised
  // the count by now.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(handler.finished, finished) << "no tick after the release";
}

// The real tick drives the player: what sounds follows the ticks, not how they fell in time.
TEST(TickThread, PlaysTheOpeningTonesBackToBack) {
  fakes::FakeToneOutput speaker;
  TickThread ticks;
  console::TonePlayer player(speaker, ticks);
  player.sound_tone(800, 3);
  player.sound_tone(600, 6);
  ASSERT_TRUE(wait_for(ticks, [&] { return !player.player_running(); }));
  // Divisor, first tick and length in ticks: 99 for the first tone, then 198 from tick 100, with
  // no gap between them.
  EXPECT_EQ(speaker.sounded(), (std::vector<fakes::SoundedTone>{{1491, 1, 99}, {1988, 100, 198}}));
  EXPECT_EQ(speaker.events().back().event, fakes::SpeakerEvent::off_finished);
}

TEST(TickThread, PlayerLeftWhileATonePlaysFallsSilent) {
  fakes::FakeToneOutput speaker;
  TickThread ticks;
  {
    console::TonePlayer player(speaker, ticks);
    player.sound_tone(800, 3);
    ASSERT_TRUE(wait_for(ticks, [&] { return speaker.ticks_passed() >= 3; }));
  }
  EXPECT_FALSE(speaker.speaker_on_now());
  EXPECT_EQ(speaker.events().back().event, fakes::SpeakerEvent::off_cut);
}

}  // namespace
}  // namespace clacker::platform
