/*
 * Checks the samples made for one timer tick after another: how many there are, where the wave
 * changes sign, and when it has to be silent. add_tick() appends to the caller's vector, so sizes
 * and indexes run on over all the ticks of a test.
 */
#include "platform/sound/square_wave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace clacker::platform {
namespace {

TEST(SquareWave, KeepsTheSampleCountExactOverManyTicks) {
  for (const std::uint32_t rate_hz : {48000U, 44100U, 8000U}) {
    SquareWave wave(rate_hz);
    wave.set_divisor(1491);
    std::vector<std::int16_t> samples;
    for (std::uint64_t tick = 1; tick <= 20000; ++tick) {
      wave.add_tick(samples);
      // At 48 kHz a tick is 82.39 samples, so the total is 82 after one tick and 165 after two.
      // Rounding each tick by itself would lose over 7,700 samples in 20,000 ticks.
      const double exact = static_cast<double>(tick) * rate_hz * 2048.0 / 1193180.0;
      ASSERT_EQ(samples.size(), static_cast<std::size_t>(std::llround(exact)))
          << "rate " << rate_hz << ", tick " << tick;
    }
  }
}

TEST(SquareWave, StartsEveryPitchHighAndSwingsAtItsPeriod) {
  SquareWave wave(48000);
  wave.set_divisor(1988);  // 600.19 Hz: 79.97 samples a period
  std::vector<std::int16_t> samples;
  for (int tick = 0; tick < 10; ++tick) wave.add_tick(samples);
  ASSERT_GE(samples.size(), 160U);
  EXPECT_EQ(samples[0], SquareWave::kAmplitude);
  EXPECT_EQ(samples[39], SquareWave::kAmplitude);
  EXPECT_EQ(samples[40], -SquareWave::kAmplitude);
  EXPECT_EQ(samples[79], -SquareWave::kAmplitude);
  EXPECT_EQ(samples[80], SquareWave::kAmplitude);

  wave.set_divisor(1491);
  // The old size is the index of the new pitch's first sample.
  const std::size_t start = samples.size();
  wave.add_tick(samples);
  EXPECT_EQ(samples[start], SquareWave::kAmplitude) << "a new pitch starts a fresh period";
}

TEST(SquareWave, MakesSilenceForPitchesTheSamplesCannotCarry) {
  SquareWave wave(48000);
  wave.set_divisor(18);  // about 66 kHz
  std::vector<std::int16_t> samples;
  for (int tick = 0; tick < 5; ++tick) wave.add_tick(samples);
  // Silence still takes up its time, and an empty vector would let the loop below pass unchecked.
  EXPECT_FALSE(samples.empty());
  for (const std::int16_t sample : samples) ASSERT_EQ(sample, 0);
}

}  // namespace
}  // namespace clacker::platform
