// The two tones at the end of the opening screen, measured in the speaker's signal that the whole
// program writes to a WAV file: their pitches, their lengths and that they follow each other with
// no gap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

constexpr double timer_input_hz = 1193180.0;
constexpr double player_tick_divisor = 2048.0;
constexpr int high_tone_ticks = 99;
constexpr int low_tone_ticks = 198;

// A mono 16-bit PCM file as far as its header counts samples; the header is brought up to date
// while the program writes, so a file read half-way is whole up to that count.
struct Wav {
  std::uint32_t rate_hz = 0;
  std::vector<std::int16_t> samples;
};

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The file's format and samples; nullopt until it holds a header, and (with a test failure) for a
// format other than mono 16-bit PCM.
std::optional<Wav> read_wav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return std::nullopt;
  }
  std::optional<Wav> wav;
  bool format_seen = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = little_endian(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      const std::uint32_t format = little_endian(bytes, body, 2);
      const std::uint32_t channels = little_endian(bytes, body + 2, 2);
      const std::uint32_t bits = little_endian(bytes, body + 14, 2);
      if (format != 1 || channels != 1 || bits != 16) {
        ADD_FAILURE() << "not mono 16-bit PCM: format " << format << ", " << channels
                      << " channels, " << bits << " bits";
        return std::nullopt;
      }
      wav = Wav{.rate_hz = little_endian(bytes, body + 4, 4), .samples = {}};
      format_seen = true;
    } else if (id == "data" && format_seen) {
      const std::size_t count = std::min(size, bytes.size() - body) / 2;
      for (std::size_t i = 0; i < count; ++i) {
        wav->samples.push_back(static_cast<std::int16_t>(little_endian(bytes, body + 2 * i, 2)));
      }
      return wav;
    }
    at = body + size + size % 2;
  }
  return std::nullopt;
}

// Samples in a whole number of player ticks at the file's rate.
double samples_in(int ticks, std::uint32_t rate_hz) {
  return ticks * player_tick_divisor * rate_hz / timer_input_hz;
}

// Where the wave rises from its low half to its high half, the first sample included.
std::vector<std::size_t> rising_edges(const std::vector<std::int16_t>& samples) {
  std::vector<std::size_t> edges;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] > 0 && (i == 0 || samples[i - 1] <= 0)) edges.push_back(i);
  }
  return edges;
}

// The pitch from the rising edges first to last of one tone, a whole number of periods apart.
double pitch_hz(const std::vector<std::size_t>& edges, std::size_t first, std::size_t last,
                std::uint32_t rate_hz) {
  return rate_hz * static_cast<double>(last - first) /
         static_cast<double>(edges[last] - edges[first]);
}

TEST(Tones, EightHundredThenSixHundredHertzBackToBackFor99And198PlayerTicks) {
  ScratchDirectory directory;
  const std::filesystem::path wav_path = directory.path() / "speaker.wav";
  Session session(clacker().set("CLACKER_AUDIO", "wav:" + wav_path.string()));
  // The key is pressed as soon as the key hint shows, mostly while the low tone still sounds;
  // it must not shorten it. The end of the program does cut a tone off, so "/" waits until both
  // have sounded in full.
  ASSERT_TRUE(pass_opening_screen(session));
  std::optional<Wav> wav;
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal&) {
        wav = read_wav(wav_path);
        return wav && wav->rate_hz > 0 &&
               wav->samples.size() + 2 >=
                   samples_in(high_tone_ticks + low_tone_ticks, wav->rate_hz);
      },
      "both tones in " + wav_path.string()));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  wav = read_wav(wav_path);
  ASSERT_TRUE(wav);

  const std::vector<std::int16_t>& samples = wav->samples;
  const std::uint32_t rate_hz = wav->rate_hz;
  // A square wave from the first sample to the last: no silence before, between or after.
  ASSERT_GT(samples.front(), 0) << "the recording starts with the first tone";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(std::abs(samples[i]), std::abs(samples.front())) << "sample " << i;
  }

  // Each tone starts with the high half of a fresh period, so the low tone starts at the last
  // rising edge that follows a period shorter than its own: at 48 kHz the high tone's 136th period
  // is cut short in its low half. Every period after that edge is a low tone's one.
  const std::vector<std::size_t> edges = rising_edges(samples);
  const double high_period = rate_hz / 800.25;
  const double low_period = rate_hz / 600.19;
  std::size_t low_start = edges.size() - 1;
  while (low_start > 0 &&
         edges[low_start] - edges[low_start - 1] > (high_period + low_period) / 2) {
    --low_start;
  }
  ASSERT_GT(low_start, 1u) << "no high tone";
  ASSERT_LT(low_start + 1, edges.size()) << "no low tone";
  const std::size_t low_last = edges.size() - 1;

  EXPECT_NEAR(static_cast<double>(edges[low_start]), samples_in(high_tone_ticks, rate_hz), 2.0)
      << "length of the high tone in samples";
  EXPECT_NEAR(static_cast<double>(samples.size() - edges[low_start]),
              samples_in(low_tone_ticks, rate_hz), 2.0)
      << "length of the low tone in samples";
  for (std::size_t i = 1; i < low_start; ++i) {
    EXPECT_NEAR(static_cast<double>(edges[i] - edges[i - 1]), high_period, 1.0) << "period " << i;
  }
  EXPECT_LE(static_cast<double>(edges[low_start] - edges[low_start - 1]), high_period + 1.0)
      << "the high tone's last period runs into the low tone without a pause";
  for (std::size_t i = low_start + 1; i < low_last; ++i) {
    EXPECT_NEAR(static_cast<double>(edges[i] - edges[i - 1]), low_period, 1.0) << "period " << i;
  }
  // Over a hundred periods and more the pitch comes out to a tenth of a hertz or so: enough to
  // tell the timer divisors 1491 and 1988 from their neighbours.
  EXPECT_NEAR(pitch_hz(edges, 0, low_start - 1, rate_hz), 800.25, 0.15);
  EXPECT_NEAR(pitch_hz(edges, low_start, low_last, rate_hz), 600.19, 0.15);
}

}  // namespace
}  // namespace e2e
