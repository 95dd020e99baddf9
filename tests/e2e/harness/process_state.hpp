// What a process under test is doing, read from /proc.
#pragma once

#include <sys/types.h>

namespace e2e {

// True while the process's main thread is blocked waiting for input (read, poll, select and
// their kin); false while it runs, sleeps otherwise, or is gone.
bool blocked_reading(pid_t pid);

// The memory that the process alone holds (private clean and dirty pages, in kB), from
// /proc/PID/smaps_rollup; -1 when it cannot be read (the process is gone).
long private_memory_kb(pid_t pid);

}  // namespace e2e
