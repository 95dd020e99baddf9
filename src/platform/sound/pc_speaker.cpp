/*
 * Drives the PC speaker through a file descriptor, by console ioctl or by input events, with
 * send() as the one place where the two differ. The openers probe with silence before handing out
 * an object. After that the gate from speaker_on() decides whether a divisor is heard, and sound()
 * passes it on until the first failure. The destructor and the emergency step call send()
 * directly, so they try to silence the device even after a failure.
 */
#include "platform/sound/pc_speaker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace clacker::platform {
namespace {

constexpr const char* kSpeakerByPath = "/dev/input/by-path/platform-pcspkr-event-spkr";
constexpr const char* kSpeakerName = "PC Speaker";

bool write_tone_event(int fd, std::int32_t frequency_hz) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = frequency_hz;
  for (;;) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    if (written == static_cast<ssize_t>(sizeof event)) return true;
    if (written < 0 && errno == EINTR) continue;
    return false;
  }
}

// Asks the kernel for the bitmask of sound events the device supports and tests the tone bit, so a
// node that only clicks or rings is refused.
bool makes_tones(int fd) {
  unsigned long sounds = 0;
  if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), &sounds) < 0) return false;
  return (sounds & (1UL << SND_TONE)) != 0;
}

}  // namespace

std::unique_ptr<PcSpeaker> PcSpeaker::open_console(const char* path) {
  // O_NOCTTY keeps the opened terminal from becoming the controlling one.
  const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<PcSpeaker> speaker(new PcSpeaker(Way::console_ioctl, fd));
  // Silence is the harmless probe: refused (EPERM, ENOTTY) where the console is not ours.
  if (!speaker->send(0)) return nullptr;
  return speaker;
}

std::optional<std::string> PcSpeaker::find_event_node() {
  if (::access(kSpeakerByPath, F_OK) == 0) return kSpeakerByPath;
  // Without udev's links: the input device that calls itself the PC speaker.
  DIR* devices = ::opendir("/sys/class/input");
  if (devices == nullptr) return std::nullopt;
  std::optional<std::string> node;
  while (const dirent* entry = ::readdir(devices)) {
    const std::string name = entry->d_name;
    if (name.rfind("event", 0) != 0) continue;
    // For event5 this reads /sys/class/input/event5/device/name; a full match of its first line
    // gives /dev/input/event5.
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

std::unique_ptr<PcSpeaker> PcSpeaker::open_event_device(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<PcSpeaker> speaker = adopt_event_device(fd);
  if (!makes_tones(fd) || !speaker->send(0)) return nullptr;
  return speaker;
}

// Does no probing, unlike open_event_device. The returned object owns fd and closes it.
std::unique_ptr<PcSpeaker> PcSpeaker::adopt_event_device(int fd) {
  return std::unique_ptr<PcSpeaker>(new PcSpeaker(Way::event_device, fd));
}

PcSpeaker::~PcSpeaker() {
  // Silence goes first, because a started tone lasts until it is told to stop.
  send(0);
  ::close(fd_);
}

void PcSpeaker::speaker_on() {
  gate_on_ = true;
}

void PcSpeaker::set_divisor(std::uint16_t divisor) {
  // Opening the gate makes no sound; the first divisor after it does. Zero is dropped here because
  // send() would take it as silence.
  if (gate_on_ && divisor != 0) sound(divisor);
}

void PcSpeaker::speaker_off(console::SpeakerStop) {
  gate_on_ = false;
  sound(0);
}

void PcSpeaker::emergency_silence(void* context) {
  static_cast<PcSpeaker*>(context)->send(0);
}

// Changes no member, so a handler can call it at any moment. For events the divisor becomes whole
// hertz: with a 1193180 Hz clock, 1193 is sent as 1000. Zero is picked out before the division.
bool PcSpeaker::send(std::uint16_t divisor) const {
  if (way_ == Way::console_ioctl) {
    return ::ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(divisor)) == 0;
  }
  // The kernel divides its timer clock by the pitch again, which gives the divisor back.
  return write_tone_event(
      fd_, divisor == 0 ? 0 : static_cast<std::int32_t>(console::kTimerInputHz / divisor));
}

void PcSpeaker::sound(std::uint16_t divisor) {
  if (!failed_ && !send(divisor)) failed_ = true;
}

}  // namespace clacker::platform
