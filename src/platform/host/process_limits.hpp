// What the typewriter takes from the host at start, or not at all, so that no limit of the
// process (ulimit -n, ulimit -v) can cut it off later with a wrong cause or an abort: room for
// every file descriptor it may hold at once, and its working memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace clacker::platform {

// At most this many descriptors are open at once, the standard three included: the wake-up
// pipe, the terminal, the printer, the key trace, a sound output's few (a sound server's client
// takes most), and the files that the libraries open for a moment (terminfo, the locale's
// converters, /proc/locks, a name lookup).
inline constexpr int kDescriptorsNeeded = 32;

// Why the process cannot hold `needed` (at most kDescriptorsNeeded) descriptors at once (too many
// open files: the limit of ulimit -n, or descriptors inherited below it), for the refusal to start;
// nullopt when it can. Opens nothing that outlives the call. Run it before anything else opens a
// descriptor.
std::optional<std::string> descriptor_shortage(int needed = kDescriptorsNeeded);

// More than the typewriter's heap ever holds: the screens, the terminal's entry and the bytes
// of a frame, a line and its report.
inline constexpr std::size_t kWorkingMemory_bytes = 2 * 1024 * 1024;

// Takes the working memory into the heap and keeps it there (one arena, never given back), so
// that what the run allocates later comes from it. False when the host grants less. Throws
// nothing: run it first, when even an exception may not have room to be thrown.
bool reserve_working_memory(std::size_t bytes = kWorkingMemory_bytes);

}  // namespace clacker::platform
