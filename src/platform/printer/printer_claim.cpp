/*
 * Claims an open printer device and finds out whether a terminal is already some session's screen.
 * A claim takes the lock first and sets the terminal's exclusive mode only once the lock is not
 * refused, so a refused claim changes nothing. The terminal checks work from a device number: one
 * asks the file system and sysfs, the other compares the number with the controlling terminal in
 * each process's stat under /proc.
 */
#include "platform/printer/printer_claim.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "platform/io/read_file.hpp"

namespace clacker::platform {

namespace {

constexpr long kDevptsMagic = 0x1cd1;

// The whole text must be a number: "12a" and an empty text give nullopt, which is how entries of
// /proc that are not processes drop out.
std::optional<long long> number_of(std::string_view text, int base = 10) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fields of /proc/PID/stat after the command name, which may itself hold spaces and ")".
struct ProcessTerminal {
  pid_t session = 0;
  unsigned tty_major = 0;
  unsigned tty_minor = 0;
  bool has_tty = false;
};

std::optional<ProcessTerminal> process_terminal(const std::string& stat) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  long long parent = 0;
  long long group = 0;
  long long session = 0;
  long long tty_nr = 0;
  if (!(fields >> state >> parent >> group >> session >> tty_nr)) return std::nullopt;
  ProcessTerminal terminal;
  terminal.session = static_cast<pid_t>(session);
  terminal.has_tty = tty_nr != 0;
  // The kernel's encoding of a device number in that field.
  const auto encoded = static_cast<unsigned long long>(tty_nr);
  // The minor number is split around the major: 0x10882c gives major 0x88 (136) and minor 0x2c |
  // 0x100, which is 300.
  terminal.tty_major = static_cast<unsigned>((encoded >> 8) & 0xfff);
  terminal.tty_minor = static_cast<unsigned>((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
  return terminal;
}

}  // namespace

ClaimOutcome claim_printer(int fd, bool terminal) {
  int locked = 0;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  // A file system without locks (some network ones) cannot tell; the terminal mode still can.
  if (locked != 0 && errno == EWOULDBLOCK) return ClaimOutcome::in_use;
  // Exclusive mode outlasts this descriptor while others hold the terminal open, so
  // release_printer_terminal must run before the close.
  if (terminal) ioctl(fd, TIOCEXCL);
  return ClaimOutcome::claimed;
}

void release_printer_terminal(int fd) {
  ioctl(fd, TIOCNXCL);
}

bool names_terminal(const std::string& path, dev_t rdev) {
  struct statfs file_system {};
  if (statfs(path.c_str(), &file_system) == 0 && file_system.f_type == kDevptsMagic) return true;
  // For device 4:64 this reads /sys/dev/char/4:64/subsystem, a link whose target ends in the class
  // name.
  const std::string link = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                           std::to_string(minor(rdev)) + "/subsystem";
  char target[512];
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  // readlink writes no terminating zero, so the length bounds the view.
  return std::string_view(target, static_cast<std::size_t>(length)).ends_with("/tty");
}

std::optional<HoldingProcess> terminal_session_user(dev_t rdev) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return std::nullopt;
  std::optional<HoldingProcess> member;
  std::optional<HoldingProcess> leader;
  while (const dirent* entry = readdir(processes)) {
    const std::optional<long long> pid = number_of(entry->d_name);
    if (!pid) continue;
    const std::optional<ProcessTerminal> terminal =
        process_terminal(read_small_file("/proc/" + std::string(entry->d_name) + "/stat"));
    if (!terminal || !terminal->has_tty || terminal->tty_major != major(rdev) ||
        terminal->tty_minor != minor(rdev)) {
      continue;
    }
    const HoldingProcess process{static_cast<pid_t>(*pid), {}};
    // A session's id is its leader's pid, so a match ends the search; until then the first member
    // found is kept as the fallback.
    if (terminal->session == process.pid) {
      leader = process;
      break;
    }
    if (!member) member = process;
  }
  closedir(processes);
  std::optional<HoldingProcess> found = leader ? leader : member;
  // Only the process chosen has its command name looked up, after the scan.
  if (found) found->program = command_name(found->pid);
  return found;
}

}  // namespace clacker::platform
