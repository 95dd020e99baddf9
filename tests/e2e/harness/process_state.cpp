#include "harness/process_state.hpp"

#include <sys/syscall.h>

#include <fstream>
#include <set>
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
  return input_waits.contains(number);
}

}  // namespace e2e
