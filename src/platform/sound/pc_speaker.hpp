// The PC speaker, reached without any library in one of two ways:
//   - the Linux virtual console's tone ioctl, which takes the tone generator's divisor itself;
//     it works only on the program's own virtual console (or with the right to configure
//     terminals) and is refused anywhere else;
//   - the speaker's input event device: EV_SND / SND_TONE events carry the pitch in hertz (the
//     kernel turns it back into the divisor), 0 stops it; needs write access to the node.
// The speaker sounds in real time, so ticks need no work here. A device that fails makes it
// silent; it never reports an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ports/tone_port.hpp"

namespace clacker::platform {

class PcSpeaker final : public console::ToneGenerator {
 public:
  enum class Way { console_ioctl, event_device };

  // The speaker of the virtual console at path (the controlling terminal by default); nothing
  // when the console refuses the tone ioctl there.
  static std::unique_ptr<PcSpeaker> open_console(const char* path = "/dev/tty");
  // The node of the PC speaker's event device, when the system has one.
  static std::optional<std::string> find_event_node();
  // An event device that makes tones; nothing when it cannot be written or makes none.
  static std::unique_ptr<PcSpeaker> open_event_device(const std::string& path);
  // Takes over fd, which must accept input events; for tests.
  static std::unique_ptr<PcSpeaker> adopt_event_device(int fd);

  ~PcSpeaker() override;
  PcSpeaker(const PcSpeaker&) = delete;
  PcSpeaker& operator=(const PcSpeaker&) = delete;

  void speaker_on() override;
  void set_divisor(std::uint16_t divisor) override;
  void speaker_off(console::SpeakerStop how) override;
  void tick_passed() override {}

  // False once the device failed; it stays silent from then on.
  bool working() const { return !failed_; }

  // Async-signal-safe: silences the speaker (context: the PcSpeaker).
  static void emergency_silence(void* context);

 private:
  PcSpeaker(Way way, int fd) : way_(way), fd_(fd) {}
  // Divisor 0 is silence. Async-signal-safe.
  bool send(std::uint16_t divisor) const;
  void sound(std::uint16_t divisor);

  Way way_ = Way::console_ioctl;
  int fd_ = -1;
  bool gate_on_ = false;
  bool failed_ = false;
};

}  // namespace clacker::platform
