// How much the typewriter does while it waits for the user: system calls (counted by strace) and
// wake-ups (the kernel's context-switch counts of all its threads) per second, each over 2 s of
// the opening screen's key wait, after the tones, and of a line being awaited. Beside it, in the
// same run, the raw-mode echo program waiting for its key. Prints Markdown table rows.
//
//   bench_waits [PROGRAM]     (PROGRAM: another clacker binary to measure, to compare builds)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "harness/program_paths.hpp"
#include "harness/typewriter.hpp"
#include "pty_program.hpp"

namespace {

using bench::ProgramOptions;
using bench::PtyProgram;
using namespace std::chrono_literals;

constexpr auto kWindow = 2s;
// The tones take about half a second from the key hint on; the count starts after them.
constexpr auto kSettle = 1s;

std::string find_strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// Context switches of every thread of the process so far.
long context_switches(pid_t pid) {
  long total = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

// The system calls of every thread of the process during the window, or nullopt without strace.
std::optional<long> system_calls(pid_t pid, const std::string& strace) {
  if (strace.empty()) return std::nullopt;
  const std::string report = "/tmp/bench_waits_" + std::to_string(getpid()) + ".txt";
  const pid_t tracer = fork();
  if (tracer == 0) {
    const std::string target = std::to_string(pid);
    execl(strace.c_str(), strace.c_str(), "-f", "-c", "-q", "-o", report.c_str(), "-p",
          target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(kWindow);
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  std::ifstream in(report);
  std::string line;
  std::optional<long> calls;
  // The summary's last line: "100.00  <seconds>  <usecs/call>  <calls>  [errors]  total".
  while (std::getline(in, line)) {
    if (line.find("total") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string percent, seconds, per_call;
    long count = 0;
    if (fields >> percent >> seconds >> per_call >> count) calls = count;
  }
  std::filesystem::remove(report);
  // strace writes no table when nothing was called.
  return calls.value_or(0);
}

struct Figures {
  double calls_per_second = -1;  // below 0: not measured
  double wakeups_per_second = 0;
};

// Two windows one after the other: the wake-ups untraced, since tracing itself switches the
// threads, then the system calls under strace.
Figures measure_window(pid_t pid, const std::string& strace) {
  Figures figures;
  const double seconds = std::chrono::duration<double>(kWindow).count();
  const long switches_before = context_switches(pid);
  std::this_thread::sleep_for(kWindow);
  figures.wakeups_per_second =
      static_cast<double>(context_switches(pid) - switches_before) / seconds;
  if (const std::optional<long> calls = system_calls(pid, strace)) {
    figures.calls_per_second = static_cast<double>(*calls) / seconds;
  }
  return figures;
}

void wait_for(PtyProgram& program, std::string_view text) {
  if (!program.wait_until([&](const PtyProgram& p) { return p.screen().contains(text); })) {
    throw std::runtime_error("never showed: " + std::string(text) + "\n" + program.screen().dump());
  }
}

std::string figure(double value) {
  if (value < 0) return "(no strace)";
  std::ostringstream out;
  out.precision(1);
  out << std::fixed << value;
  return out.str();
}

void print_row(const std::string& measure, double clacker, double baseline) {
  const bool met = clacker >= 0 && clacker < 1;
  std::cout << "| " << measure << " | " << figure(clacker) << " | " << figure(baseline)
            << " (echo program waiting) |  | 0 | " << (met ? "met" : "not met") << " |\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string program_path = argc > 1 ? argv[1] : e2e::clacker_program;
    const std::string strace = find_strace();

    PtyProgram baseline(ProgramOptions{
        .command = {BENCH_ECHO_BASELINE}, .rows = 25, .columns = 80, .environment = {}});
    wait_for(baseline, ">");
    std::this_thread::sleep_for(kSettle);
    const Figures idle = measure_window(baseline.pid(), strace);

    PtyProgram typewriter(
        ProgramOptions{.command = {program_path},
                       .rows = 25,
                       .columns = 80,
                       .environment = {{"CLACKER_AUDIO", "none"}, {"LPT1", "/dev/null"}}});
    wait_for(typewriter, e2e::opening_key_hint);
    std::this_thread::sleep_for(kSettle);
    const Figures key_wait = measure_window(typewriter.pid(), strace);
    typewriter.send("\r");
    wait_for(typewriter, e2e::typing_prompt);
    std::this_thread::sleep_for(kSettle);
    const Figures line_wait = measure_window(typewriter.pid(), strace);
    typewriter.send("/\r");
    typewriter.wait_exit();

    print_row("System calls per second, opening screen waiting for its key",
              key_wait.calls_per_second, idle.calls_per_second);
    print_row("Wake-ups per second, opening screen waiting for its key",
              key_wait.wakeups_per_second, idle.wakeups_per_second);
    print_row("System calls per second, a line awaited", line_wait.calls_per_second,
              idle.calls_per_second);
    print_row("Wake-ups per second, a line awaited", line_wait.wakeups_per_second,
              idle.wakeups_per_second);
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << "bench_waits: " << failure.what() << "\n";
    return 1;
  }
}
