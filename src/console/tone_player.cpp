#include "console/tone_player.hpp"

#include <algorithm>
#include <cmath>

#include "frame/program.hpp"
#include "frame/program_end.hpp"

namespace clacker::console {
namespace {

constexpr double kLongestDuration = 65535.0;
constexpr double kUnitsPerClockTick = 22.0;
constexpr std::uint32_t kMaxCount = 65535;
constexpr std::int16_t kLowestFrequencyHz = 37;
// A frequency of 0 plays at this pitch instead, above hearing.
constexpr std::uint32_t kInaudibleFrequencyHz = 65535;

// To the nearest whole number, a half to the even neighbour (the default rounding mode).
double round_half_even(double value) {
  return std::rint(value);
}

}  // namespace

bool ToneQueue::push(const ToneRecord& record) {
  if (bytes_used_ > kMaxBytesUsedToAccept) return false;
  put_byte(record.tone_kind);
  put_byte(static_cast<std::uint8_t>(record.tone_ticks & 0xFF));
  put_byte(static_cast<std::uint8_t>(record.tone_ticks >> 8));
  put_byte(static_cast<std::uint8_t>(record.tone_divisor & 0xFF));
  put_byte(static_cast<std::uint8_t>(record.tone_divisor >> 8));
  return true;
}

std::optional<ToneRecord> ToneQueue::pop() {
  if (bytes_used_ < kRecordBytes) return std::nullopt;
  ToneRecord record;
  record.tone_kind = take_byte();
  record.tone_ticks = take_byte();
  record.tone_ticks |= static_cast<std::uint16_t>(take_byte() << 8);
  record.tone_divisor = take_byte();
  record.tone_divisor |= static_cast<std::uint16_t>(take_byte() << 8);
  return record;
}

void ToneQueue::clear() {
  first_byte_ = 0;
  bytes_used_ = 0;
}

void ToneQueue::put_byte(std::uint8_t byte) {
  ring_[(first_byte_ + bytes_used_) % kRingBytes] = byte;
  ++bytes_used_;
}

std::uint8_t ToneQueue::take_byte() {
  const std::uint8_t byte = ring_[first_byte_];
  first_byte_ = (first_byte_ + 1) % kRingBytes;
  --bytes_used_;
  return byte;
}

std::optional<std::uint16_t> tone_divisor_for(std::int16_t frequency_hz) {
  if (frequency_hz == 0) return static_cast<std::uint16_t>(kTimerInputHz / kInaudibleFrequencyHz);
  if (frequency_hz < kLowestFrequencyHz) return std::nullopt;
  return static_cast<std::uint16_t>(kTimerInputHz / static_cast<std::uint32_t>(frequency_hz));
}

TonePlayer::TonePlayer(ToneGenerator& generator, TickSource& ticks)
    : generator_(generator), ticks_(ticks) {}

TonePlayer::~TonePlayer() {
  stop_player();
  ticks_.release(*this);
}

void TonePlayer::sound_tone(std::int16_t frequency_hz, float duration_ticks) {
  // Minus zero counts as negative; a duration that is not a number is refused the same way.
  if (std::signbit(duration_ticks) || std::isnan(duration_ticks)) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
  if (duration_ticks == 0.0F) {
    stop_player();
    return;
  }
  const double duration = duration_ticks;
  if (round_half_even(duration) > kLongestDuration)
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  // Exact in double: a float times 22 needs at most five more bits.
  const std::uint32_t units = static_cast<std::uint32_t>(
      std::min(round_half_even(kUnitsPerClockTick * duration), static_cast<double>(kMaxCount)));
  if (units == 0) return;

  // Until at most one tone waits and the playing one is in its last tick, so that the new tone
  // starts in the tick in which the playing one ends.
  while (tones_waiting_.load() >= 2 || ticks_left_.load() >= 2) ticks_.wait_for_tick();

  const std::optional<std::uint16_t> divisor = tone_divisor_for(frequency_hz);
  if (!divisor) frame::raise_error(frame::ErrorNumber::illegal_function_call);
  const ToneRecord record{1, static_cast<std::uint16_t>(std::min(units + units / 2, kMaxCount)),
                          *divisor};
  for (;;) {
    {
      const std::lock_guard hold_off_tick(lock_);
      if (tone_queue_.push(record)) {
        ++tones_waiting_;
        break;
      }
    }
    ticks_.wait_for_tick();
  }
  start_player();
}

void TonePlayer::start_player() {
  const std::lock_guard hold_off_tick(lock_);
  ticks_counted_ = 0;
  if (player_running_.load()) return;
  player_running_.store(true);
  ticks_.start_ticks(*this);
  generator_.speaker_on();
}

void TonePlayer::on_player_tick() {
  const std::lock_guard hold_off_tick(lock_);
  // A tick that was already under way when the player stopped.
  if (!player_running_.load()) return;
  generator_.tick_passed();
  if (ticks_left_.load() != 0) --ticks_left_;
  if (ticks_left_.load() == 0) {
    if (const std::optional<ToneRecord> record = tone_queue_.pop()) {
      if (record->tone_kind == 1) --tones_waiting_;
      ticks_left_.store(record->tone_ticks);
      generator_.set_divisor(record->tone_divisor);
    } else {
      stop_locked(SpeakerStop::finished);
    }
  }
  if (++ticks_counted_ % kTicksPerClockTick == 0) ++clock_ticks_handed_on_;
}

void TonePlayer::stop_player() {
  const std::lock_guard hold_off_tick(lock_);
  stop_locked(SpeakerStop::cut_off);
}

void TonePlayer::stop_locked(SpeakerStop how) {
  // Silent before the flag clears, so that a beep waiting for it never sounds over a tone.
  generator_.speaker_off(how);
  ticks_.stop_ticks();
  tones_waiting_.store(0);
  ticks_left_.store(0);
  tone_queue_.clear();
  player_running_.store(false);
}

void TonePlayer::wait_until_silent() {
  while (player_running_.load()) ticks_.wait_for_tick();
}

void register_tone_player(frame::Program& program, TonePlayer& player) {
  program.register_action(frame::ActionList::start, [&player] { player.stop_player(); });
  program.register_action(frame::ActionList::terminate, [&player] { player.stop_player(); });
}

}  // namespace clacker::console
