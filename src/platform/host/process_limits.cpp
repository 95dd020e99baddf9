#include "platform/host/process_limits.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace clacker::platform {

std::optional<std::string> descriptor_shortage(int needed) {
  // Each probe takes the lowest free descriptor, as every later open will: the count that can
  // be had is what the limit leaves below it.
  std::array<int, kDescriptorsNeeded> probes{};
  std::size_t probed = 0;
  needed = std::min(needed, kDescriptorsNeeded);
  int open_now = 0;
  for (int fd = 0; fd < needed; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++open_now;
  }
  int error = 0;
  while (open_now + static_cast<int>(probed) < needed) {
    const int probe = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (probe < 0) {
      error = errno;
      break;
    }
    probes[probed++] = probe;
  }
  const int free_found = static_cast<int>(probed);
  for (std::size_t index = 0; index < probed; ++index) close(probes[index]);
  if (error == 0) return std::nullopt;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  std::string text = "too many open files: the typewriter needs " + std::to_string(needed) +
                     " file descriptors at once, and ";
  if (error != EMFILE) return text + "the system has no more (ulimit -n is not the cause)";
  text += "the limit (ulimit -n) is " + std::to_string(limit.rlim_cur);
  const long held = static_cast<long>(limit.rlim_cur) - free_found;
  if (held > 3) text += ", of which " + std::to_string(held) + " are open already";
  return text;
}

bool reserve_working_memory(std::size_t bytes) {
  // One arena: a thread's own would reserve 64 MB of address space on its first allocation.
  mallopt(M_ARENA_MAX, 1);
  // Kept in the heap once taken, big blocks included.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes * 2));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
  void* reserve = std::malloc(bytes);
  if (reserve == nullptr) return false;
  std::free(reserve);
  return true;
}

}  // namespace clacker::platform
