// Printing while bytes arrive, with a destination in memory: each completed page leaves as its
// own one-page job before the end, the unfinished page at the end when asked, refused pages are
// tried again, and the report names every page that did not print.
#include "paper/print/live_printing.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fake_destination.hpp"

namespace clacker::paper {
namespace {

std::string lines(int from, int to) {
  std::string bytes;
  for (int i = from; i <= to; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  return bytes;
}

// What a poppler tool says of a PDF.
std::string pdf_tool(const std::string& command, const std::string& pdf,
                     const std::string& after = "") {
  char path[] = "/tmp/page-job-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path, std::ios::binary) << pdf;
  std::string output;
  if (FILE* pipe = popen((command + " '" + path + "' " + after + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  unlink(path);
  return output;
}

// The page's first line of text, its blanks run together (the spacing is the PDF's own affair).
std::string first_text_line(const std::string& pdf) {
  const std::string text = pdf_tool("pdftotext -layout", pdf, "-");
  std::string line;
  for (const char c : text.substr(0, text.find('\n'))) {
    if (c != ' ' || (!line.empty() && line.back() != ' ')) line += c;
  }
  return line;
}

PrintingOptions options(bool print_last = true) {
  PrintingOptions printing;
  printing.destination_name = "office";
  printing.print_last = print_last;
  printing.pdf.title = "paper.txt";
  printing.follow_every = std::chrono::milliseconds(1);
  printing.end_wait = std::chrono::milliseconds(0);
  return printing;
}

TEST(LivePrinting, EachCompletedPageLeavesAsItsOwnJobBeforeTheEnd) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  LivePrinting printing(std::move(owned), options(), {});
  printing.add(lines(1, 60));
  printing.add(lines(61, 70));
  ASSERT_TRUE(destination.wait_for_jobs(1)) << "page 1 goes before the end";
  EXPECT_EQ(destination.jobs().size(), 1U) << "page 2 is not finished";

  const PrintingReport report = printing.finish();
  EXPECT_EQ(report.printed, 2);
  EXPECT_TRUE(report.unprinted.empty());
  const std::vector<FakeDestination::Job> jobs = destination.jobs();
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_EQ(jobs[0].title, "Clacker page 1 (paper.txt)");
  EXPECT_EQ(jobs[1].title, "Clacker page 2 (paper.txt)");
  EXPECT_EQ(first_text_line(jobs[0].pdf), "line 1");
  EXPECT_EQ(first_text_line(jobs[1].pdf), "line 67");
  EXPECT_NE(pdf_tool("pdfinfo", jobs[1].pdf).find("Pages:           1\n"), std::string::npos);
  EXPECT_EQ(report_text(report, options(), "paper.pdf"),
            "clacker-paper: 2 pages printed on office\n");
}

// A job is its page on the run's paper, in the look asked for, and with no transparency group
// (which a printing system would rasterize): the continuous form's tractor holes ink the side
// margin only when asked for.
TEST(LivePrinting, EachJobIsOnTheRunsPaperInTheLookAskedFor) {
  for (const Look look : {Look::plain, Look::continuous}) {
    SCOPED_TRACE(look == Look::plain ? "plain" : "continuous");
    auto owned = std::make_unique<FakeDestination>();
    FakeDestination& destination = *owned;
    PrintingOptions printing = options();
    printing.pdf.media = {"iso_a5_148x210mm", 419.53, 595.28, {}};
    printing.pdf.look = look;
    LivePrinting live(std::move(owned), printing, {});
    live.add("Dear Sir,\r\n");
    EXPECT_EQ(live.finish().printed, 1);
    ASSERT_EQ(destination.jobs().size(), 1U);
    const std::string pdf = destination.jobs()[0].pdf;
    const std::string info = pdf_tool("pdfinfo", pdf) + pdf_tool("pdfinfo -custom", pdf);
    EXPECT_NE(info.find("Page size:       419.53 x 595.28 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Paper:           iso_a5_148x210mm\n"), std::string::npos) << info;
    EXPECT_EQ(pdf_tool("qpdf --json", pdf).find("/Transparency"), std::string::npos);
    // The quarter-inch margin's outer half, as pdftoppm sees it at 36 dots per inch (a plain
    // grey picture, one byte a dot after a header of three lines).
    const std::string picture = pdf_tool("pdftoppm -r 36 -gray -f 1 -l 1", pdf);
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line) at = picture.find('\n', at) + 1;
    const int width = 210;  // 419.53 points at 36 dots per inch
    bool inked = false;
    for (std::size_t dot = at; dot + 1 < picture.size(); ++dot) {
      const int x = static_cast<int>((dot - at) % width);
      if (x < 6 && static_cast<unsigned char>(picture[dot]) < 250) inked = true;
    }
    EXPECT_EQ(inked, look == Look::continuous);
  }
}

TEST(LivePrinting, TheUnfinishedPageStaysWhenNotAskedFor) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  LivePrinting printing(std::move(owned), options(false), {});
  printing.add(lines(1, 70));
  const PrintingReport report = printing.finish();
  EXPECT_EQ(report.printed, 1);
  EXPECT_EQ(destination.jobs().size(), 1U);
}

TEST(LivePrinting, ARefusedPageGoesWithTheNextPageOrAtTheEnd) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  destination.refuse_next({"The printer is not responding."});
  LivePrinting printing(std::move(owned), options(), {});
  printing.add(lines(1, 66));
  ASSERT_TRUE(destination.wait_for_tries(1));
  printing.add("\f" + lines(1, 2));  // page 2 completes: page 1 is tried again before it
  ASSERT_TRUE(destination.wait_for_jobs(2));
  EXPECT_EQ(first_text_line(destination.jobs()[0].pdf), "line 1");
  EXPECT_EQ(destination.jobs()[0].title, "Clacker page 1 (paper.txt)");
  EXPECT_EQ(destination.jobs()[1].title, "Clacker page 2 (paper.txt)");
  EXPECT_EQ(printing.finish().printed, 3);
  EXPECT_EQ(destination.tries(), 4);
}

TEST(LivePrinting, AJobThatFailsAtTheEndIsSentOnceMore) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  destination.set_progress(1, {JobState::failed, "job-state-message \"aborted by the backend\""});
  destination.set_progress(2, {JobState::failed, "job-state-message \"aborted again\""});
  LivePrinting printing(std::move(owned), options(), {});
  printing.add(lines(1, 3));
  const PrintingReport report = printing.finish();
  EXPECT_EQ(destination.tries(), 2) << "sent at the end, and once more when its job failed";
  ASSERT_EQ(report.unprinted.size(), 1U) << "no more than that";
  EXPECT_EQ(report.unprinted[0].reason, "job-state-message \"aborted again\"");
}

TEST(LivePrinting, TheEndTellsPageByPageWhatDidNotPrint) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  destination.refuse_next({"", "the print server is unreachable (Connection refused)",
                           "the print server is unreachable (Connection refused)"});
  destination.set_progress(1, {JobState::waiting, "printer-state-reasons offline-report"});
  LivePrinting printing(std::move(owned), options(), {});
  printing.add("Dear Sir,\r\n\f   \r\nsecond page\r\n");
  const PrintingReport report = printing.finish();
  EXPECT_EQ(report.printed, 0);
  EXPECT_EQ(report_text(report, options(), "paper.pdf"),
            "clacker-paper: page 1 \"Dear Sir,\" is still waiting on office as job 1 "
            "(printer-state-reasons offline-report); it prints when the printer is ready, or "
            "cancel it with: cancel 1\n"
            "clacker-paper: page 2 \"second page\" did not print on office: the print server is "
            "unreachable (Connection refused)\n"
            "clacker-paper: 0 of 2 pages printed on office; every page is in paper.pdf\n");
}

TEST(LivePrinting, ABusyPrinterIsWaitedForWithoutNewPagesAndTheRetriesAreCounted) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  destination.busy_for(3);
  PrintingOptions printing = options();
  printing.retry = {std::chrono::milliseconds(1), std::chrono::milliseconds(2)};
  printing.end_wait = std::chrono::seconds(20);  // a bound only a fault reaches
  LivePrinting live(std::move(owned), printing, {});
  live.add(lines(1, 66));
  ASSERT_TRUE(destination.wait_for_jobs(1)) << "taken before the end, with no page after it";
  live.add(lines(67, 68));
  destination.busy_for(2);  // the last page at the end too
  const PrintingReport report = live.finish();
  EXPECT_EQ(report.printed, 2);
  EXPECT_EQ(report.retries, 5);
  EXPECT_TRUE(report.last_sheet_out);
  EXPECT_EQ(report_text(report, printing, "paper.pdf"),
            "clacker-paper: 2 pages printed on office (it was busy: 5 retries)\n");
}

TEST(LivePrinting, APageStillPutOffWhenTheWaitEndsIsTheOnlyOneNotPrinted) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  PrintingOptions printing = options();
  printing.retry = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  printing.end_wait = std::chrono::milliseconds(30);
  LivePrinting live(std::move(owned), printing, {});
  live.add(lines(1, 66));
  ASSERT_TRUE(destination.wait_for_jobs(1));
  destination.busy_for(1000000);
  live.add(lines(67, 67));
  const PrintingReport report = live.finish();
  EXPECT_EQ(report.printed, 1);
  EXPECT_GE(report.retries, 1) << "tried again while the end waited";
  EXPECT_FALSE(report.last_sheet_out) << "the last sheet is still in the printer";
  ASSERT_EQ(report.unprinted.size(), 1U);
  EXPECT_EQ(report.unprinted[0].where, Unprinted::put_off);
  const std::string text = report_text(report, printing, "paper.pdf");
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "clacker-paper: page 2 \"line 67\" did not print on office: it was still busy when "
            "the wait ended (server-error-busy: Currently printing another job.)\n");
  EXPECT_NE(text.find("clacker-paper: 1 of 2 pages printed on office (it was busy: "),
            std::string::npos)
      << text;
}

// A job that stays on its way holds the end for end_wait, unless the end gives up: the end then
// comes at once and names the page as still waiting.
TEST(LivePrinting, AnEndThatGivesUpWaitsForNoJob) {
  auto owned = std::make_unique<FakeDestination>();
  FakeDestination& destination = *owned;
  destination.set_progress(1, {JobState::waiting, "printer-state-reasons offline-report"});
  PrintingOptions waiting = options();
  waiting.end_wait = std::chrono::hours(1);
  LivePrinting printing(std::move(owned), waiting, {});
  printing.add(lines(1, kLinesPerPage));
  const bool sent = destination.wait_for_jobs(1);
  printing.give_up();  // before anything can fail: else the end would wait its hour
  ASSERT_TRUE(sent);
  const PrintingReport report = printing.finish();
  ASSERT_EQ(report.unprinted.size(), 1U);
  EXPECT_EQ(report.unprinted[0].where, Unprinted::waiting);
  EXPECT_EQ(report.stopped, "");
}

// The pages stop going out with one line that says why, and the paper's bytes are not lost to
// it: the report sends the reader to the PDF or the paper file.
TEST(LivePrinting, PagesThatStopGoingOutAreToldInOneLine) {
  PrintingReport report;
  report.printed = 2;
  report.stopped = "out of memory";
  report.last_page = 2;
  EXPECT_EQ(report_text(report, options(), "paper.pdf"),
            "clacker-paper: the pages stopped going to office after page 2: out of memory; the "
            "rest are in paper.pdf\n");
  EXPECT_EQ(report_text(report, options(), ""),
            "clacker-paper: the pages stopped going to office after page 2: out of memory; the "
            "rest are in the paper file\n");
}

}  // namespace
}  // namespace clacker::paper
