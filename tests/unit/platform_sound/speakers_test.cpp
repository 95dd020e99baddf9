/*
 * Checks two kinds of speaker device without real sound hardware. The fixture hands the write end
 * of a pipe to an EvdevSpeaker and reads back the input events it writes, so a test compares a
 * list of tones in hertz. The remaining tests use a read-only /dev/null, a plain file and a
 * missing path to see how failing or unsuitable devices are handled.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/speaker_console.hpp"
#include "platform/speaker_evdev.hpp"

namespace clacker::platform {
namespace {

// The speaker's events as the kernel would read them, through a pipe.
class EvdevSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    // The write end stays open during a test, so a blocking read in tones_sent() would hang once
    // the pipe is empty; this way it fails and ends the loop.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    speaker = EvdevSpeaker::adopt(fds[1]);
  }
  void TearDown() override {
    // Goes first, while the pipe still has a reader: writing to a pipe without one raises SIGPIPE.
    speaker.reset();
    close(fds[0]);
  }
  std::vector<int> tones_sent() {
    std::vector<int> tones;
    input_event event{};
    while (read(fds[0], &event, sizeof event) == sizeof event) {
      EXPECT_EQ(event.type, EV_SND);
      EXPECT_EQ(event.code, SND_TONE);
      tones.push_back(event.value);
    }
    return tones;
  }

  int fds[2] = {-1, -1};
  std::unique_ptr<EvdevSpeaker> speaker;
};

TEST_F(EvdevSpeakerTest, SendsThePitchInHertzWhileTheGateIsOpen) {
  speaker->set_divisor(1491);
  EXPECT_EQ(tones_sent(), std::vector<int>{}) << "the gate is closed";
  speaker->speaker_on();
  speaker->set_divisor(1491);
  speaker->set_divisor(1988);
  speaker->speaker_off(console::SpeakerStop::finished);
  // 1193180 / 1491 is 800.25 and 1193180 / 1988 is 600.19, sent as whole hertz; the 0 ends the
  // tone.
  EXPECT_EQ(tones_sent(), (std::vector<int>{800, 600, 0}));
}

TEST_F(EvdevSpeakerTest, EmergencySilenceStopsTheTone) {
  speaker->speaker_on();
  speaker->set_divisor(1491);
  EvdevSpeaker::emergency_silence(speaker.get());
  EXPECT_EQ(tones_sent(), (std::vector<int>{800, 0}));
}

TEST(EvdevSpeaker, GoesSilentWhenTheDeviceFails) {
  auto speaker = EvdevSpeaker::adopt(open("/dev/null", O_RDONLY));  // every write fails
  speaker->speaker_on();
  EXPECT_TRUE(speaker->working());
  EXPECT_NO_THROW(speaker->set_divisor(1491));
  EXPECT_FALSE(speaker->working());
  EXPECT_NO_THROW(speaker->speaker_off(console::SpeakerStop::cut_off));
}

TEST(Speakers, AreRefusedWhereNoSpeakerAnswers) {
  char pattern[] = "/tmp/clacker-speaker-XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(EvdevSpeaker::open(pattern), nullptr) << "a plain file makes no tones";
  EXPECT_EQ(ConsoleSpeaker::open(pattern), nullptr);
  EXPECT_EQ(EvdevSpeaker::open("/dev/null"), nullptr);
  EXPECT_EQ(ConsoleSpeaker::open("/dev/null"), nullptr) << "not a virtual console";
  EXPECT_EQ(EvdevSpeaker::open("/nonexistent/event0"), nullptr);
  unlink(pattern);
}

}  // namespace
}  // namespace clacker::platform
