/*
 * Finds the speaker's input device and plays tones by writing sound events to it. Opening first
 * asks the driver whether it supports tones, then writes a silent one to prove that events are
 * accepted. Later tones pass through one function that gives up for good after a failed write,
 * while the destructor and the emergency path write their silence directly.
 */
#include "platform/speaker_evdev.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace clacker::platform {
namespace {

constexpr const char* kSpeakerByPath = "/dev/input/by-path/platform-pcspkr-event-spkr";
constexpr const char* kSpeakerName = "PC Speaker";

bool write_tone(int fd, std::int32_t frequency_hz) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = frequency_hz;
  // Only an interrupted write is repeated. The descriptor that open makes is non-blocking, so a
  // full device returns false here instead of holding up the caller.
  for (;;) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    if (written == static_cast<ssize_t>(sizeof event)) return true;
    if (written < 0 && errno == EINTR) continue;
    return false;
  }
}

bool makes_tones(int fd) {
  unsigned long sounds = 0;
  if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), &sounds) < 0) return false;
  // The driver fills a bit mask indexed by sound code; SND_TONE is 2, so the mask must contain 4.
  return (sounds & (1UL << SND_TONE)) != 0;
}

}  // namespace

std::optional<std::string> EvdevSpeaker::find_node() {
  if (::access(kSpeakerByPath, F_OK) == 0) return kSpeakerByPath;
  // Without udev's links: the input device that calls itself the PC speaker.
  DIR* devices = ::opendir("/sys/class/input");
  if (devices == nullptr) return std::nullopt;
  std::optional<std::string> node;
  while (const dirent* entry = ::readdir(devices)) {
    const std::string name = entry->d_name;
    // A prefix test: entries such as "mouse0" or "input3" are passed over.
    if (name.rfind("event", 0) != 0) continue;
    std::ifstream device_name("/sys/class/input/" + name + "/device/name");
    std::string line;
    if (std::getline(device_name, line) && line == kSpeakerName) {
      node = "/dev/input/" + name;
      break;
    }
  }
  ::closedir(devices);
  return node;
}

std::unique_ptr<EvdevSpeaker> EvdevSpeaker::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!makes_tones(fd) || !write_tone(fd, 0)) {
    ::close(fd);
    return nullptr;
  }
  return adopt(fd);
}

std::unique_ptr<EvdevSpeaker> EvdevSpeaker::adopt(int fd) {
  return std::unique_ptr<EvdevSpeaker>(new EvdevSpeaker(fd));
}

EvdevSpeaker::~EvdevSpeaker() {
  write_tone(fd_, 0);
  ::close(fd_);
}

void EvdevSpeaker::speaker_on() {
  gate_on_ = true;
}

void EvdevSpeaker::set_divisor(std::uint16_t divisor) {
  // Zero must not reach the division below; it leaves the current tone as it is. Divisor 2711
  // becomes 1193180 / 2711 = 440 Hz, and 1193180 / 440 gives 2711 again.
  if (!gate_on_ || divisor == 0) return;
  // The kernel divides its timer clock by this again, which gives the divisor back.
  sound(static_cast<std::int32_t>(console::kTimerInputHz / divisor));
}

void EvdevSpeaker::speaker_off(console::SpeakerStop) {
  gate_on_ = false;
  sound(0);
}

void EvdevSpeaker::sound(std::int32_t frequency_hz) {
  if (failed_) return;
  if (!write_tone(fd_, frequency_hz)) failed_ = true;
}

void EvdevSpeaker::emergency_silence(void* context) {
  // Needs only fd_, and writes even when failed_ is set.
  write_tone(static_cast<EvdevSpeaker*>(context)->fd_, 0);
}

}  // namespace clacker::platform
