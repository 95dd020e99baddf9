/*
 * Plays tones into a WAV file and reads the file back to check its header, sample count and
 * pitches. read_wav() checks the header fields and returns the samples, in which rising_edges()
 * and pitch_hz() measure the frequency and pitch_change() finds the border between two tones. The
 * fixture gives each of its tests a fresh directory. The other tests read the file while it is
 * still being written, and try paths where no usable file can be made.
 */
#include "platform/sound/wav_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/tone_player.hpp"
#include "fake_clock.hpp"
#include "fake_tick_source.hpp"

namespace clacker::platform {
namespace {

// Little-endian: the bytes 80 BB 00 00 give 0xBB80, which is 48000. The top byte is widened before
// its shift because 0x80 or more, moved up 24 bits, does not fit in an int. The caller makes sure
// that four bytes are there.
std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t read_u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

struct WavFile {
  std::uint32_t rate_hz = 0;
  std::vector<std::int16_t> samples;
};

WavFile read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  WavFile wav;
  EXPECT_GE(bytes.size(), 44U);
  // The header fields below are read without bounds checks. A file that is too short gives a rate
  // of 0 and no samples.
  if (bytes.size() < 44) return wav;
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  // This size leaves out the first 8 bytes and the data size leaves out all 44 of the header: with
  // 82 samples the file has 208 bytes, and the fields hold 200 and 164.
  EXPECT_EQ(read_u32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(read_u16(bytes, 20), 1) << "PCM";
  EXPECT_EQ(read_u16(bytes, 22), 1) << "mono";
  EXPECT_EQ(read_u16(bytes, 34), 16) << "bits per sample";
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(read_u32(bytes, 40), bytes.size() - 44);
  wav.rate_hz = read_u32(bytes, 24);
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    wav.samples.push_back(static_cast<std::int16_t>(read_u16(bytes, at)));
  }
  return wav;
}

// The places where the signal rises through zero.
std::vector<std::size_t> rising_edges(const std::vector<std::int16_t>& s, std::size_t from,
                                      std::size_t to) {
  std::vector<std::size_t> edges;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] > 0) edges.push_back(i);
  }
  return edges;
}

double pitch_hz(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to,
                std::uint32_t rate_hz) {
  const std::vector<std::size_t> edges = rising_edges(s, from, to);
  if (edges.size() < 2) return 0;
  // Edges enclose one period fewer than their number: two edges 80 samples apart at 48 kHz give
  // 600 Hz. Measuring from the first edge to the last spreads the rounding to whole samples over
  // many periods.
  return static_cast<double>(rate_hz) * static_cast<double>(edges.size() - 1) /
         static_cast<double>(edges.back() - edges.front());
}

// Where the half-periods change from about 30 samples (800 Hz) to about 40 (600 Hz).
std::size_t pitch_change(const std::vector<std::int16_t>& s) {
  std::size_t run_start = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if ((s[i] > 0) != (s[i - 1] > 0)) {
      // 35 lies midway between the two half-periods. A run is measured when the sign changes after
      // it, so the last one is never judged; without a long run the result is the size of the
      // signal.
      if (i - run_start > 35) return run_start;
      run_start = i;
    }
  }
  return s.size();
}

class WavOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/clacker-wav-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    path = directory + "/tones.wav";
  }
  void TearDown() override {
    // rmdir() removes only an empty directory, so the file has to go first.
    std::remove(path.c_str());
    rmdir(directory.c_str());
  }

  std::string directory;
  std::string path;
};

TEST_F(WavOutputTest, HoldsTheOpeningTonesAtTheirPitchesAndLengths) {
  {
    auto wav = WavOutput::create(path);
    ASSERT_NE(wav, nullptr);
    fakes::FakeClock clock;
    fakes::FakeTickSource ticks(clock);
    console::TonePlayer player(*wav, ticks);
    player.sound_tone(800, 3);
    player.sound_tone(600, 6);
    ticks.run_until_stopped();
  }
  const WavFile wav = read_wav(path);
  ASSERT_EQ(wav.rate_hz, 48000U);
  // 297 ticks of 2048 / 1193180 s at 48 kHz: 24469.3 samples.
  ASSERT_EQ(wav.samples.size(), 24469U);

  const std::size_t change = pitch_change(wav.samples);
  // 99 ticks are 8156.4 samples; the change is found within one half-period of 600 Hz.
  EXPECT_NEAR(static_cast<double>(change), 8156.0, 40.0);
  // The 40 samples on either side keep the border out of both measurements. The pitches expected
  // are those of the whole divisors, 1193180 / 1491 = 800.25, and not the round 800 asked for.
  EXPECT_NEAR(pitch_hz(wav.samples, 0, change - 40, wav.rate_hz), 800.25, 0.15);
  EXPECT_NEAR(pitch_hz(wav.samples, change + 40, wav.samples.size(), wav.rate_hz), 600.19, 0.15);
}

TEST_F(WavOutputTest, IsWholeAfterEveryTickAndSilentOnlyWhereTheSpeakerIsOff) {
  auto wav = WavOutput::create(path);
  ASSERT_NE(wav, nullptr);
  EXPECT_TRUE(read_wav(path).samples.empty());

  wav->set_divisor(1491);  // the speaker is still off
  wav->tick_passed();
  EXPECT_TRUE(read_wav(path).samples.empty());

  wav->speaker_on();
  wav->tick_passed();  // on, but no pitch yet
  wav->set_divisor(1491);
  wav->tick_passed();
  // The total also shows that the two earlier ticks, one with the speaker off and one before a
  // pitch was set, added nothing.
  EXPECT_EQ(read_wav(path).samples.size(), 82U) << "one tick at 48 kHz, file already whole";
  wav->speaker_off(console::SpeakerStop::cut_off);
  wav->tick_passed();
  EXPECT_EQ(read_wav(path).samples.size(), 82U);
}

TEST(WavOutput, CannotBeMadeWhereNoFileCanBe) {
  EXPECT_EQ(WavOutput::create("/nonexistent-directory/tones.wav"), nullptr);
}

// A FIFO cannot hold a header that is rewritten in place; one that nobody reads must not block
// the open either (a blocking open would hang this test until ctest's time-out).
TEST_F(WavOutputTest, AFifoIsRefusedWithOrWithoutAReader) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(WavOutput::create(path), nullptr) << "no reader";

  // Without O_NONBLOCK this open would wait for a writer.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WavOutput::create(path), nullptr) << "with a reader";
  char byte = 0;
  // 0 means end of file: the FIFO is empty and no writer holds it open. With a writer still there,
  // the read would return -1.
  EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing half-written into the FIFO";
  close(reader);
}

}  // namespace
}  // namespace clacker::platform
