// What the tone player drives: the tone generator gated to the speaker, and the fast tick that
// serves as its time base.
//
// The player calls both with its lock held, from the program's thread or from the tick, never from
// two threads at once; apart from the tick itself, neither calls back into the player.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace clacker::console {

// The tone generator's input clock; a pitch is this divided by the divisor.
inline constexpr std::uint32_t kTimerInputHz = 1193180;
// The player's tick runs at kTimerInputHz / kPlayerTickDivisor, about 582.6 per second.
inline constexpr std::uint32_t kPlayerTickDivisor = 2048;

// A length in player ticks, exact: tick k of a run falls at k * 2048 / 1193180 seconds.
using PlayerTicks =
    std::chrono::duration<std::int64_t, std::ratio<kPlayerTickDivisor, kTimerInputHz>>;

// When tick k of a run that started at `start` falls due; tick sources sleep to these deadlines.
inline std::chrono::steady_clock::time_point tick_deadline(
    std::chrono::steady_clock::time_point start, std::int64_t k) {
  return start + std::chrono::duration_cast<std::chrono::nanoseconds>(PlayerTicks{k});
}

// How the speaker falls silent: after the last tone ran its length, or cutting off what sounds.
// Outputs that play through a buffer let a finished signal play out and drop a cut-off one.
enum class SpeakerStop { finished, cut_off };

class ToneGenerator {
 public:
  virtual ~ToneGenerator() = default;
  // Opens the gate to the speaker. Nothing sounds until the first divisor arrives.
  virtual void speaker_on() = 0;
  // The square wave at kTimerInputHz / divisor from now on (divisor 1 to 65535).
  virtual void set_divisor(std::uint16_t divisor) = 0;
  // Silent at once; also when the speaker is already off.
  virtual void speaker_off(SpeakerStop how) = 0;
  // One more tick has passed with the current setting; called at the start of every tick, before
  // the tick changes anything. Outputs that make samples make this tick's samples here.
  virtual void tick_passed() = 0;
};

class TickHandler {
 public:
  virtual ~TickHandler() = default;
  virtual void on_player_tick() = 0;
};

class TickSource {
 public:
  virtual ~TickSource() = default;
  // Installs the handler and starts the fast tick: the first tick comes one tick's length from now,
  // tick k at k tick lengths, so that lengths do not drift.
  virtual void start_ticks(TickHandler& handler) = 0;
  // Stops the ticks; may be called from inside a tick.
  virtual void stop_ticks() = 0;
  // Waits until a tick has run, or a short while when none run. Never called with the player's
  // lock held.
  virtual void wait_for_tick() = 0;
  // Returns once no tick of the handler runs or will run. Never called with the player's lock held.
  virtual void release(TickHandler& handler) = 0;
};

}  // namespace clacker::console
