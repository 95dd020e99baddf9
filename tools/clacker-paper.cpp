// clacker-paper: a virtual printer for trying the typewriter without one. It opens a
// pseudo-terminal, tells its path (the value to give LPT1), and appends every byte that arrives
// on it to a paper file, unaltered.
//
//   clacker-paper [--path-file FILE] [--once] PAPER_FILE
//
// The path goes to standard output as its only line, after which standard output is closed, so
// that LPT1=$(clacker-paper paper.txt &) works; with --path-file it is also written to FILE, which
// appears complete (written aside, then renamed) once the printer is ready and is removed at exit.
// Runs until SIGTERM, SIGINT or SIGHUP; with --once it also ends when the first writer that opened
// the printer has closed it. Every byte received before the end is in the paper file. Exit status:
// 0 after a normal end, 1 when the printer or a file cannot be set up, 2 for a wrong command line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kExitSetupFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: clacker-paper [--path-file FILE] [--once] PAPER_FILE\n"
    "Opens a pseudo-terminal as a printer, prints its path (the value for LPT1) and appends\n"
    "every byte it receives to PAPER_FILE until SIGTERM, SIGINT or SIGHUP.\n"
    "  --path-file FILE  also write the path to FILE once ready; FILE is removed at exit\n"
    "  --once            end when the first writer closes the printer\n";

struct Options {
  std::string paper_file;
  std::optional<std::string> path_file;
  bool once = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool have_paper = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--once") {
      options.once = true;
    } else if (arg == "--path-file" && i + 1 < argc) {
      options.path_file = argv[++i];
    } else if (arg == "--") {
      if (i + 2 != argc || have_paper) return std::nullopt;
      options.paper_file = argv[++i];
      have_paper = true;
    } else if (!arg.empty() && arg.front() != '-' && !have_paper) {
      options.paper_file = std::string(arg);
      have_paper = true;
    } else {
      return std::nullopt;
    }
  }
  if (!have_paper) return std::nullopt;
  return options;
}

int fail(std::string_view what, int error_code) {
  std::fprintf(stderr, "clacker-paper: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               std::strerror(error_code));
  return kExitSetupFailed;
}

bool write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes the file aside and renames it, so that a reader never sees it half written.
bool publish_path(const std::string& path_file, const std::string& pty_path) {
  const std::string aside = path_file + ".part";
  const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string line = pty_path + "\n";
  const bool written = write_all(fd, line.data(), line.size());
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
      if (!write_all(paper, buffer, static_cast<std::size_t>(got))) return Drained::failed;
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
  // Holding the slave side open keeps the printer there while writers come and go.
  int keeper = -1;
  if (!options->once) {
    keeper = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper < 0) return fail(pty_path, errno);
  }

  if (options->path_file && !publish_path(*options->path_file, pty_path)) {
    return fail(*options->path_file, errno);
  }
  const std::string line = pty_path + "\n";
  write_all(STDOUT_FILENO, line.data(), line.size());
  const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_device >= 0) {
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
  }

  int status = 0;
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
      if (drained == Drained::writer_gone) break;
    }
    if (watched[1].revents != 0) {
      drain_into(master, paper);  // what has arrived is kept
      break;
    }
  }

  if (options->path_file) unlink(options->path_file->c_str());
  if (keeper >= 0) close(keeper);
  close(master);
  if (close(paper) != 0 && status == 0) status = fail(options->paper_file, errno);
  return status;
}
