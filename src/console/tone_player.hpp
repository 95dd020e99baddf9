// The tone player: sound_tone queues a tone and returns; the tick plays the queue in the
// background, tone after tone without a gap, and stops the player when the queue runs empty.
//
// One instance for the whole run, shared between the program's thread and the tick. The lock is
// the tick held off: the tick never sees half a record. The two counts are also readable without
// the lock, for the waits of sound_tone and the beep.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "ports/tone_port.hpp"

namespace clacker::frame {
class Program;
}

namespace clacker::console {

struct ToneRecord {
  std::uint8_t tone_kind = 1;  // 1 a tone; 0 a pause, which does not count as waiting
  std::uint16_t tone_ticks = 0;
  std::uint16_t tone_divisor = 0;
  bool operator==(const ToneRecord&) const = default;
};

// The first-in first-out ring of 192 bytes, 5 bytes a record: at most 38 records.
class ToneQueue {
 public:
  static constexpr std::size_t kRingBytes = 192;
  static constexpr std::size_t kRecordBytes = 5;
  // A record is taken only while no more than this many bytes are in use.
  static constexpr std::size_t kMaxBytesUsedToAccept = 187;

  // False when the ring has no room; nothing is changed then.
  bool push(const ToneRecord& record);
  std::optional<ToneRecord> pop();
  void clear();
  bool empty() const { return bytes_used_ == 0; }

 private:
  void put_byte(std::uint8_t byte);
  std::uint8_t take_byte();

  std::array<std::uint8_t, kRingBytes> ring_{};
  std::size_t first_byte_ = 0;
  std::size_t bytes_used_ = 0;
};

class TonePlayer final : public TickHandler {
 public:
  // Every 32nd tick is the standard clock's tick.
  static constexpr std::uint32_t kTicksPerClockTick = 32;

  TonePlayer(ToneGenerator& generator, TickSource& ticks);
  // Stops the player and waits until no tick of it runs.
  ~TonePlayer() override;
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // Queues a tone of frequency_hz (0, or 37 to 32767; 0 is a silence) for duration_ticks of the
  // standard clock (18.2 a second) and returns, after waiting until at most one tone waits and
  // the playing one is in its last tick. A duration of 0 stops the player. Raises error 5 for a
  // negative duration, one that rounds to more than 65535, and a frequency of 1 to 36 or below 0,
  // in that order of checks, and then does not return.
  void sound_tone(std::int16_t frequency_hz, float duration_ticks);
  void start_player();
  void on_player_tick() override;
  // Silences the speaker at once, empties the queue and stops the tick.
  void stop_player();

  // The tick runs, the speaker is on: a tone sounds or waits.
  bool player_running() const { return player_running_.load(); }
  // The beep's gate: waits while player_running.
  void wait_until_silent();

  std::uint16_t tones_waiting() const { return tones_waiting_.load(); }
  std::uint16_t ticks_left() const { return ticks_left_.load(); }
  // Standard clock ticks handed on while playing: one for every 32 ticks since start_player last
  // set the count back. Nothing on this host takes them; only the count's restart is kept.
  std::uint32_t clock_ticks_handed_on() const { return clock_ticks_handed_on_.load(); }

 private:
  void stop_locked(SpeakerStop how);

  ToneGenerator& generator_;
  TickSource& ticks_;
  mutable std::mutex lock_;
  ToneQueue tone_queue_;
  std::atomic<std::uint16_t> tones_waiting_ = 0;
  std::atomic<std::uint16_t> ticks_left_ = 0;
  std::atomic<bool> player_running_ = false;
  std::uint32_t ticks_counted_ = 0;
  std::atomic<std::uint32_t> clock_ticks_handed_on_ = 0;
};

// The divisor a frequency asks for: 0 is taken as 65535 Hz, above hearing. Empty for the
// frequencies sound_tone refuses.
std::optional<std::uint16_t> tone_divisor_for(std::int16_t frequency_hz);

// Registers the player's steps with the frame: idle at start, stop_player in the terminate list.
void register_tone_player(frame::Program& program, TonePlayer& player);

}  // namespace clacker::console
