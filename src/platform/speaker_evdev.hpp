// The PC speaker through its input event device: EV_SND / SND_TONE events carry the pitch in
// hertz (the kernel turns it back into the divisor), 0 stops it. Needs write access to the node
// and no library. A failing write makes it silent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/tone_port.hpp"

namespace clacker::platform {

class EvdevSpeaker final : public console::ToneGenerator {
 public:
  // The node of the PC speaker's event device, when the system has one.
  static std::optional<std::string> find_node();
  // Opens an event device that makes tones; nothing when it cannot be written or makes none.
  static std::unique_ptr<EvdevSpeaker> open(const std::string& path);
  // Takes over fd, which must accept input events; for tests.
  static std::unique_ptr<EvdevSpeaker> adopt(int fd);
  ~EvdevSpeaker() override;
  EvdevSpeaker(const EvdevSpeaker&) = delete;
  EvdevSpeaker& operator=(const EvdevSpeaker&) = delete;

  void speaker_on() override;
  void set_divisor(std::uint16_t divisor) override;
  void speaker_off(console::SpeakerStop how) override;
  void tick_passed() override {}

  // False once the device failed; it stays silent from then on.
  bool working() const { return !failed_; }

  // Async-signal-safe: silences the speaker (context: the EvdevSpeaker).
  static void emergency_silence(void* context);

 private:
  explicit EvdevSpeaker(int fd) : fd_(fd) {}
  void sound(std::int32_t frequency_hz);

  int fd_ = -1;
  bool gate_on_ = false;
  bool failed_ = false;
};

}  // namespace clacker::platform
