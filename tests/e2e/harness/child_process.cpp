/*
 * Spawns a program with its output in files, polls for its end, and kills and reaps it if its
 * owner goes first. A positive pid_ means a child still to be reaped; reaping it or releasing it
 * sets pid_ back to 0, which turns a later stop into a no-op.
 */
#include "harness/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/eventually.hpp"

extern char** environ;

namespace e2e {

int wait_for_exit_of(pid_t pid, std::chrono::milliseconds patience, long* peak_kb) {
  int status = -1;
  eventually(
      [&] {
        int wait_status = 0;
        rusage used{};
        if (wait4(pid, &wait_status, WNOHANG, &used) != pid) return false;
        // An exit with status 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
        status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        if (peak_kb != nullptr) *peak_kb = used.ru_maxrss;
        return true;
      },
      patience);
  return status;
}

ChildProcess::~ChildProcess() {
  stop();
}

void ChildProcess::stop() {
  // The guard matters: kill with pid 0 would signal the test's own process group.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

bool ChildProcess::start(std::vector<std::string> arguments, const std::filesystem::path& output,
                         const std::filesystem::path& errors,
                         std::vector<std::string> environment) {
  // The pointers lead into the by-value parameters, which outlive the spawn call; each array needs
  // its closing null.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(),
                                   environment.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&files);
  return spawned == 0;
}

pid_t ChildProcess::release() {
  const pid_t pid = pid_;
  pid_ = 0;
  return pid;
}

int ChildProcess::wait_for_exit(std::chrono::milliseconds patience, long* peak_kb) {
  const int status = wait_for_exit_of(pid_, patience, peak_kb);
  // After a time-out the pid is kept, so the destructor can still kill the child.
  if (status != -1) pid_ = 0;
  return status;
}

}  // namespace e2e
