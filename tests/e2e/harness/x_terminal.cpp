#include "harness/x_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "harness/files.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A server or a window that is not up in this time is not coming.
constexpr auto kStartPatience = 10s;

// Standard output and error go nowhere; every other descriptor not marked close-on-exec goes
// with the child.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A process group of its own, so that the end takes the terminal's children with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends the process group, politely first; waits for its leader.
void stop_group(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int tries = 0; tries < 100; ++tries) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      kill(-pid, SIGKILL);  // any child left behind
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string environment_value(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : otherwise;
}

}  // namespace

bool program_installed(const std::string& name) {
  return std::system(("command -v " + shell_quoted(name) + " >/dev/null 2>&1").c_str()) == 0;
}

XServer::XServer() {
  if (!program_installed("Xvfb")) {
    problem_ = "Xvfb is not installed";
    return;
  }
  int ready[2] = {-1, -1};
  if (pipe2(ready, O_CLOEXEC) != 0 || fcntl(ready[1], F_SETFD, 0) != 0) {
    problem_ = "no pipe for Xvfb";
    return;
  }
  // -displayfd: the server picks a free display and writes its number once it takes clients.
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                "-nolisten", "tcp"},
               {"PATH=" + environment_value("PATH", "/usr/bin:/bin")});
  close(ready[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
  while (pid_ > 0 && number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{ready[0], POLLIN, 0};
    const int got_ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (got_ready < 0 && errno == EINTR) continue;
    if (got_ready <= 0) break;
    char buffer[16];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    problem_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer() {
  stop_group(pid_);
}

XTerminal::XTerminal(const XServer& server, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment)
    : display_(server.display()) {
  if (!program_installed(argv.at(0))) {
    problem_ = argv[0] + " is not installed";
    return;
  }
  if (!program_installed("xdotool")) {
    problem_ = "xdotool is not installed";
    return;
  }
  std::vector<std::string> env = {"DISPLAY=" + display_,
                                  "PATH=" + environment_value("PATH", "/usr/bin:/bin"),
                                  "HOME=" + environment_value("HOME", "/")};
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  pid_ = spawn(argv, env);
  if (pid_ <= 0) {
    problem_ = argv[0] + " could not be started";
    return;
  }
  // --sync waits for the window to be mapped; a terminal that died never gets one.
  window_ = xdotool("search --sync --pid " + std::to_string(pid_));
  window_ = window_.substr(0, window_.find('\n'));
  if (window_.empty()) {
    problem_ = argv[0] + " opened no window";
    return;
  }
  // Without a window manager the focus follows only what is asked, and the key events go to
  // the window under the pointer within it.
  xdotool("windowfocus --sync " + window_);
  xdotool("mousemove --window " + window_ + " 10 10");
}

XTerminal::~XTerminal() {
  stop_group(pid_);
}

bool XTerminal::keys(const std::vector<std::string>& names) const {
  std::string arguments = "key";
  for (const std::string& name : names) arguments += " " + shell_quoted(name);
  return std::system(
             ("DISPLAY=" + display_ + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1")
                 .c_str()) == 0;
}

bool XTerminal::paste(const std::string& text, const std::string& key) const {
  if (!program_installed("xclip")) return false;
  const std::string display = "DISPLAY=" + display_ + " ";
  // xclip stays to serve the selection; its output closed, so that the shell does not wait.
  if (std::system(("printf %s " + shell_quoted(text) + " | " + display +
                   "timeout 20 xclip -selection primary >/dev/null 2>&1 &")
                      .c_str()) != 0) {
    return false;
  }
  // Until xclip owns the selection, the middle button would paste nothing.
  const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
  while (command_output(display + "timeout 5 xclip -selection primary -o 2>/dev/null") != text) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  if (!key.empty()) return keys({key});
  return std::system((display + "timeout 10 xdotool click 2 >/dev/null 2>&1").c_str()) == 0;
}

std::string XTerminal::xdotool(const std::string& arguments) const {
  return command_output("DISPLAY=" + display_ + " timeout 10 xdotool " + arguments +
                        " 2>/dev/null");
}

}  // namespace e2e
