// The speaker's signal as 16-bit samples, exact to the sample: after k ticks of sound the signal
// holds round(k x rate x 2048 / 1193180) samples however the ticks were split, so that lengths do
// not drift, and the wave is high for the first half of each period of 1193180 / divisor Hz.
#pragma once

#include <cstdint>
#include <vector>

namespace clacker::platform {

class SquareWave {
 public:
  static constexpr std::int16_t kAmplitude = 6000;

  explicit SquareWave(std::uint32_t rate_hz);

  std::uint32_t rate_hz() const { return rate_hz_; }
  // A new pitch; its wave starts with a fresh period.
  void set_divisor(std::uint16_t divisor);
  // Appends one more tick of the wave at the current pitch.
  void add_tick(std::vector<std::int16_t>& samples);
  // Appends samples of silence for the given length in milliseconds (not counted as ticks).
  static void add_silence(std::vector<std::int16_t>& samples, std::uint32_t rate_hz,
                          std::uint32_t length_ms);

 private:
  std::uint32_t rate_hz_ = 0;
  std::uint64_t divisor_ = 1;
  std::uint64_t ticks_ = 0;
  std::uint64_t samples_ = 0;
  // The place in the period, in units of 1 / (divisor x rate) of a period.
  std::uint64_t phase_ = 0;
};

}  // namespace clacker::platform
