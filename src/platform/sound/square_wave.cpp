#include "platform/sound/square_wave.hpp"

#include "ports/tone_port.hpp"

namespace clacker::platform {

SquareWave::SquareWave(std::uint32_t rate_hz) : rate_hz_(rate_hz) {}

void SquareWave::set_divisor(std::uint16_t divisor) {
  divisor_ = divisor == 0 ? 1 : divisor;
  phase_ = 0;
}

void SquareWave::add_tick(std::vector<std::int16_t>& samples) {
  ++ticks_;
  // Rounded to the nearest sample; with an even rate a half cannot occur, as 298295 is odd.
  constexpr std::uint64_t kTimer = console::kTimerInputHz;
  const std::uint64_t due =
      (ticks_ * rate_hz_ * console::kPlayerTickDivisor * 2 + kTimer) / (2 * kTimer);
  const std::uint64_t period = divisor_ * rate_hz_;
  // A pitch the samples cannot carry is above hearing: silence, not an alias.
  if (2 * kTimer >= period) {
    samples.insert(samples.end(), due - samples_, 0);
    samples_ = due;
    return;
  }
  for (; samples_ < due; ++samples_) {
    samples.push_back(2 * phase_ < period ? kAmplitude : static_cast<std::int16_t>(-kAmplitude));
    phase_ = (phase_ + kTimer) % period;
  }
}

void SquareWave::add_silence(std::vector<std::int16_t>& samples, std::uint32_t rate_hz,
                             std::uint32_t length_ms) {
  samples.insert(samples.end(), static_cast<std::size_t>(rate_hz) * length_ms / 1000, 0);
}

}  // namespace clacker::platform
