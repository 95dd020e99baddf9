// Taking a device as this typewriter's printer, and only when it is nobody else's: one typewriter
// per printer, so that two never mix their lines byte by byte, and never a terminal that a
// session is using as its screen. The claim is an exclusive flock on the device node or file,
// released by the kernel however the process ends, and on terminals TIOCEXCL as well, so that no
// later program that does not lock (an echo into the device) opens it while we print.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/io/lock_holder.hpp"

namespace clacker::platform {

enum class ClaimOutcome { claimed, in_use };

// Locks the open device or file for this typewriter alone and, on a terminal, makes it exclusive.
// in_use when another process holds the lock; the descriptor is then left as it was.
ClaimOutcome claim_printer(int fd, bool terminal);

// Gives a terminal's exclusive mode back before the descriptor closes: the mode belongs to the
// terminal, not to the descriptor, and would shut out the next typewriter. Async-signal-safe.
void release_printer_terminal(int fd);

// Whether the character device `rdev` at `path` is a terminal, from its file system or its sysfs
// class alone: nothing is opened.
bool names_terminal(const std::string& path, dev_t rdev);

// A process whose controlling terminal is the terminal device `rdev`: the session's leader where
// it is found, else any member. nullopt when no session uses the terminal. Reads /proc only.
std::optional<HoldingProcess> terminal_session_user(dev_t rdev);

}  // namespace clacker::platform
