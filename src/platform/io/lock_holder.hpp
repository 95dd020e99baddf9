// Who holds a lock on a file, as the user reads it, for a refusal that names the holder: the
// flock locks of every process are listed in /proc/locks with the process that took them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace clacker::platform {

// A process that holds something, as the user reads it: "process 1234, bash".
struct HoldingProcess {
  pid_t pid = 0;
  std::string program;  // its command name, empty where it cannot be read
  std::string shown() const;
};

// The command name of a process (/proc/PID/comm), or empty.
std::string command_name(pid_t pid);

// The process holding an flock on the file with these numbers (st_dev, st_ino), from /proc/locks.
std::optional<HoldingProcess> lock_holder(dev_t device, ino_t inode);

}  // namespace clacker::platform
