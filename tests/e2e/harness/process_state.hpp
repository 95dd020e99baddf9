// What a process under test is doing, read from /proc.
#pragma once

#include <sys/types.h>

namespace e2e {

// True while the process's main thread is blocked waiting for input (read, poll, select and
// their kin); false while it runs, sleeps otherwise, or is gone.
bool blocked_reading(pid_t pid);

}  // namespace e2e
