// A program that a test starts as its child, with standard output and standard error in files.
// A child still running when its owner goes is killed and reaped, so that no test leaves one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// How a child that has ended by itself ended: its exit status, or 128 + the signal that ended
// it; -1 when it still runs after `patience`. The peak resident size (kB) goes to *peak_kb.
int wait_for_exit_of(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(20),
                     long* peak_kb = nullptr);

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts arguments[0] (looked up on PATH unless it holds a slash) with the given environment,
  // or this process's own when it is empty. False when it could not be started.
  bool start(std::vector<std::string> arguments, const std::filesystem::path& output,
             const std::filesystem::path& errors, std::vector<std::string> environment = {});

  // 0 when no child of this owner runs.
  pid_t pid() const { return pid_; }

  // Kills and reaps the child if it still runs.
  void stop();

  // Gives the running child up to the caller, who then waits for it.
  pid_t release();

  int wait_for_exit(std::chrono::milliseconds patience = std::chrono::seconds(20),
                    long* peak_kb = nullptr);

 private:
  pid_t pid_ = 0;
};

}  // namespace e2e
