// clacker-paper: a virtual printer for trying the typewriter without one. It opens a
// pseudo-terminal, tells its path (the value to give LPT1), and appends every byte that arrives
// on it to a paper file, unaltered.
//
//   clacker-paper [--path-file FILE] [--once] PAPER_FILE [-- COMMAND [ARGUMENT...]]
//
// With a command, the command runs with LPT1 set to the printer's path, on the same terminal, and
// clacker-paper ends when it does, with its exit status (128 + the signal when one ended it).
// Without one, the path goes to standard output as its only line, after which standard output is
// closed, so that LPT1=$(clacker-paper paper.txt &) works; it then runs until SIGTERM, SIGINT or
// SIGHUP, or with --once until the first writer that opened the printer has closed it. With
// --path-file the path is also written to FILE, which appears complete (written aside, then
// renamed) once the printer is ready and is removed at exit. Every byte received before the end
// is in the paper file. Exit status otherwise: 0 after a normal end, 1 when the printer or a file
// cannot be set up, 2 for a wrong command line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/write_all.hpp"

namespace {

using clacker::platform::write_all;

constexpr int kExitSetupFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: clacker-paper [--path-file FILE] [--once] PAPER_FILE [-- COMMAND [ARGUMENT...]]\n"
    "Opens a pseudo-terminal as a printer and appends every byte it receives to PAPER_FILE.\n"
    "With a command: runs it with LPT1 set to the printer and ends when it ends.\n"
    "Without: prints the printer's path (the value for LPT1) and runs until SIGTERM, SIGINT\n"
    "or SIGHUP.\n"
    "  --path-file FILE  also write the path to FILE once ready; FILE is removed at exit\n"
    "  --once            end when the first writer closes the printer\n";

struct Options {
  std::string paper_file;
  std::optional<std::string> path_file;
  bool once = false;
  std::vector<char*> command;  // empty, or the program and its arguments, ending in nullptr
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--once") {
      options.once = true;
    } else if (arg == "--path-file" && i + 1 < argc) {
      options.path_file = argv[++i];
    } else if (!arg.empty() && arg.front() != '-') {
      options.paper_file = std::string(arg);
      break;
    } else {
      return std::nullopt;
    }
  }
  if (i >= argc) return std::nullopt;
  ++i;
  if (i < argc) {
    if (std::string_view(argv[i]) != "--" || i + 1 >= argc) return std::nullopt;
    options.command.assign(argv + i + 1, argv + argc);
    options.command.push_back(nullptr);
  }
  return options;
}

// Starts the command with LPT1 naming the printer and the signal mask it would have had.
pid_t start_command(const Options& options, const std::string& pty_path, const sigset_t& blocked) {
  const pid_t child = fork();
  if (child != 0) return child;
  sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
  signal(SIGPIPE, SIG_DFL);
  setenv("LPT1", pty_path.c_str(), 1);
  execvp(options.command[0], options.command.data());
  std::fprintf(stderr, "clacker-paper: %s: %s\n", options.command[0], std::strerror(errno));
  _exit(127);
}

// The exit status that tells how the command ended.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return kExitSetupFailed;
}

int fail(std::string_view what, int error_code) {
  std::fprintf(stderr, "clacker-paper: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               std::strerror(error_code));
  return kExitSetupFailed;
}

// Writes the file aside and renames it, so that a reader never sees it half written.
bool publish_path(const std::string& path_file, const std::string& pty_path) {
  const std::string aside = path_file + ".part";
  const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string line = pty_path + "\n";
  const bool written = write_all(fd, line) == 0;
  if (close(fd) != 0 || !written || rename(aside.c_str(), path_file.c_str()) != 0) {
    unlink(aside.c_str());
    return false;
  }
  return true;
}

enum class Drained { open, writer_gone, failed };

// Moves whatever the pty holds to the paper file.
Drained drain_into(int master, int paper) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      if (write_all(paper, std::string_view(buffer, static_cast<std::size_t>(got))) != 0) {
        return Drained::failed;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return Drained::open;
    return Drained::writer_gone;  // EIO: the last writer has closed the slave side
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage.data(), stderr);
    return kExitUsage;
  }

  // Signals arrive as readable events beside the printer, never in the middle of a write.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  sigaddset(&ending, SIGCHLD);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return fail("signalfd", errno);

  const int paper =
      open(options->paper_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (paper < 0) return fail(options->paper_file, errno);

  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) return fail("posix_openpt", errno);
  if (grantpt(master) != 0 || unlockpt(master) != 0) return fail("unlockpt", errno);
  const char* slave_name = ptsname(master);
  if (slave_name == nullptr) return fail("ptsname", errno);
  const std::string pty_path = slave_name;

  // Raw from the start, so that nothing is altered even before the writer sets it up itself.
  struct termios settings {};
  if (tcgetattr(master, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(master, TCSANOW, &settings);
  }
  // Holding the slave side open keeps the printer there while writers come and go; a command's
  // run always holds it, since only the command's end ends it.
  int keeper = -1;
  if (!options->once || !options->command.empty()) {
    keeper = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper < 0) return fail(pty_path, errno);
  }

  if (options->path_file && !publish_path(*options->path_file, pty_path)) {
    return fail(*options->path_file, errno);
  }
  pid_t command = 0;
  if (!options->command.empty()) {
    command = start_command(*options, pty_path, ending);
    if (command < 0) return fail("fork", errno);
  } else {
    const std::string line = pty_path + "\n";
    // Whoever started the tool without a command reads the path here, or not at all.
    static_cast<void>(write_all(STDOUT_FILENO, line));
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device >= 0) {
      dup2(null_device, STDOUT_FILENO);
      close(null_device);
    }
  }

  int status = 0;
  bool ending_now = false;
  for (;;) {
    pollfd watched[2] = {{master, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      status = fail("poll", errno);
      break;
    }
    if (watched[0].revents != 0) {
      const Drained drained = drain_into(master, paper);
      if (drained == Drained::failed) {
        status = fail(options->paper_file, errno);
        break;
      }
      if (drained == Drained::writer_gone && command == 0) break;
    }
    if (watched[1].revents != 0) {
      signalfd_siginfo received{};
      while (read(signals, &received, sizeof received) == sizeof received) {
        if (received.ssi_signo != SIGCHLD) {
          if (command == 0) {
            ending_now = true;
          } else {
            kill(command, static_cast<int>(received.ssi_signo));  // it decides when to end
          }
        }
      }
      int wait_status = 0;
      if (command > 0 && waitpid(command, &wait_status, WNOHANG) == command) {
        status = status_of(wait_status);
        ending_now = true;
      }
      if (ending_now) {
        drain_into(master, paper);  // what has arrived is kept
        break;
      }
    }
  }

  if (options->path_file) unlink(options->path_file->c_str());
  if (keeper >= 0) close(keeper);
  close(master);
  if (close(paper) != 0 && status == 0) status = fail(options->paper_file, errno);
  return status;
}
