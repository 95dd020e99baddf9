/*
 * Passes divisors straight to the console driver, which holds a tone until the next request, so
 * passing ticks need no work. Opening and closing both request silence.
 */
#include "platform/speaker_console.hpp"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace clacker::platform {

std::unique_ptr<ConsoleSpeaker> ConsoleSpeaker::open(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Silence is the harmless probe: refused (EPERM, ENOTTY) where the console is not ours.
  if (::ioctl(fd, KIOCSOUND, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ConsoleSpeaker>(new ConsoleSpeaker(fd));
}

ConsoleSpeaker::~ConsoleSpeaker() {
  ::ioctl(fd_, KIOCSOUND, 0);
  ::close(fd_);
}

void ConsoleSpeaker::speaker_on() {
  gate_on_ = true;
}

void ConsoleSpeaker::set_divisor(std::uint16_t divisor) {
  // A divisor that arrives while the gate is off is dropped, not kept for the next speaker_on.
  if (gate_on_) sound(divisor);
}

void ConsoleSpeaker::speaker_off(console::SpeakerStop) {
  gate_on_ = false;
  sound(0);
}

void ConsoleSpeaker::sound(std::uint16_t divisor) {
  if (failed_) return;
  if (::ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(divisor)) != 0) failed_ = true;
}

// Goes round sound() and its failed_ check, so silence is requested even after an earlier failure.
void ConsoleSpeaker::emergency_silence(void* context) {
  ::ioctl(static_cast<ConsoleSpeaker*>(context)->fd_, KIOCSOUND, 0);
}

}  // namespace clacker::platform
