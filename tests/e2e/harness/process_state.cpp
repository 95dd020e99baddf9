/*
 * Takes single readings from the process's /proc files, so an answer may be out of date as soon as
 * it is returned.
 */
#include "harness/process_state.hpp"

#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace e2e {

bool blocked_reading(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(file >> number)) return false;  // "running", or the process is gone
  static const std::set<long> input_waits = {
      SYS_read,     SYS_readv,      SYS_poll,        SYS_ppoll,        SYS_select,
      SYS_pselect6, SYS_epoll_wait, SYS_epoll_pwait, SYS_epoll_pwait2,
  };
  // Only the call's number is compared, not its descriptor: a read blocked on a pipe counts like
  // one on the terminal.
  return input_waits.contains(number);
}

long private_memory_kb(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = -1;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string name;
    long kb = 0;
    if (fields >> name >> kb && (name == "Private_Clean:" || name == "Private_Dirty:")) {
      // The first match lifts total from -1 to 0 before adding, so 12 and 30 give 42, not 41.
      total = std::max(total, 0L) + kb;
    }
  }
  return total;
}

}  // namespace e2e
