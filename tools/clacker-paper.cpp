// clacker-paper: a virtual printer for trying the typewriter without one. It opens a
// pseudo-terminal, tells its path (the value to give LPT1), appends every byte that arrives on it
// to a paper file, unaltered, and draws the paper as a PDF beside it, as a 9-pin printer would
// print it, after every line.
//
//   clacker-paper [OPTION...] PAPER_FILE -- COMMAND [ARGUMENT...]   run_command()
//   clacker-paper [OPTION...] PAPER_FILE                            run_in_background()
//   clacker-paper --text PAPER_FILE                                 show_text()
//
// With a command, the command runs with LPT1 set to the printer's path, on the same terminal, and
// clacker-paper ends when it does, with its exit status (128 + the signal when one ended it); a
// stop of the command stops clacker-paper's job too, and going on continues it. Without one, the
// path goes to standard output as its only line, after which standard output is closed, so that
// LPT1=$(clacker-paper paper.txt &) works; it then runs until SIGTERM, SIGINT or SIGHUP, or with
// --once until the first writer that opened the printer has closed it. The path names a link
// that is removed at the end. With --path-file the path is also written to FILE, a new file that
// appears complete once the printer is ready and is removed at exit (see paper/feed/own_files.hpp).
//
// Every byte received is in the paper file, PDF or no PDF; a disk without room for the paper's
// reserve is refused at start, and when the disk fills, the printer stops taking bytes and tells
// the typewriter that its paper is out (see paper/feed/paper_file.hpp). While a command runs, or
// while standard error is a terminal that a typewriter may be drawing on, nothing is written
// there: what went wrong is told after the end. With --print DEST every page also goes to a
// destination of the printing system as its own job the moment it is complete; the destination
// is checked before anything is set up, and the end tells what did not print. Exit status
// otherwise: 0 after a normal end, 1 when the printer, a file or the destination cannot be set
// up or written or a page did not print, 2 for a wrong command line.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "paper/feed/options.hpp"
#include "paper/feed/own_files.hpp"
#include "paper/feed/paper_file.hpp"
#include "paper/feed/paper_lock.hpp"
#include "paper/feed/paper_runs.hpp"
#include "paper/feed/printer_pty.hpp"
#include "paper/model/page_model.hpp"
#include "paper/pdf/leftovers.hpp"
#include "paper/pdf/live_pdf.hpp"
#include "paper/pdf/paper_so_far.hpp"
#include "paper/pdf/system_paper.hpp"
#include "paper/print/cups_destination.hpp"
#include "paper/print/live_printing.hpp"
#include "platform/io/shown_value.hpp"
#include "platform/io/write_all.hpp"

namespace {

using clacker::platform::shown_whole;
using clacker::platform::write_all;
namespace paper = clacker::paper;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: clacker-paper [OPTION...] PAPER_FILE [-- COMMAND [ARGUMENT...]]\n"
    "       clacker-paper --text PAPER_FILE\n"
    "A virtual printer: a pseudo-terminal whose bytes are appended to PAPER_FILE\n"
    "and drawn as a PDF beside it after every line.\n"
    "With a command: runs it with LPT1 set to the printer and ends when it ends.\n"
    "Without: prints the printer's path (the value for LPT1) and runs until\n"
    "SIGTERM, SIGINT or SIGHUP (its process id is on standard error).\n"
    "\n"
    "  --pdf PDF          the PDF's name (default: PAPER_FILE with extension .pdf)\n"
    "  --no-pdf           no PDF, only the paper file\n"
    "  --paper NAME       the sheet: a4, letter or any size libpaper or DEST knows\n"
    "                     (default: DEST's default paper, else the system's)\n"
    "  --look plain|continuous|greenbar\n"
    "                     the PDF's look: plain paper, or continuous form with its\n"
    "                     tractor holes and perforation (default), or with green bars\n"
    "  --path-file FILE   also write the path to FILE, made new, once ready; removed\n"
    "                     at the end\n"
    "  --once             end when the first writer closes the printer\n"
    "  --print DEST       also print each page on DEST once it is complete: a\n"
    "                     printer as lpstat -e lists it, default, or ipp://...\n"
    "  --print-last yes|no\n"
    "                     with --print: the unfinished last page too (yes)\n"
    "  --print-look plain|continuous|greenbar\n"
    "                     with --print: the printed sheets' look (plain)\n"
    "  --text PAPER_FILE  show the paper file as text in UTF-8, as printed, and exit\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "See clacker-paper(1).\n";

// Ending signals arrive as readable events beside the printer, never in the middle of a write,
// so that every ending the program can see gives back its files.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kJobSignals[] = {SIGCHLD, SIGTSTP, SIGCONT};

// Writes text to standard error line by line, each line's control characters made visible: the
// paths, destinations and values that the lines repeat are the user's, and none may act on the
// terminal.
void tell_text(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    shown += shown_whole(text.substr(0, end)) + "\n";
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  std::fputs(shown.c_str(), stderr);
}

// One line of clacker-paper's own on standard error.
void tell(std::string_view line) {
  tell_text("clacker-paper: " + std::string(line));
}

// Lines for standard error: at once, or kept for the end when a screen may be in use there.
class Messages {
 public:
  explicit Messages(bool keep_for_the_end) : keep_(keep_for_the_end) {}
  void say(const std::string& line) {
    if (line.empty()) return;
    if (keep_) {
      kept_.push_back(line);
    } else {
      tell(line);
    }
  }
  void say_kept() {
    for (const std::string& line : kept_) tell(line);
    kept_.clear();
  }

 private:
  bool keep_;
  std::vector<std::string> kept_;
};

std::string system_failure(std::string_view what, int error_code) {
  return std::string(what) + ": " + std::strerror(error_code);
}

int fail(std::string_view what, int error_code) {
  tell(system_failure(what, error_code));
  return kExitFailed;
}

int refuse_usage(const paper::UsageRefusal& refusal) {
  tell(refusal.message);
  std::fputs("Try 'clacker-paper --help' for more information.\n", stderr);
  return kExitUsage;
}

// Standard output that cannot take the text (a full disk, /dev/full) is a failure, told.
int write_out(std::string_view text) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
    return fail("standard output", error);
  }
  return 0;
}

int show_help() {
  return write_out(kUsage);
}

int show_version() {
  return write_out("clacker-paper " CLACKER_VERSION
                   "\n"
                   "Copyright (c) 2026 The Clacker developers\n"
                   "License MIT: the LICENSE file, or /usr/share/doc/clacker-paper/copyright\n");
}

// The paper as text, page by page as it is read, so that a paper of any length takes the same
// memory. Only a regular file is read: a device or a FIFO may never end.
int show_text(const std::string& paper_file) {
  const int fd = open(paper_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    return fail(shown_whole(paper_file), error);
  }
  struct stat found {};
  if (fstat(fd, &found) != 0) {
    const int error = errno;
    close(fd);
    return fail(shown_whole(paper_file), error);
  }
  if (S_ISDIR(found.st_mode)) {
    close(fd);
    return fail(shown_whole(paper_file), EISDIR);
  }
  if (!S_ISREG(found.st_mode)) {
    close(fd);
    std::fprintf(stderr, "clacker-paper: %s: not a regular file\n",
                 shown_whole(paper_file).c_str());
    return kExitFailed;
  }
  paper::PaperSoFar paper_so_far(fd, static_cast<std::uint64_t>(found.st_size));
  paper::PagePrinter printer(
      paper::read_runs(paper_file, paper_so_far.size()).value_or(std::vector<paper::RunStart>{}));
  paper::PaperText text;
  int error = 0;
  std::string held;  // written a block at a time
  const auto out = [&error, &held](std::string_view piece) {
    held += piece;
    if (held.size() >= paper::PaperSoFar::kPieceBytes && error == 0) {
      error = write_all(STDOUT_FILENO, held);
      held.clear();
    }
  };
  std::string piece;
  try {
    for (paper_so_far.next(piece); !piece.empty() && error == 0; paper_so_far.next(piece)) {
      for (std::string_view rest = piece; !rest.empty();) {
        rest.remove_prefix(printer.feed_to_page_end(rest));
        for (const paper::Page& page : printer.take_finished()) text.add(page, out);
      }
    }
  } catch (const std::system_error& failure) {
    return fail(shown_whole(paper_file), failure.code().value());
  }
  for (const paper::Page& page : printer.pages()) text.add(page, out);
  if (error == 0) error = write_all(STDOUT_FILENO, held);
  if (error != 0) return fail("standard output", error);
  return 0;
}

// Everything a run holds, opened in this order and given back in reverse.
struct Run {
  explicit Run(const paper::Options& given) : options(given) {}
  ~Run() {
    if (signals >= 0) close(signals);
  }
  const paper::Options& options;
  sigset_t handled{};
  int signals = -1;
  std::unique_ptr<paper::PaperLock> lock;  // held until the paper file is closed
  std::unique_ptr<paper::PaperFile> paper;
  // Where each run's bytes begin, this run's own last, while the index beside a regular paper
  // file records them.
  std::optional<std::vector<paper::RunStart>> runs;
  std::string runs_failure;  // why the index could not be written
  std::unique_ptr<paper::PrinterPty> pty;
  std::unique_ptr<paper::PathFile> path_file;
  std::unique_ptr<paper::LivePdf> pdf;
  paper::PdfOptions pdf_options;                        // with the paper chosen at start
  std::unique_ptr<paper::CupsDestination> destination;  // until the printing takes it
  paper::PrintingOptions printing_options;
  std::unique_ptr<paper::LivePrinting> printing;
  // What the loop reads the printer into, had (and touched) at start, so that memory that runs
  // short later (in the drawing, which may take all there is) finds it in place: the loop
  // itself allocates nothing, and its frames fit in the stack that the process starts with.
  static constexpr std::size_t kReadBytes = 65536;
  std::unique_ptr<char[]> read_buffer{new char[kReadBytes]()};
  bool drawing_unstarted = false;  // memory ran out before the drawing could start
  std::optional<Messages> messages;
  bool ending_signal = false;  // one came: the end waits for no drawing
};

// Writes the index of the runs beside the paper file; what goes wrong is told at the end.
void record_runs(Run& run) {
  if (const int error = paper::write_runs(run.options.paper_file, *run.runs); error != 0) {
    run.runs_failure = system_failure(paper::runs_path(run.options.paper_file), error) +
                       ": where this run began is not recorded";
  }
}

bool ending(int sig) {
  return std::find(std::begin(kEndingSignals), std::end(kEndingSignals), sig) !=
         std::end(kEndingSignals);
}

// Reads the signals that have come, one by one, without allocating.
template <typename Each>
void each_signal(int signals, Each&& each) {
  signalfd_siginfo one{};
  while (read(signals, &one, sizeof one) == sizeof one) each(static_cast<int>(one.ssi_signo));
}

// Takes over the signals and opens the paper file and the printer. Returns the exit status of a
// failure, or nullopt.
// The destination, asked first so that one that cannot print costs nothing, and the one paper
// of the whole run, the PDF's pages and the printed ones alike.
std::optional<int> choose_paper(Run& run) {
  const paper::Options& options = run.options;
  if (options.print_destination) {
    std::string refusal;
    run.destination = paper::CupsDestination::open(*options.print_destination, refusal);
    if (!run.destination) {
      tell_text(refusal + "\n");
      return kExitFailed;
    }
  }
  run.pdf_options = options.pdf_options;
  if (run.destination) {
    std::string refusal;
    const std::optional<paper::Media> media =
        run.destination->choose_media(options.paper_name, refusal);
    if (!media) {
      tell_text(refusal + "\n");
      return kExitFailed;
    }
    run.pdf_options.media = *media;
  } else if (options.paper_name) {
    const std::optional<paper::Media> media = paper::libpaper_media(*options.paper_name);
    if (!media) {
      return refuse_usage({"invalid --paper value '" + *options.paper_name +
                           "': use a paper size that libpaper knows (paperconf -a lists them)"});
    }
    run.pdf_options.media = *media;
  } else {
    run.pdf_options.media = paper::system_media();
  }
  return std::nullopt;
}

// The signals that end the run or go to its command, read through a signalfd.
std::optional<int> read_signals(Run& run) {
  sigemptyset(&run.handled);
  for (const int sig : kEndingSignals) sigaddset(&run.handled, sig);
  for (const int sig : kJobSignals) sigaddset(&run.handled, sig);
  sigprocmask(SIG_BLOCK, &run.handled, nullptr);
  signal(SIGPIPE, SIG_IGN);
  run.signals = signalfd(-1, &run.handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (run.signals < 0) return fail("signalfd", errno);
  return std::nullopt;
}

// The paper file, held by its lock, and the index of where each run begins beside it.
std::optional<int> open_paper(Run& run) {
  const paper::Options& options = run.options;
  std::string in_use;
  run.lock = paper::PaperLock::take(options.paper_file, in_use);
  if (!run.lock) {
    tell(in_use);
    return kExitFailed;
  }
  std::string refusal;
  run.paper = paper::PaperFile::open(options.paper_file, refusal);
  if (!run.paper) {
    run.lock->give_back_if_unused();
    tell(refusal);
    return kExitFailed;
  }
  // This run begins as the printer does at power-on, where the paper file ends now.
  struct stat paper_kind {};
  if (stat(options.paper_file.c_str(), &paper_kind) == 0 && S_ISREG(paper_kind.st_mode)) {
    run.runs = paper::read_runs(options.paper_file, run.paper->size());
    if (run.runs) {
      paper::add_run(*run.runs, {run.paper->size(), false});
      record_runs(run);
    } else {
      run.runs_failure = paper::runs_path(options.paper_file) +
                         ": not an index of clacker-paper's, so it is left as it is: where this "
                         "run began is not recorded";
    }
  }
  return std::nullopt;
}

std::optional<int> set_up(Run& run) {
  const paper::Options& options = run.options;
  // Nothing that this run did not make is written over or removed: such a name is refused first.
  std::optional<std::string> taken_name;
  if (options.path_file) taken_name = paper::path_file_refusal(*options.path_file);
  if (!taken_name && options.pdf) taken_name = paper::pdf_path_refusal(options.pdf_file);
  if (taken_name) {
    tell(*taken_name);
    return kExitFailed;
  }
  if (const std::optional<int> refused = choose_paper(run)) return refused;
  if (const std::optional<int> failed = read_signals(run)) return failed;
  if (const std::optional<int> refused = open_paper(run)) return refused;

  // A command's run always holds the printer open, since only the command's end ends it.
  const bool keep_open = !options.once || options.mode == paper::Mode::run_command;
  std::string failure;
  run.pty = paper::PrinterPty::open(keep_open, failure);
  if (!run.pty) {
    tell(failure);
    return kExitFailed;
  }

  if (options.pdf) paper::remove_leftovers_beside(options.pdf_file);
  if (options.path_file) {
    run.path_file = std::make_unique<paper::PathFile>(*options.path_file);
    if (const int error = run.path_file->publish(run.pty->path() + "\n"); error != 0) {
      return fail(shown_whole(*options.path_file), error);
    }
  }
  return std::nullopt;
}

// What earlier runs printed, for a drawing thread to read back itself: the PDF shows the whole
// paper file, and page printing starts from it to know which pages are this run's.
paper::PaperSoFar paper_so_far(const paper::PaperFile& paper) {
  if (paper.size_at_open() == 0) return {};
  return {paper.reader(), paper.size_at_open()};  // a descriptor missing is told by the drawing
}

// Drawing and page printing start only once any command is forked, from a process of one thread.
void start_drawing(Run& run, bool report_at_end) {
  try {
    const std::vector<paper::RunStart> no_runs;
    if (run.destination) {
      // Said in messages only: a name from the command line, its control characters made
      // visible.
      run.printing_options.destination_name = shown_whole(run.destination->name());
      run.printing_options.print_last = run.options.print_last;
      run.printing_options.pdf = run.pdf_options;
      run.printing_options.pdf.look = run.options.print_look.value_or(paper::Look::plain);
      run.printing = std::make_unique<paper::LivePrinting>(
          std::move(run.destination), run.printing_options, paper_so_far(*run.paper),
          run.runs.value_or(no_runs));
    }
    if (run.options.pdf) {
      run.pdf = std::make_unique<paper::LivePdf>(run.options.pdf_file, run.pdf_options,
                                                 paper_so_far(*run.paper), report_at_end,
                                                 run.runs.value_or(no_runs));
    }
  } catch (const std::bad_alloc&) {
    run.drawing_unstarted = true;  // told at the end; the bytes go on to the paper file
  }
}

enum class Taken { open, writer_gone };

// Moves what the printer holds to the paper file first, and then to the PDF's drawing: as far
// as the paper has room, or, at the end, all of it.
Taken take_bytes(Run& run, bool all) {
  char* const buffer = run.read_buffer.get();
  // A writer that never pauses still lets the loop see its signals, and the end come: the end
  // takes what the printer holds, and a few times over what a pseudo-terminal can hold.
  constexpr int kReadsAtMost = 16;
  for (int reads = 0; reads < kReadsAtMost; ++reads) {
    // Told before the printer is left unread, so that the typewriter's next line knows.
    run.pty->tell_paper(run.paper->state());
    const std::uint64_t room = all ? Run::kReadBytes : run.paper->room();
    if (room == 0) return Taken::open;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(room, Run::kReadBytes));
    const ssize_t got = read(run.pty->master(), buffer, wanted);
    if (got > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(got));
      run.paper->append(bytes);
      if (run.pdf) run.pdf->add(bytes);
      if (run.printing) run.printing->add(bytes);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return Taken::open;
    return Taken::writer_gone;  // EIO: the last writer has closed the other side
  }
  return Taken::open;
}

// What a wake-up by a signal means to the mode: go on, or end with this status.
using SignalHandling = std::function<std::optional<int>(Run&)>;

// Feeds the paper until the mode's signal handling ends the run, or (with end_when_writer_gone)
// the first writer has gone. While the disk is full the printer is not read, and the reserve is
// tried again every second.
int feed_paper(Run& run, bool end_when_writer_gone, const SignalHandling& on_signals) {
  constexpr int kRetryRoom_ms = 1000;
  for (;;) {
    run.pty->tell_paper(run.paper->state());
    const bool room = run.paper->room() > 0;
    pollfd watched[2] = {{run.pty->master(), static_cast<short>(room ? POLLIN : 0), 0},
                         {run.signals, POLLIN, 0}};
    if (poll(watched, 2, room ? -1 : kRetryRoom_ms) < 0) {
      if (errno == EINTR) continue;
      run.messages->say(system_failure("poll", errno));
      return kExitFailed;
    }
    if (watched[0].revents != 0) {
      const bool hung_up = (watched[0].revents & POLLIN) == 0;
      const Taken taken = hung_up ? Taken::writer_gone : take_bytes(run, false);
      if (taken == Taken::writer_gone && end_when_writer_gone) return 0;
    }
    if (watched[1].revents != 0) {
      if (const std::optional<int> status = on_signals(run)) return *status;
    }
  }
}

// Waits for the PDF's last version and the printing's end. After an ending signal (before the
// end or while it waits) they go on for a moment, so that the last lines are drawn as ever, and
// then give up what is left: the PDF, whole, shows what was drawn, and the report says where
// each page stands. So the end never takes long after a signal, however long the paper.
void end_drawing(Run& run) {
  constexpr auto kGrace = std::chrono::milliseconds(500);
  const auto give_up = [&run] {
    if (run.pdf) run.pdf->give_up();
    if (run.printing) run.printing->give_up();
  };
  bool timed = run.ending_signal;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kGrace;
  if (run.pdf) run.pdf->end();
  if (run.printing) run.printing->end();
  pollfd watched[3] = {{run.signals, POLLIN, 0},
                       {run.pdf ? run.pdf->ended() : -1, POLLIN, 0},
                       {run.printing ? run.printing->ended() : -1, POLLIN, 0}};
  // A drawing without its descriptor is waited for by the join.
  while (watched[1].fd >= 0 || watched[2].fd >= 0) {
    int timeout_ms = -1;
    if (timed) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const int ready = poll(watched, 3, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      give_up();
      timed = false;
      continue;
    }
    for (pollfd& drawing : std::span(watched).subspan(1)) {
      if (drawing.revents != 0) drawing.fd = -1;
    }
    if (watched[0].revents != 0) {
      each_signal(run.signals, [&](int sig) {
        if (ending(sig) && !timed) {
          timed = true;
          deadline = std::chrono::steady_clock::now() + kGrace;
        }
        if (sig == SIGTSTP) kill(getpid(), SIGSTOP);
      });
    }
  }
}

// The end of every mode: what has arrived is kept, the files are given back, the drawing ends
// (giving back its memory before anything is said), and what went wrong is told. Returns the
// status to end with.
int finish(Run& run, int status) {
  take_bytes(run, true);
  if (run.path_file) run.path_file->remove();
  run.pty.reset();
  const paper::PaperFile& paper = *run.paper;
  const bool paper_whole = paper.missing_bytes() == 0;
  const int close_error = run.paper->close();
  end_drawing(run);
  const std::string pdf_line = run.pdf ? run.pdf->finish() : std::string();
  try {
    if (close_error != 0) {
      run.messages->say(system_failure(run.options.paper_file, close_error));
      if (status == 0) status = kExitFailed;
    }
    run.messages->say(paper::paper_file_report(paper, shown_whole(run.options.paper_file)));
    if (!paper_whole && status == 0) status = kExitFailed;
    run.messages->say_kept();
    if (!pdf_line.empty()) tell(pdf_line);
    if (run.drawing_unstarted) tell("out of memory: the drawing did not start");
    if (run.pdf && run.pdf->behind() && paper_whole && !paper.full()) {
      tell(paper::paper_whole_note(paper, run.options.paper_file));
    }
    if (run.printing) {
      const paper::PrintingReport report = run.printing->finish();
      const std::string text = paper::report_text(report, run.printing_options,
                                                  run.options.pdf ? run.options.pdf_file : "");
      tell_text(text);
      if ((!report.unprinted.empty() || !report.stopped.empty()) && status == 0) {
        status = kExitFailed;
      }
      // The sheet this run ended on is out of the printer: the next run begins on a fresh one,
      // so that no line is printed twice.
      if (report.last_sheet_out && run.runs) {
        paper::add_run(*run.runs, {paper.size(), true});
        record_runs(run);
      }
    }
    if (!run.runs_failure.empty()) {
      tell(run.runs_failure);
    }
  } catch (const std::bad_alloc&) {
    std::fputs("clacker-paper: out of memory: the end is not told whole\n", stderr);
    if (status == 0) status = kExitFailed;
  }
  return status;
}

// Starts the command with LPT1 naming the printer and the signal mask it would have had.
pid_t start_command(const Run& run) {
  std::vector<char*> argv;
  for (const std::string& argument : run.options.command) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  sigprocmask(SIG_UNBLOCK, &run.handled, nullptr);
  signal(SIGPIPE, SIG_DFL);
  setenv("LPT1", run.pty->path().c_str(), 1);
  execvp(argv[0], argv.data());
  const int error_code = errno;
  tell(std::string(argv[0]) + ": " + std::strerror(error_code));
  // As a shell says it: 127 for a command not found, 126 for one found that cannot run.
  _exit(error_code == ENOENT ? 127 : 126);
}

// The exit status that tells how the command ended.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return kExitFailed;
}

// The command has stopped: the job it belongs to stops with it, as a shell expects of a job,
// and when the job goes on, so does the command. A job whose shell is gone cannot be continued:
// then the command goes on at once, as a stop from the terminal would not have reached it.
void stop_with(pid_t command) {
  if (getppid() != 1) kill(0, SIGSTOP);
  kill(command, SIGCONT);
}

// Runs the command with LPT1 set to the printer, and ends with it.
int run_command(const paper::Options& options) {
  Run run(options);
  if (const std::optional<int> failed = set_up(run)) return *failed;
  // The command's screen is on this terminal: nothing is said until it has ended.
  run.messages.emplace(true);
  const pid_t command = start_command(run);
  if (command < 0) return fail("fork", errno);
  start_drawing(run, true);

  const int status = feed_paper(run, false, [command](Run& woken) -> std::optional<int> {
    each_signal(woken.signals, [&woken, command](int sig) {
      // The command decides when to end, and stops when it has put things back.
      if (sig != SIGCHLD && sig != SIGCONT) kill(command, sig);
      woken.ending_signal = woken.ending_signal || ending(sig);
    });
    int wait_status = 0;
    if (waitpid(command, &wait_status, WNOHANG | WUNTRACED) != command) return std::nullopt;
    if (!WIFSTOPPED(wait_status)) return status_of(wait_status);
    take_bytes(woken, false);  // what it printed before the stop is kept
    stop_with(command);
    return std::nullopt;
  });
  return finish(run, status);
}

// Tells the printer's path and prints until an ending signal, or with --once until the first
// writer has gone.
int run_in_background(const paper::Options& options) {
  Run run(options);
  if (const std::optional<int> failed = set_up(run)) return *failed;
  // A typewriter started from the same terminal draws on it: nothing is said there until the
  // end. Said into a log, it is said at once.
  run.messages.emplace(isatty(STDERR_FILENO) == 1);

  // Whoever started the tool reads the path here, or not at all; the way to stop it is out
  // before standard output closes, so that LPT1=$(...) returns with it said.
  static_cast<void>(write_all(STDOUT_FILENO, run.pty->path() + "\n"));
  tell("printing to " + options.paper_file + (options.pdf ? " and " + options.pdf_file : "") +
       (run.destination ? ", each page on " + run.destination->name() : "") +
       "; stop it with: kill " + std::to_string(getpid()));
  const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_device >= 0) {
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
  }
  start_drawing(run, isatty(STDERR_FILENO) == 1);

  const int status = feed_paper(run, options.once, [](Run& woken) -> std::optional<int> {
    std::optional<int> status;
    each_signal(woken.signals, [&woken, &status](int sig) {
      if (status || sig == SIGCHLD || sig == SIGCONT) return;
      if (sig == SIGTSTP) {
        kill(getpid(), SIGSTOP);  // as the default would, with the paper file safe
        return;
      }
      woken.ending_signal = true;
      // SIGTERM, SIGINT and SIGHUP are the ways to stop it; others end it with their files
      // given back.
      status = sig == SIGTERM || sig == SIGINT || sig == SIGHUP ? 0 : 128 + sig;
    });
    return status;
  });
  return finish(run, status);
}

}  // namespace

int main(int argc, char** argv) {
  // One heap for every thread: a thread's own would reserve 64 MB of address space at once,
  // which a limit on it refuses in ways that fontconfig does not survive. The loop allocates
  // nothing, so it never waits for the drawing's allocations.
  mallopt(M_ARENA_MAX, 1);
  const std::variant<paper::Options, paper::UsageRefusal> parsed = paper::parse_options(argc, argv);
  if (const auto* refusal = std::get_if<paper::UsageRefusal>(&parsed))
    return refuse_usage(*refusal);
  const paper::Options& options = std::get<paper::Options>(parsed);
  switch (options.mode) {
    case paper::Mode::help:
      return show_help();
    case paper::Mode::version:
      return show_version();
    case paper::Mode::text:
      return show_text(options.paper_file);
    case paper::Mode::run_command:
    case paper::Mode::background:
      // Only setting up allocates on this thread: memory short then refuses the start.
      try {
        return options.mode == paper::Mode::run_command ? run_command(options)
                                                        : run_in_background(options);
      } catch (const std::bad_alloc&) {
        std::fputs("clacker-paper: out of memory\n", stderr);
        return kExitFailed;
      }
  }
  return kExitFailed;
}
