// The virtual printer printing page by page on a CUPS queue of a scheduler of the test's own:
// each completed page is a job of its own while the command still runs, on the destination's
// paper inside its margins, with its text still text after the drivers people use; a destination
// that cannot print is refused before the command starts, and a scheduler that dies mid-session
// costs no page without a word.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/cups_server.hpp"
#include "harness/eventually.hpp"
#include "harness/files.hpp"
#include "harness/page_text.hpp"
#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A command for the virtual printer: prints lines FROM to TO ("line N", CR LF) on LPT1, waits
// until the file GO exists, then prints the lines after it up to AFTER_GO.
std::string lines_then_wait(int to, const fs::path& go, int after_go) {
  return "for i in $(seq 1 " + std::to_string(to) +
         "); do printf 'line %d\\r\\n' $i; done > \"$LPT1\"; while [ ! -e '" + go.string() +
         "' ]; do sleep 0.02; done; for i in $(seq " + std::to_string(to + 1) + " " +
         std::to_string(after_go) + "); do printf 'line %d\\r\\n' $i; done > \"$LPT1\"";
}

// The options come back by value, so a caller can chain further settings: the refusal tests set a
// wide terminal this way, and one points CUPS_SERVER at another server. What follows "--" is the
// command to run, here the script given to /bin/sh.
SessionOptions paper_printing(const CupsServer& cups, const std::string& destination,
                              const fs::path& paper, const std::string& script) {
  return SessionOptions({clacker_paper_program, "--print", destination, paper.string(), "--",
                         "/bin/sh", "-c", script})
      .set("CUPS_SERVER", cups.server())
      .set("PATH", "/usr/bin:/bin");
}

// Polls until the queue has kept at least count jobs. At least, not exactly, so a further job
// arriving between two polls does not make the wait fail; the tests check the exact number once
// the session has ended.
bool wait_for_jobs(const CupsServer& cups, const std::string& queue, std::size_t count) {
  return eventually([&] { return cups.kept_jobs(queue).size() >= count; }, default_timeout);
}

// Reads the count from pdfinfo's "Pages:" line. The label is 6 characters long and stoi skips the
// blanks after it, so "Pages:   2" gives 2. Without such a line the result is -1, which equals no
// count a test expects.
int pdf_pages(const fs::path& pdf) {
  const std::string info = command_output("pdfinfo '" + pdf.string() + "'");
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// Seventy lines printed on the queue "keeper": the first page, then a wait for the file go, then
// the rest.
struct SeventyLines {
  SeventyLines() {
    cups.add_queue("keeper");
    session = std::make_unique<Session>(
        paper_printing(cups, "keeper", paper, lines_then_wait(66, go, 70)));
  }
  // The temporary stream creates the file and closes it at the end of the statement. The script
  // tests that the file exists and never reads what is in it.
  void go_on() const { std::ofstream(go).put('\n'); }

  // Declaration order matters here. The scheduler and the paths are built from the directory, so
  // it comes first; on destruction the order is reversed, so the session goes before the scheduler
  // it prints on, and the directory goes last.
  ScratchDirectory directory;
  CupsServer cups{directory.path()};
  fs::path paper = directory.path() / "paper.txt";
  fs::path pdf = directory.path() / "paper.pdf";
  fs::path go = directory.path() / "go";
  // A pointer, because the session can start only after the constructor's body has added the
  // queue.
  std::unique_ptr<Session> session;
};

// The command is held at the wait for go, so a job that arrives before go_on() shows that a full
// page is sent without waiting for the command's end.
TEST(PagePrinting, SeventyLinesAreTwoJobsAndTheFirstLeavesWhileTheCommandRuns) {
  SeventyLines run;
  CupsServer& cups = run.cups;
  Session& session = *run.session;
  ASSERT_TRUE(wait_for_jobs(cups, "keeper", 1)) << cups.run("lpstat -W all -o");
  // The command cannot have ended by itself yet, since go does not exist.
  EXPECT_TRUE(session.running()) << "page 1 printed before the command ended";
  run.go_on();
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
  EXPECT_NE(session.output().find("clacker-paper: 2 pages printed on keeper"), std::string::npos)
      << session.output();

  // Read after the exit, when the last, partly filled page has been sent too. The checks below
  // take the jobs in page order.
  const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs("keeper");
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_EQ(jobs[0].title, "Clacker page 1 (paper.txt)");
  EXPECT_EQ(jobs[1].title, "Clacker page 2 (paper.txt)");
  const fs::path& pdf = run.pdf;
  EXPECT_EQ(page_text(jobs[0].document), numbered_lines(1, 66) + "\f");
  EXPECT_EQ(page_text(jobs[1].document), numbered_lines(67, 70) + "\f");
  // Pages count from 1 and jobs from 0, so page 2 is compared with jobs[1]. Each job must hold a
  // single page with the same text as that page of the PDF kept beside the paper file.
  for (int page = 1; page <= 2; ++page) {
    EXPECT_EQ(pdf_pages(jobs[static_cast<std::size_t>(page - 1)].document), 1);
    EXPECT_EQ(page_text(jobs[static_cast<std::size_t>(page - 1)].document), page_text(pdf, page))
        << "job " << page << " is the PDF's page";
  }
}

// A full page of 80-column lines, each beginning and ending with a mark that cropping would cut.
std::string full_page_of_wide_lines() {
  // Each line is "<", two digits, 76 zeros and ">", which makes 1 + 2 + 76 + 1 = 80 columns. The
  // 66 lines fill one page exactly, and the line end after the last of them must not bring out a
  // second, blank page: the test expects one page printed.
  return "for i in $(seq 1 66); do printf '<%02d' $i; printf '%076d>\\r\\n' 0; done > \"$LPT1\"";
}

// The same page as the shell command prints, as page_text gives it back: LF for CR LF and a form
// feed at the end. Change the two together.
std::string wide_lines() {
  std::string text;
  for (int i = 1; i <= 66; ++i) {
    // A line takes 80 characters, a newline and the terminating zero, 82 bytes in all, so 96 is
    // enough and nothing is cut.
    char line[96];
    std::snprintf(line, sizeof line, "<%02d%076d>\n", i, 0);
    text += line;
  }
  return text + "\f";
}

// The fonts pdffonts lists for a PDF: none when its pages are pictures.
int fonts_in(const fs::path& pdf) {
  // pdffonts writes one line for each font below its heading, so three lines mean one font. No
  // output at all gives -2, which fails the caller's check for at least 1 just as a page without
  // fonts does.
  const std::string listed = command_output("pdffonts '" + pdf.string() + "'");
  int lines = 0;
  for (const char c : listed) lines += c == '\n' ? 1 : 0;
  return lines - 2;  // the heading's two lines
}

// The PDF printer driver, and a PostScript printer, both rewrite the page: its text stays text,
// whole, in its font.
TEST(PagePrinting, TextStaysTextThroughAPdfPrinterAndAPostScriptPrinter) {
  // Tries a mount namespace rather than assuming one: root inside a container may still be refused
  // it. "made" is printed only if unshare succeeded, so any other output skips the test.
  if (geteuid() != 0 || command_output("unshare -m true && echo made") != "made\n") {
    GTEST_SKIP() << "the PDF printer's backend runs as root only, in a mount namespace of its own";
  }
  ScratchDirectory directory;
  CupsServer cups(directory.path(), CupsServer::Printers::with_pdf_printer);
  cups.add_pdf_printer_queue("pdf-printer");
  cups.add_postscript_queue("postscript", "A4");
  // The element type is spelled out so that each literal becomes a std::string, which the joins
  // with + below need.
  for (const std::string queue : {"pdf-printer", "postscript"}) {
    SCOPED_TRACE(queue);
    // A paper file for each queue, so that the second run does not go on from the first one's text
    // and the PDF beside it shows this run alone.
    const fs::path paper = directory.path() / (queue + ".txt");
    Session session(paper_printing(cups, queue, paper, full_page_of_wide_lines()));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
    EXPECT_NE(session.output().find("clacker-paper: 1 page printed on " + queue), std::string::npos)
        << session.output();
    // The two printers leave their result in different places: the PDF printer writes a file of
    // its own, while the PostScript queue's result is the document kept with its job. Both end up
    // as a PDF in printed, so the same checks serve for both.
    fs::path printed;
    if (queue == "pdf-printer") {
      const std::vector<fs::path> written = cups.pdf_printer_output();
      ASSERT_EQ(written.size(), 1U);
      printed = written[0];
    } else {
      const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs(queue);
      ASSERT_EQ(jobs.size(), 1U);
      printed = directory.path() / "postscript.pdf";
      // The kept document is PostScript, which the PDF tools below cannot read, so it is converted
      // first.
      command_output("ps2pdf '" + jobs[0].document.string() + "' '" + printed.string() + "'");
    }
    EXPECT_GE(fonts_in(printed), 1) << "the page became a picture";
    EXPECT_EQ(page_text(printed), wide_lines());
    // replace_extension changes the path it is called on, so it works on a copy and paper stays as
    // it is.
    EXPECT_EQ(page_text(printed), page_text(fs::path(paper).replace_extension(".pdf")));
    EXPECT_NE(command_output("pdfinfo '" + printed.string() + "'").find("(A4)"), std::string::npos);
  }
}

// The left edge of the first word on page 1, in points from the sheet's left edge.
double first_word_left(const fs::path& pdf) {
  // With -bbox pdftotext gives each word with its box, in points. The text searched for is 12
  // characters long, so stod starts at the number and stops at the closing quote. A page without
  // words gives -1, which is far from any margin expected.
  const std::string boxes = command_output("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
  const std::size_t word = boxes.find("<word xMin=\"");
  return word == std::string::npos ? -1 : std::stod(boxes.substr(word + 12));
}

// The destination's default paper, or the one named, with the margins it reports (12 pt on
// cups-filters' PostScript printer; none on a raw queue, which then gets a quarter inch); the
// jobs ask for that media, unscaled, and the PDF shows the same sheet.
TEST(PagePrinting, PagesAreOnTheDestinationsPaperInsideItsMargins) {
  ScratchDirectory directory;
  CupsServer cups(directory.path());
  cups.add_postscript_queue("a4-printer", "A4");
  cups.add_postscript_queue("letter-printer", "Letter");
  cups.add_queue("raw");
  // The user's own default for one queue, as lpoptions -o media=A4 sets it.
  const fs::path home = directory.path() / "home";
  // Written before the sessions start, and found by them because HOME is set to this directory
  // below.
  fs::create_directories(home / ".cups");
  std::ofstream(home / ".cups/lpoptions") << "Dest a4-by-user media=A4\n";
  // The queue's own default is Letter, so the A4 expected for it below can come only from the
  // user's lpoptions file.
  cups.add_postscript_queue("a4-by-user", "Letter");
  struct Case {
    std::string queue;
    std::vector<std::string> options;
    std::string media;
    std::string size;  // as pdfinfo says it
    double left;       // where line 1 begins: the margin, or more where the form is centred
    std::string destination = queue;
  };
  // On Letter the expected left edge of 26.7 leaves 612 - 2 x 26.7 = 558.6 points for the form,
  // less than the 588 between margins of 12, so there the form is centred. On A4 it begins at the
  // margin itself. The raw queue's 18 points are its quarter inch, 72 / 4.
  const std::vector<Case> cases = {
      {"a4-printer", {}, "iso_a4_210x297mm", "594.992 x 842.003 pts (A4)", 12.0},
      {"letter-printer", {}, "na_letter_8.5x11in", "612 x 792 pts (letter)", 26.7},
      {"letter-printer", {"--paper", "a4"}, "iso_a4_210x297mm", "594.992 x 842.003 pts (A4)", 12.0},
      {"raw", {}, "iso_a5_148x210mm", "419.528 x 595.276 pts", 18.0},
      {"raw", {"--paper", "legal"}, "na_legal_8.5x14in", "612 x 1008 pts", 18.0},
      {"a4-by-user", {}, "iso_a4_210x297mm", "594.992 x 842.003 pts (A4)", 12.0},
      {"a4-printer",
       {},
       "iso_a4_210x297mm",
       "594.992 x 842.003 pts (A4)",
       12.0,
       cups.uri("a4-printer")},
  };
  for (const Case& c : cases) {
    // The options are either empty or a flag with its value, so when there are any, options[1]
    // exists and names the paper.
    SCOPED_TRACE(c.destination + (c.options.empty() ? "" : " " + c.options[1]));
    const fs::path paper = directory.path() / "paper.txt";
    const fs::path pdf = directory.path() / "paper.pdf";
    // The cases share one paper file, and a run adds to a paper that is already there. Without the
    // removal, page 1 of the PDF could still be an earlier case's page.
    fs::remove(paper);
    std::vector<std::string> command = {clacker_paper_program};
    command.insert(command.end(), c.options.begin(), c.options.end());
    // The case's own options go in before --print, so the command is put together piece by piece.
    // The literals are made std::string because a braced list needs one type for its elements, and
    // c.queue is already a string.
    for (const std::string& rest : {std::string("--print"), c.queue, paper.string(),
                                    std::string("--"), std::string("/bin/sh"), std::string("-c"),
                                    std::string("printf 'Dear Sir,\\r\\n\\f' > \"$LPT1\"")}) {
      command.push_back(rest);
    }
    // Several cases print on the same queue and its jobs are kept, so the new job is found by
    // counting: one more than before, and the last in the list.
    const std::size_t before = cups.kept_jobs(c.queue).size();
    // PAPERSIZE asks for A5 in each case, yet it shows only on the raw queue without --paper. The
    // expected sizes thus also check that a named paper, the user's default and the printer's own
    // default all come before it.
    Session session(SessionOptions(command)
                        .set("CUPS_SERVER", cups.server())
                        .set("PATH", "/usr/bin:/bin")
                        .set("HOME", home.string())
                        .set("PAPERSIZE", "a5"));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
    const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs(c.queue);
    ASSERT_EQ(jobs.size(), before + 1);
    const std::string& options = jobs.back().options;
    // The blank after the name makes the match end where the name does, so a longer media name
    // that merely begins the same way does not pass.
    EXPECT_NE(options.find("media=" + c.media + " "), std::string::npos) << options;
    EXPECT_NE(options.find("print-scaling=none"), std::string::npos) << options;
    const std::string info = pdf_info(pdf);
    EXPECT_NE(info.find("Page size:       " + c.size), std::string::npos) << info;
    EXPECT_NE(info.find("Paper:           " + c.media + "\n"), std::string::npos) << info;
    EXPECT_NEAR(first_word_left(pdf), c.left, 0.2);
    // The raw queue hands the PDF on unchanged, so the job's document can be measured directly and
    // must have the same left edge as the PDF on disk.
    if (c.queue == "raw") {
      EXPECT_NEAR(first_word_left(jobs.back().document), c.left, 0.2) << "the job is the page";
    }
  }
  // A paper that the destination does not have refuses it before anything starts.
  for (const auto& [paper_name, why] :
       {std::pair<std::string, std::string>{"a6", "it has no a6 paper"},
        {"napkin", "no paper size is called napkin"}}) {
    // The command would create this file, so its absence after the exit shows that the command was
    // never started.
    const fs::path ran = directory.path() / "ran";
    Session session(SessionOptions({clacker_paper_program, "--paper", paper_name, "--print",
                                    "a4-printer", (directory.path() / "refused.txt").string(), "--",
                                    "/bin/sh", "-c", "touch '" + ran.string() + "'"})
                        .set("CUPS_SERVER", cups.server())
                        .size(25, 200));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
    EXPECT_NE(session.output().find("clacker-paper: cannot print on a4-printer: " + why + "\r\n"),
              std::string::npos)
        << session.output();
    EXPECT_FALSE(fs::exists(ran));
  }
}

// Each round has a scheduler and a paper of its own, so the job count at its end is that round's
// alone.
TEST(PagePrinting, TheTypewritersLastPageGoesAtTheEndUnlessNotWanted) {
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "--print-last yes" : "--print-last no");
    ScratchDirectory directory;
    CupsServer cups(directory.path());
    cups.add_queue("desk");
    Session session(SessionOptions({clacker_paper_program, "--print", "desk", "--print-last",
                                    last ? "yes" : "no", (directory.path() / "paper.txt").string(),
                                    "--", clacker_program})
                        .set("CUPS_SERVER", cups.server()));
    ASSERT_TRUE(pass_opening_screen(session));
    for (const std::string line : {"Dear Sir,", "Yours, emile"}) {
      session.send(line + "\r");
      // Waits for each line to be shown and for the typewriter to be ready again before the next
      // is typed, so that no keys are sent while it is still printing.
      ASSERT_TRUE(session.wait_until(
          [&](const Terminal& screen) {
            return waiting_for_line(screen) && screen.row_text_trimmed(13) == line;
          },
          "the line shown as printed: " + line));
    }
    EXPECT_TRUE(cups.kept_jobs("desk").empty()) << "the page is not full";
    EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
    const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs("desk");
    // An assertion, not an expectation: with no job kept it ends the test here, before jobs[0] is
    // read.
    ASSERT_EQ(jobs.size(), last ? 1U : 0U);
    if (last) {
      EXPECT_EQ(page_text(jobs[0].document), "Dear Sir,\nYours, emile\n\f");
    }
  }
}

// A last page printed at the end of a run is a sheet out of the printer: the next run begins on
// a fresh one, in the paper file's index, the PDF, the text view and the jobs alike. Kept back,
// the sheet stays in the printer and the next run goes on on it.
TEST(PagePrinting, ARunAfterALastPagePrintedBeginsOnAFreshSheet) {
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "the first run printed its last page" : "the first run kept it back");
    ScratchDirectory directory;
    CupsServer cups(directory.path());
    cups.add_queue("keeper");
    const fs::path paper = directory.path() / "paper.txt";
    // The session lives inside the lambda and is waited for there, so the first run has ended
    // before the second opens the same paper file.
    const auto print_run = [&](int from, int to, bool print_last) {
      Session session(
          SessionOptions({clacker_paper_program, "--print", "keeper", "--print-last",
                          print_last ? "yes" : "no", paper.string(), "--", "/bin/sh", "-c",
                          "for i in $(seq " + std::to_string(from) + " " + std::to_string(to) +
                              "); do printf 'line %d\\r\\n' $i; done > \"$LPT1\""})
              .set("CUPS_SERVER", cups.server())
              .set("PATH", "/usr/bin:/bin"));
      EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
    };
    // Only the first run's --print-last varies. The second always prints its last page, so the
    // jobs at the end show which sheet it began on.
    print_run(1, 3, last);
    print_run(4, 5, true);

    const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs("keeper");
    const fs::path pdf = directory.path() / "paper.pdf";
    const std::string text =
        command_output("'" + clacker_paper_program + "' --text '" + paper.string() + "'");
    if (last) {
      ASSERT_EQ(jobs.size(), 2U);
      EXPECT_EQ(page_text(jobs[0].document), numbered_lines(1, 3) + "\f");
      EXPECT_EQ(page_text(jobs[1].document), numbered_lines(4, 5) + "\f") << "no line twice";
      EXPECT_EQ(jobs[1].title, "Clacker page 2 (paper.txt)");
      EXPECT_EQ(pdf_pages(pdf), 2);
      EXPECT_EQ(page_text(pdf, 2), page_text(jobs[1].document));
      EXPECT_EQ(text, numbered_lines(1, 3) + std::string(63, '\n') + numbered_lines(4, 5));
      // Each "line N" with its CR LF is 8 bytes. The second run therefore begins at 3 x 8 = 24,
      // and after five lines the paper ends at 5 x 8 = 40, where a later run would begin, again on
      // a fresh sheet.
      EXPECT_EQ(read_file(paper.string() + ".runs"),
                "# clacker-paper: where each run's bytes begin in the paper file\n"
                "0\n24 fresh-sheet\n40 fresh-sheet\n")
          << "each run's last sheet went out";
    } else {
      // The first run sent nothing, so the one job is the second run's, and it holds the lines of
      // both.
      ASSERT_EQ(jobs.size(), 1U);
      EXPECT_EQ(page_text(jobs[0].document), numbered_lines(1, 5) + "\f");
      EXPECT_EQ(pdf_pages(pdf), 1);
      EXPECT_EQ(text, numbered_lines(1, 5));
    }
  }
}

TEST(PagePrinting, APrinterKeptRunningBesidePrintsItsPagesToo) {
  ScratchDirectory directory;
  CupsServer cups(directory.path());
  cups.add_queue("keeper");
  const fs::path path_file = directory.path() / "printer-path";
  Session session(
      SessionOptions({clacker_paper_program, "--once", "--print", "keeper", "--path-file",
                      path_file.string(), (directory.path() / "paper.txt").string()})
          .set("CUPS_SERVER", cups.server())
          .size(25, 200));
  // The path is not known beforehand, so the test has to wait for the file before it can read
  // where to print.
  ASSERT_TRUE(session.wait_until([&](const Terminal&) { return fs::exists(path_file); },
                                 "the printer's path published"));
  std::string path = read_file(path_file);
  path.pop_back();  // its line end
  // Said just after the path is published: waited for, not caught at once.
  EXPECT_TRUE(session.wait_until(
      [&](const Terminal&) {
        return session.output().find(", each page on keeper; stop it with: kill ") !=
               std::string::npos;
      },
      "the printer's line on standard error"))
      << session.output();
  // The stream closes at the end of the statement, and with --once the program ends after that.
  // The form feed ends page one; page two has none and is printed as the last page. Binary mode
  // keeps the CR LF as written.
  std::ofstream(path, std::ios::binary) << "page one\r\n\fpage two\r\n";
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
  EXPECT_NE(session.output().find("clacker-paper: 2 pages printed on keeper"), std::string::npos)
      << session.output();
  const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs("keeper");
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_EQ(page_text(jobs[0].document), "page one\n\f");
  EXPECT_EQ(page_text(jobs[1].document), "page two\n\f");
}

TEST(PagePrinting, APrinterAddressPrintsAsItsQueueDoes) {
  ScratchDirectory directory;
  CupsServer cups(directory.path());
  cups.add_queue("office");
  // The report names the destination as it was given, so the output is searched for the address,
  // while the kept jobs are looked up under the queue's name.
  const std::string address = cups.uri("office");
  Session session(paper_printing(cups, address, directory.path() / "letter.txt",
                                 "printf 'Dear Sir,\\r\\n\\f' > \"$LPT1\""));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
  EXPECT_NE(session.output().find("clacker-paper: 1 page printed on " + address), std::string::npos)
      << session.output();
  const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs("office");
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].title, "Clacker page 1 (letter.txt)");
  EXPECT_EQ(page_text(jobs[0].document), "Dear Sir,\n\f");
}

// The local scheduler has a queue of the same name, so a job that went through it would land
// there: every page must reach the printer at the address.
TEST(PagePrinting, APrinterAddressTakesEveryJobStraightFromPageOne) {
  ScratchDirectory local_directory;
  ScratchDirectory remote_directory;
  CupsServer local(local_directory.path());
  CupsServer remote(remote_directory.path());
  local.add_queue("office");
  remote.add_queue("office");
  const std::string address = remote.uri("office");
  const fs::path go = local_directory.path() / "go";
  // CUPS_SERVER names the local scheduler and the destination names the remote one, so the address
  // has to win over the environment for both pages.
  Session session(paper_printing(local, address, local_directory.path() / "paper.txt",
                                 lines_then_wait(66, go, 70)));
  // Page 1 must reach the remote printer while the command still waits, so the early page is
  // covered as well as the one sent at the end.
  ASSERT_TRUE(wait_for_jobs(remote, "office", 1)) << remote.run("lpstat -W all -o");
  std::ofstream(go).put('\n');
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
  EXPECT_NE(session.output().find("clacker-paper: 2 pages printed on " + address),
            std::string::npos)
      << session.output();
  const std::vector<CupsServer::KeptJob> jobs = remote.kept_jobs("office");
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_EQ(page_text(jobs[0].document), numbered_lines(1, 66) + "\f");
  EXPECT_EQ(page_text(jobs[1].document), numbered_lines(67, 70) + "\f");
  EXPECT_TRUE(local.kept_jobs("office").empty());
  // -W all lists finished jobs as well as waiting ones. This also catches a job that was aborted
  // here, which kept_jobs does not return.
  EXPECT_EQ(local.run("lpstat -W all -o"), "") << "the local scheduler was given no job";
}

// A printer by its address is told in its own terms, never by the local scheduler's queues.
TEST(PagePrinting, ARefusedPrinterAddressTellsThatPrintersStateAndFormats) {
  ScratchDirectory local_directory;
  ScratchDirectory remote_directory;
  CupsServer local(local_directory.path());
  CupsServer remote(remote_directory.path());
  // Exists so that a refusal that listed the local queues would show its name; the last check of
  // the loop looks for it.
  local.add_queue("keeper");
  remote.add_queue("counter");
  remote.reject_jobs("counter", "out of toner");
  remote.add_queue_without_pdf("plotter");
  struct Case {
    std::string destination;
    std::string refusal;
  };
  // The first refusal is matched up to "takes " and leaves the formats of an ordinary queue open.
  // The second runs to the line end, so its list of formats must match in full.
  const std::vector<Case> cases = {
      {remote.uri("counter"),
       "cannot print on " + remote.uri("counter") +
           ": not accepting jobs; that printer is idle (out of toner) and takes "},
      {remote.uri("plotter"),
       "cannot print on " + remote.uri("plotter") +
           ": it takes no PDF; that printer is idle and takes "
           "application/octet-stream,application/vnd.clacker-test,application/vnd.cups-raw\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    Session session(
        paper_printing(local, c.destination, local_directory.path() / "paper.txt", "true")
            .size(25, 250));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
    EXPECT_NE(session.output().find("clacker-paper: " + c.refusal), std::string::npos)
        << session.output();
    EXPECT_EQ(session.output().find("keeper"), std::string::npos) << session.output();
  }
}

TEST(PagePrinting, ADestinationThatCannotPrintIsRefusedBeforeTheCommandStarts) {
  ScratchDirectory directory;
  CupsServer cups(directory.path());
  cups.add_queue("keeper");
  cups.add_queue("jammed");
  cups.reject_jobs("jammed", "paper jam");
  cups.add_queue_without_pdf("plotter");
  struct Case {
    std::string destination;
    std::string server;
    std::string refusal;
  };
  // The destinations are expected in alphabetical order, although keeper was added first. A
  // refused address gets no such list, and neither does an unreachable server, which has none to
  // give.
  const std::vector<Case> cases = {
      {"nosuch", cups.server(),
       "cannot print on nosuch: unknown destination; the destinations are: jammed, keeper, "
       "plotter"},
      {cups.uri("nosuch"), cups.server(),
       "cannot print on " + cups.uri("nosuch") +
           ": there is no printer at that address (The printer or class does not exist.)"},
      {"jammed", cups.server(),
       "cannot print on jammed: not accepting jobs (paper jam); the destinations are: jammed, "
       "keeper, plotter"},
      {"plotter", cups.server(),
       "cannot print on plotter: it takes no PDF (application/pdf is not among its formats: "
       "application/octet-stream,application/vnd.clacker-test,application/vnd.cups-raw); the "
       "destinations are: jammed, keeper, plotter"},
      {"keeper", (directory.path() / "nobody.sock").string(),
       "cannot print on keeper: the print server " + (directory.path() / "nobody.sock").string() +
           " is unreachable; there are no destinations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination + " at " + c.server);
    const fs::path ran = directory.path() / "ran";
    const fs::path paper = directory.path() / "paper.txt";
    // Set after paper_printing has named the running scheduler, so the last case can point to a
    // socket path where nobody listens. For the others the value stays the same.
    Session session(paper_printing(cups, c.destination, paper, "touch '" + ran.string() + "'")
                        .set("CUPS_SERVER", c.server)
                        .size(25, 200));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
    // The line end is part of the match, so the refusal must end where the expected text does.
    EXPECT_NE(session.output().find("clacker-paper: " + c.refusal + "\r\n"), std::string::npos)
        << session.output();
    EXPECT_FALSE(fs::exists(ran)) << "the command did not run";
    EXPECT_FALSE(fs::exists(paper)) << "nothing was set up";
  }
}

TEST(PagePrinting, APageWhoseJobIsAbortedIsSentAgain) {
  ScratchDirectory directory;
  CupsServer cups(directory.path());
  cups.add_queue("keeper");
  // Set before the session starts, because page 1 is sent as soon as it is full and has to be the
  // job that fails.
  cups.fail_next_job("keeper");
  const fs::path go = directory.path() / "go";
  Session session(
      paper_printing(cups, "keeper", directory.path() / "paper.txt", lines_then_wait(66, go, 70)));
  // Waits for the failure while the command is still held, so the abort happens in the middle of
  // the session and page 2 is printed after it.
  ASSERT_TRUE(eventually([&] { return cups.job_failed("keeper"); }, default_timeout));
  std::ofstream(go).put('\n');
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.describe();
  EXPECT_NE(session.output().find("clacker-paper: 2 pages printed on keeper"), std::string::npos)
      << session.output();
  const std::vector<CupsServer::KeptJob> jobs = cups.kept_jobs("keeper");
  ASSERT_EQ(jobs.size(), 2U) << "the aborted job is not kept";
  // The aborted job took number 1, so page 1 comes back under number 2. It still stands before
  // page 2 in the list.
  EXPECT_EQ(jobs[0].id, 2) << "page 1 again, as a new job";
  EXPECT_EQ(page_text(jobs[0].document), numbered_lines(1, 66) + "\f");
  EXPECT_EQ(page_text(jobs[1].document), numbered_lines(67, 70) + "\f");
}

TEST(PagePrinting, ASchedulerThatDiesCostsNoPageWithoutAWord) {
  SeventyLines run;
  CupsServer& cups = run.cups;
  Session& session = *run.session;
  // Page 1 has to be kept before the scheduler is killed, or it could be lost as well and the
  // report would be a different one.
  ASSERT_TRUE(wait_for_jobs(cups, "keeper", 1));
  // Killed before go_on(), so page 2 is not yet complete and is sure to find no scheduler.
  cups.kill_now();
  run.go_on();

  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1)) << session.describe();
  const std::string& said = session.output();
  EXPECT_NE(said.find("clacker-paper: page 2 \"line 67\" did not print on keeper: the print "
                      "server " +
                      cups.server() + " is unreachable"),
            std::string::npos)
      << said;
  // Page 1 printed; whether the scheduler said so before it died is a matter of moments, and the
  // report says which.
  const bool page_1_known =
      said.find("clacker-paper: 1 of 2 pages printed on keeper") != std::string::npos;
  // An unknown page is not counted as printed, so this report says 0 of 2 where the other says 1
  // of 2. Both parts must be there for it to count.
  const bool page_1_unknown =
      said.find(
          "clacker-paper: page 1 \"line 1\" went to keeper as job 1, but whether it "
          "printed is unknown") != std::string::npos &&
      said.find("clacker-paper: 0 of 2 pages printed on keeper") != std::string::npos;
  EXPECT_TRUE(page_1_known || page_1_unknown) << said;
  // The PDF is written whether or not the jobs get through, so page 2 can still be read there,
  // with its four lines.
  EXPECT_EQ(pdf_pages(run.pdf), 2) << "the PDF has every page";
  EXPECT_EQ(page_text(run.pdf, 2), numbered_lines(67, 70) + "\f");
}

}  // namespace
}  // namespace e2e
