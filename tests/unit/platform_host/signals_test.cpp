#include "platform/io/signals.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace clacker::platform {
namespace {

// What the child's steps did, in order, one byte each.
int record_fd = -1;

void record(void* context) {
  [[maybe_unused]] const ssize_t written = write(record_fd, context, 1);
}

char printer_close = 'p';
char speaker_silence = 's';
char terminal_give_back = 't';

// Another ending arriving in the middle of the restore.
void record_and_signal_again(void* context) {
  record(context);
  raise(SIGUSR2);
}

struct Ending {
  int signal_number = 0;  // the signal that ended the child, 0 if it exited
  std::string steps;
};

Ending end_child_with(int signal_number, bool second_signal_during_restore) {
  int record_pipe[2] = {-1, -1};
  if (pipe(record_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    close(record_pipe[0]);
    record_fd = record_pipe[1];
    install_signal_handlers();
    add_emergency_step(&record, &printer_close);
    add_emergency_step(second_signal_during_restore ? &record_and_signal_again : &record,
                       &speaker_silence, StepKind::on_fatal_signal_and_stop);
    // Taking the terminal again is for continuing after a stop, never for an ending.
    set_terminal_hooks(
        &record, [](void*) { [[maybe_unused]] const ssize_t written = write(record_fd, "a", 1); },
        &terminal_give_back);
    raise(signal_number);
    _exit(0);
  }
  close(record_pipe[1]);
  Ending ending;
  char byte = 0;
  while (read(record_pipe[0], &byte, 1) == 1) ending.steps += byte;
  close(record_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) ending.signal_number = WTERMSIG(status);
  return ending;
}

class FatalSignalTest : public testing::TestWithParam<int> {};

// The latest registered step first, the terminal last, each once; then the signal ends the
// process as its default action would.
TEST_P(FatalSignalTest, RunsEveryStepOnceThenGivesBackTheTerminalAndDiesOfIt) {
  const Ending ending = end_child_with(GetParam(), false);
  EXPECT_EQ(ending.signal_number, GetParam());
  EXPECT_EQ(ending.steps, "spt");
}

// Every signal whose default action ends the process, but SIGPIPE, which printers need ignored.
INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS,
                                         SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,
                                         SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                                         SIGPWR, SIGSYS, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX));

TEST(FatalSignal, ASecondOneWaitsUntilTheRestoreIsDone) {
  const Ending ending = end_child_with(SIGTERM, true);
  EXPECT_EQ(ending.signal_number, SIGTERM);
  EXPECT_EQ(ending.steps, "spt");
}

TEST(FatalSignal, SigpipeIsIgnored) {
  const Ending ending = end_child_with(SIGPIPE, false);
  EXPECT_EQ(ending.signal_number, 0);
  EXPECT_EQ(ending.steps, "");
}

}  // namespace
}  // namespace clacker::platform
