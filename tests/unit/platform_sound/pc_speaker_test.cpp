/*
 * Checks the tones the PC speaker sends, by giving it the write end of a pipe in place of an event
 * device and reading the events back. The fixture opens the pipe, the test drives the speaker, and
 * the events are then compared as a list of pitches in hertz. The plain tests cover a device that
 * fails and paths where no speaker answers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/sound/pc_speaker.hpp"

namespace clacker::platform {
namespace {

// The speaker's events as the kernel would read them, through a pipe.
class PcSpeakerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    // Without this the read in tones_sent would block for ever once the pipe is empty, since the
    // speaker still holds the write end.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    speaker = PcSpeaker::adopt_event_device(fds[1]);
  }
  void TearDown() override {
    // Only the read end is closed here, because the write end was handed over to the speaker.
    speaker.reset();
    close(fds[0]);
  }
  std::vector<int> tones_sent() {
    std::vector<int> tones;
    input_event event{};
    // An empty pipe makes read return -1, which ends the loop just as a short read would. The
    // events read are used up, so a second call sees only newer ones.
    while (read(fds[0], &event, sizeof event) == sizeof event) {
      EXPECT_EQ(event.type, EV_SND);
      EXPECT_EQ(event.code, SND_TONE);
      tones.push_back(event.value);
    }
    return tones;
  }

  int fds[2] = {-1, -1};
  std::unique_ptr<PcSpeaker> speaker;
};

TEST_F(PcSpeakerEvents, SendsThePitchInHertzWhileTheGateIsOpen) {
  speaker->set_divisor(1491);
  EXPECT_EQ(tones_sent(), std::vector<int>{}) << "the gate is closed";
  speaker->speaker_on();
  speaker->set_divisor(1491);
  speaker->set_divisor(1988);
  speaker->speaker_off(console::SpeakerStop::finished);
  // The PC timer runs at 1193182 Hz, so 1193182 / 1491 gives 800 and 1193182 / 1988 gives 600. The
  // final 0 ends the tone. The divisor 1491 was set twice, yet 800 is sent once.
  EXPECT_EQ(tones_sent(), (std::vector<int>{800, 600, 0}));
}

TEST_F(PcSpeakerEvents, EmergencySilenceStopsTheTone) {
  speaker->speaker_on();
  speaker->set_divisor(1491);
  PcSpeaker::emergency_silence(speaker.get());
  EXPECT_EQ(tones_sent(), (std::vector<int>{800, 0}));
}

TEST(PcSpeaker, GoesSilentWhenTheDeviceFails) {
  auto speaker = PcSpeaker::adopt_event_device(open("/dev/null", O_RDONLY));  // every write fails
  speaker->speaker_on();
  // Opening the gate alone does not reveal the failure; it takes the first tone.
  EXPECT_TRUE(speaker->working());
  EXPECT_NO_THROW(speaker->set_divisor(1491));
  EXPECT_FALSE(speaker->working());
  EXPECT_NO_THROW(speaker->speaker_off(console::SpeakerStop::cut_off));
}

TEST(PcSpeaker, IsRefusedWhereNoSpeakerAnswers) {
  // mkstemp writes the chosen name into this array, so it cannot be a string constant.
  char pattern[] = "/tmp/clacker-speaker-XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(PcSpeaker::open_event_device(pattern), nullptr) << "a plain file makes no tones";
  EXPECT_EQ(PcSpeaker::open_console(pattern), nullptr);
  EXPECT_EQ(PcSpeaker::open_event_device("/dev/null"), nullptr);
  EXPECT_EQ(PcSpeaker::open_console("/dev/null"), nullptr) << "not a virtual console";
  EXPECT_EQ(PcSpeaker::open_event_device("/nonexistent/event0"), nullptr);
  unlink(pattern);
}

}  // namespace
}  // namespace clacker::platform
