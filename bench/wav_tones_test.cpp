// The tone finder is the benchmarks' ruler for the opening tones: checked here on square waves
// made the way the program makes them, where every tone's first sample is known.
#include "wav_tones.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/sound/square_wave.hpp"

namespace bench {
namespace {

using clacker::platform::SquareWave;

constexpr std::uint32_t kRateHz = 48000;

struct Played {
  std::uint16_t divisor = 0;  // 0: silence
  int ticks = 0;              // player ticks, or milliseconds of silence
};

// What find_tones is checked against; the three lists have one entry per tone, in playing order.
struct Signal {
  std::vector<std::int16_t> samples;
  std::vector<std::size_t> tone_starts;
  std::vector<std::size_t> tone_lengths;
  std::vector<std::size_t> silences;
};

// Takes each tone's start and length from the buffer's size before and after it is added, so no
// expected position is computed separately. A silent part gets no entry of its own but counts
// towards the next tone.
Signal play(const std::vector<Played>& parts) {
  Signal signal;
  SquareWave wave(kRateHz);
  std::size_t silence = 0;
  for (const Played& part : parts) {
    if (part.divisor == 0) {
      const std::size_t before = signal.samples.size();
      SquareWave::add_silence(signal.samples, kRateHz, static_cast<std::uint32_t>(part.ticks));
      // Added up, so that silent parts in a row count as one gap.
      silence += signal.samples.size() - before;
      continue;
    }
    wave.set_divisor(part.divisor);
    signal.tone_starts.push_back(signal.samples.size());
    signal.silences.push_back(silence);
    silence = 0;
    for (int tick = 0; tick < part.ticks; ++tick) wave.add_tick(signal.samples);
    signal.tone_lengths.push_back(signal.samples.size() - signal.tone_starts.back());
  }
  return signal;
}

// Within one sample: the finder places a change of pitch a low half before the new tone's
// first low half, and the high half may be a sample longer.
void expect_near(std::size_t got, std::size_t want, const std::string& what) {
  // Takes the smaller from the larger, because an unsigned difference would wrap round instead of
  // going below zero.
  EXPECT_LE(got > want ? got - want : want - got, 1U) << what << ": " << got << " for " << want;
}

TEST(FindTones, GivesEachToneItsStartLengthPitchAndTheSilenceBefore) {
  struct Case {
    const char* name;
    std::vector<Played> parts;
  };
  // Divisors 1491 and 1988 give about 800.3 and 600.2 Hz, so half periods of about 30 and 40
  // samples at 48000 Hz, far enough apart for find_tones to see a new pitch. No case opens with
  // silence: find_tones reports 0 before the first tone, while play would record the silence.
  const std::vector<Case> cases = {
      {"the opening tones", {{1491, 99}, {1988, 198}}},
      {"a higher second tone", {{1988, 40}, {1491, 40}}},
      {"tones cut at other places of their period", {{1491, 7}, {1988, 5}, {1491, 3}}},
      {"silence between", {{1491, 20}, {0, 30}, {1988, 20}}},
      {"the same pitch twice after a silence", {{1491, 20}, {0, 5}, {1491, 20}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Signal signal = play(test.parts);
    const std::vector<Tone> tones = find_tones(signal.samples, kRateHz);
    // Stops the test on a wrong count, since the loop below indexes tones by the expected number.
    ASSERT_EQ(tones.size(), signal.tone_starts.size());
    std::size_t tone = 0;
    for (const Played& part : test.parts) {
      // Parts and tones are numbered apart: in "silence between", parts 0 and 2 are tones 0 and 1.
      if (part.divisor == 0) continue;
      const std::string which = "tone " + std::to_string(tone + 1);
      expect_near(tones[tone].first_sample, signal.tone_starts[tone], which + " start");
      expect_near(tones[tone].sample_count, signal.tone_lengths[tone], which + " length");
      // Exact, unlike start and length: silence is counted from its zero samples, not inferred
      // from a half period.
      EXPECT_EQ(tones[tone].silence_before, signal.silences[tone]) << which;
      EXPECT_NEAR(tones[tone].frequency_hz, 1193180.0 / part.divisor, 0.5) << which;
      ++tone;
    }
  }
}

TEST(FindTones, NothingInSilence) {
  EXPECT_TRUE(find_tones(std::vector<std::int16_t>(1000, 0), kRateHz).empty());
  EXPECT_TRUE(find_tones({}, kRateHz).empty());
}

TEST(ReadWav, ReadsMonoSixteenBitAndRefusesOtherFiles) {
  const std::string path = ::testing::TempDir() + "wav_tones_test.wav";
  // The stream closes when the lambda returns, so the whole file is written before read_wav opens
  // it.
  const auto write = [&](std::uint16_t channels) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The bytes after this field: 4 for "WAVE", 24 for the format chunk and 8 for the data header
    // make 36, then 6 for three samples.
    u32(36 + 6);
    out << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(kRateHz);
    u32(kRateHz * 2 * channels);
    u16(static_cast<std::uint16_t>(2 * channels));
    u16(16);
    out << "data";
    u32(6);
    for (std::int16_t sample : {std::int16_t{100}, std::int16_t{-200}, std::int16_t{0}}) {
      u16(static_cast<std::uint16_t>(sample));
    }
  };
  write(1);
  const std::optional<Recording> recording = read_wav(path);
  ASSERT_TRUE(recording.has_value());
  EXPECT_EQ(recording->rate_hz, kRateHz);
  EXPECT_EQ(recording->samples, (std::vector<std::int16_t>{100, -200, 0}));
  // Only the channel count and the two fields derived from it change, so the refusal comes from
  // read_wav's channel check.
  write(2);
  EXPECT_FALSE(read_wav(path).has_value());
  std::remove(path.c_str());
  // A file that cannot be opened reads as empty, which is under the 12 bytes read_wav needs.
  EXPECT_FALSE(read_wav(path).has_value());
}

}  // namespace
}  // namespace bench
