// clacker-paper: a virtual printer for trying the typewriter without one. It opens a
// pseudo-terminal, tells its path (the value to give LPT1), appends every byte that arrives on it
// to a paper file, unaltered, and draws the paper as a PDF beside it, as a 9-pin printer would
// print it, after every line.
//
//   clacker-paper [OPTION...] PAPER_FILE [-- COMMAND [ARGUMENT...]]
//   clacker-paper --text PAPER_FILE
//
// With a command, the command runs with LPT1 set to the printer's path, on the same terminal, and
// clacker-paper ends when it does, with its exit status (128 + the signal when one ended it); a
// stop of the command stops clacker-paper's job too, and going on continues it. Without one, the
// path goes to standard output as its only line, after which standard output is closed, so that
// LPT1=$(clacker-paper paper.txt &) works; it then runs until SIGTERM, SIGINT or SIGHUP, or with
// --once until the first writer that opened the printer has closed it. With --path-file the path
// is also written to FILE, which appears complete (written aside, then renamed) once the printer
// is ready and is removed at exit. Every byte received before the end is in the paper file, PDF
// or no PDF. Exit status otherwise: 0 after a normal end, 1 when the printer or a file cannot be
// set up, 2 for a wrong command line.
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paper/live_pdf.hpp"
#include "paper/page_model.hpp"
#include "platform/write_all.hpp"

namespace {

using clacker::platform::write_all;
namespace paper = clacker::paper;

constexpr int kExitSetupFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: clacker-paper [OPTION...] PAPER_FILE [-- COMMAND [ARGUMENT...]]\n"
    "       clacker-paper --text PAPER_FILE\n"
    "A virtual printer: opens a pseudo-terminal as a printer, appends every byte it receives\n"
    "to PAPER_FILE and draws the paper as a PDF beside it after every line.\n"
    "With a command: runs it with LPT1 set to the printer and ends when it ends.\n"
    "Without: prints the printer's path (the value for LPT1) and runs until SIGTERM, SIGINT\n"
    "or SIGHUP (its process id is on standard error).\n"
    "  --pdf PDF          the PDF's name (default: PAPER_FILE with the extension .pdf)\n"
    "  --no-pdf           no PDF, only the paper file\n"
    "  --paper letter|a4  the sheet: US letter (default) or A4\n"
    "  --look plain|continuous|greenbar\n"
    "                     plain paper, or continuous form with its tractor holes and\n"
    "                     perforation (default), or with green bars as well\n"
    "  --path-file FILE   also write the path to FILE once ready; FILE is removed at exit\n"
    "  --once             end when the first writer closes the printer\n"
    "  --text PAPER_FILE  show the paper file as text in UTF-8, as printed, and exit\n"
    "  --help, --version  show this or the version, and exit\n"
    "See clacker-paper(1).\n";

struct Options {
  std::string paper_file;
  std::optional<std::string> path_file;
  bool once = false;
  bool text = false;
  bool pdf = true;
  std::string pdf_file;
  paper::PdfOptions pdf_options;
  std::vector<char*> command;  // empty, or the program and its arguments, ending in nullptr
};

// The paper file's name with the extension .pdf in place of its own.
std::string pdf_beside(const std::string& paper_file) {
  const std::size_t name = paper_file.rfind('/') + 1;  // npos + 1 is 0
  const std::size_t dot = paper_file.rfind('.');
  std::string stem = paper_file;
  if (dot != std::string::npos && dot > name) stem.resize(dot);
  // A paper file that is itself called .pdf keeps its name and gets a second extension.
  if (stem + ".pdf" == paper_file) return paper_file + ".pdf";
  return stem + ".pdf";
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--once") {
      options.once = true;
    } else if (arg == "--no-pdf") {
      options.pdf = false;
    } else if (arg == "--path-file" && has_value) {
      options.path_file = argv[++i];
    } else if (arg == "--pdf" && has_value) {
      options.pdf_file = argv[++i];
    } else if (arg == "--text" && has_value) {
      options.text = true;
    } else if (arg == "--paper" && has_value) {
      const std::string_view size = argv[++i];
      if (size == "a4") {
        options.pdf_options.paper = paper::PaperSize::a4;
      } else if (size == "letter") {
        options.pdf_options.paper = paper::PaperSize::letter;
      } else {
        return std::nullopt;
      }
    } else if (arg == "--look" && has_value) {
      const std::string_view look = argv[++i];
      if (look == "plain") {
        options.pdf_options.look = paper::Look::plain;
      } else if (look == "continuous") {
        options.pdf_options.look = paper::Look::continuous;
      } else if (look == "greenbar") {
        options.pdf_options.look = paper::Look::greenbar;
      } else {
        return std::nullopt;
      }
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
    if (options.text || std::string_view(argv[i]) != "--" || i + 1 >= argc) return std::nullopt;
    options.command.assign(argv + i + 1, argv + argc);
    options.command.push_back(nullptr);
  }
  if (options.pdf_file.empty()) options.pdf_file = pdf_beside(options.paper_file);
  if (options.pdf && options.pdf_file == options.paper_file) return std::nullopt;
  const std::size_t slash = options.paper_file.rfind('/');
  options.pdf_options.title =
      slash == std::string::npos ? options.paper_file : options.paper_file.substr(slash + 1);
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

// The whole of a file, or nullopt with errno set. A file that is not there is empty.
std::optional<std::string> read_whole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      close(fd);
      errno = error;
      return std::nullopt;
    }
  }
  close(fd);
  return content;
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

struct Drained {
  enum class Kind { open, writer_gone, failed };
  Kind kind = Kind::open;
  int error = 0;
};

// Moves whatever the pty holds to the paper file first, and then to the PDF's drawing.
Drained drain_into(int master, int paper, paper::LivePdf* pdf) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(got));
      if (const int error = write_all(paper, bytes); error != 0) {
        return {Drained::Kind::failed, error};
      }
      if (pdf != nullptr) pdf->add(bytes);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return {};
    return {Drained::Kind::writer_gone, 0};  // EIO: the last writer has closed the slave side
  }
}

// The command has stopped: the job it belongs to stops with it, as a shell expects of a job,
// and when the job goes on, so does the command. A job whose shell is gone cannot be continued:
// then the command goes on at once, as a stop from the terminal would not have reached it.
void stop_with(pid_t command) {
  if (getppid() != 1) kill(0, SIGSTOP);
  kill(command, SIGCONT);
}

int show_text(const Options& options) {
  const std::optional<std::string> stream = read_whole(options.paper_file);
  if (!stream) return fail(options.paper_file, errno);
  paper::PagePrinter printer;
  printer.feed(*stream);
  const std::string text = paper::paper_text(printer.pages());
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) return fail("output", error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage.data(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitSetupFailed;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("clacker-paper " CLACKER_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kExitSetupFailed;
  }
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage.data(), stderr);
    return kExitUsage;
  }
  if (options->text) return show_text(*options);

  // Signals arrive as readable events beside the printer, never in the middle of a write.
  sigset_t handled;
  sigemptyset(&handled);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGTSTP, SIGCONT}) {
    sigaddset(&handled, sig);
  }
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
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

  // The PDF shows the whole paper file: what earlier runs printed comes first.
  std::optional<std::string> printed;
  if (options->pdf) {
    printed = read_whole(options->paper_file);
    if (!printed) return fail(options->paper_file, errno);
  }

  if (options->path_file && !publish_path(*options->path_file, pty_path)) {
    return fail(*options->path_file, errno);
  }
  pid_t command = 0;
  if (!options->command.empty()) {
    command = start_command(*options, pty_path, handled);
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
    std::fprintf(stderr, "clacker-paper: printing to %s%s%s; stop it with: kill %d\n",
                 options->paper_file.c_str(), options->pdf ? " and " : "",
                 options->pdf ? options->pdf_file.c_str() : "", static_cast<int>(getpid()));
  }

  // Drawing starts only now, so that the command was forked from a process of one thread.
  std::unique_ptr<paper::LivePdf> pdf;
  if (printed) {
    pdf = std::make_unique<paper::LivePdf>(options->pdf_file, options->pdf_options, *printed,
                                           !options->command.empty());
    printed.reset();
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
      const Drained drained = drain_into(master, paper, pdf.get());
      if (drained.kind == Drained::Kind::failed) {
        status = fail(options->paper_file, drained.error);
        break;
      }
      if (drained.kind == Drained::Kind::writer_gone && command == 0) break;
    }
    if (watched[1].revents != 0) {
      signalfd_siginfo received{};
      while (read(signals, &received, sizeof received) == sizeof received) {
        const int sig = static_cast<int>(received.ssi_signo);
        if (sig == SIGCHLD || sig == SIGCONT) continue;
        if (command == 0) {
          if (sig == SIGTSTP) {
            kill(getpid(), SIGSTOP);  // as the default would, with the paper file safe
          } else {
            ending_now = true;
          }
        } else {
          kill(command, sig);  // it decides when to end, and stops when it has put things back
        }
      }
      int wait_status = 0;
      if (command > 0 && waitpid(command, &wait_status, WNOHANG | WUNTRACED) == command) {
        if (WIFSTOPPED(wait_status)) {
          drain_into(master, paper, pdf.get());  // what it printed before the stop is kept
          stop_with(command);
        } else {
          status = status_of(wait_status);
          ending_now = true;
        }
      }
      if (ending_now) {
        const Drained drained = drain_into(master, paper, pdf.get());  // what has arrived is kept
        if (drained.kind == Drained::Kind::failed && status == 0) {
          status = fail(options->paper_file, drained.error);
        }
        break;
      }
    }
  }

  if (options->path_file) unlink(options->path_file->c_str());
  if (keeper >= 0) close(keeper);
  close(master);
  if (close(paper) != 0 && status == 0) status = fail(options->paper_file, errno);
  if (pdf) pdf->finish();  // after the paper file is safe
  return status;
}
