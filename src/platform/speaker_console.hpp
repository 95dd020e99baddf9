// The PC speaker through the Linux virtual console's tone ioctl, which takes the tone generator's
// divisor itself. Works only on the program's own virtual console (or with the right to configure
// terminals); refused anywhere else. Needs no library. A failing ioctl makes it silent.
#pragma once

#include <cstdint>
#include <memory>

#include "console/tone_port.hpp"

namespace clacker::platform {

class ConsoleSpeaker final : public console::ToneGenerator {
 public:
  // The speaker of the console at path (the controlling terminal by default); nothing when the
  // console refuses the tone ioctl there.
  static std::unique_ptr<ConsoleSpeaker> open(const char* path = "/dev/tty");
  ~ConsoleSpeaker() override;
  ConsoleSpeaker(const ConsoleSpeaker&) = delete;
  ConsoleSpeaker& operator=(const ConsoleSpeaker&) = delete;

  void speaker_on() override;
  void set_divisor(std::uint16_t divisor) override;
  void speaker_off(console::SpeakerStop how) override;
  void tick_passed() override {}

  // False once the device failed; it stays silent from then on.
  bool working() const { return !failed_; }

  // Async-signal-safe: silences the speaker (context: the ConsoleSpeaker).
  static void emergency_silence(void* context);

 private:
  explicit ConsoleSpeaker(int fd) : fd_(fd) {}
  void sound(std::uint16_t divisor);

  int fd_ = -1;
  bool gate_on_ = false;
  bool failed_ = false;
};

}  // namespace clacker::platform
