/*
 * Finds the holder of an flock by searching the kernel's list of locks for the file's device and
 * inode, then looks up the name behind the process id. A failed read gives empty text, so an
 * unreadable list ends as no holder, and an unreadable name leaves the process number alone.
 */
#include "platform/io/lock_holder.hpp"

#include <sys/sysmacros.h>

#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "platform/io/read_file.hpp"
#include "platform/io/shown_value.hpp"

namespace clacker::platform {

std::string HoldingProcess::shown() const {
  std::string text = "process " + std::to_string(pid);
  // Any process may give itself any name: its control characters must not act on the terminal.
  if (!program.empty()) text += ", " + shown_whole(program);
  return text;
}

std::string command_name(pid_t pid) {
  std::string name = read_small_file("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

std::optional<HoldingProcess> lock_holder(dev_t device, ino_t inode) {
  // Lines such as "1: FLOCK  ADVISORY  WRITE 1234 00:1e:5 0 EOF"; "->" marks a waiting lock.
  char wanted[64];
  // Compared as text below: major 0, minor 30 and inode 5 make "00:1e:5", with only the device
  // numbers in hexadecimal.
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  std::istringstream lines(read_small_file("/proc/locks"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number;
    std::string kind;
    std::string mode;
    std::string access;
    std::string pid;
    std::string file;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") continue;  // waiting, not holding
    if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> file) || file != wanted) continue;
    long long holder = 0;
    const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), holder);
    // The whole field must be a positive number: "-1" parses but names no process, so the search
    // goes on.
    if (error != std::errc{} || end != pid.data() + pid.size() || holder <= 0) continue;
    // The process may end before its name is read; the name is then empty.
    return HoldingProcess{static_cast<pid_t>(holder), command_name(static_cast<pid_t>(holder))};
  }
  return std::nullopt;
}

}  // namespace clacker::platform
