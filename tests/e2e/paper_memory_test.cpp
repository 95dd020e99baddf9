// clacker-paper when memory is short or the paper long: a drawing that runs out stops alone and
// every byte still reaches the paper file; a paper of tens of MB is read in bounded memory, as
// text and as the PDF's start; and a signal while the PDF of a long paper is being finished ends
// the tool with a whole PDF of what was drawn.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/eventually.hpp"
#include "harness/files.hpp"
#include "harness/program_paths.hpp"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

// The address sanitizer reserves terabytes of address space for its shadow, and its allocator's
// bookkeeping makes the resident size say nothing of the program's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainBuild = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainBuild = false;
#else
constexpr bool kPlainBuild = true;
#endif
#else
constexpr bool kPlainBuild = true;
#endif

// What the issue holds any paper to: at most this much resident.
constexpr long kResidentAtMost_kb = 30 * 1024;

// A field of /proc/PID/status in kB, or -1.
long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Lines of text of about 80 bytes each, to the given size: a long paper that earlier runs left.
std::string long_paper(std::size_t bytes) {
  std::string paper;
  paper.reserve(bytes + 100);
  for (int line = 0; paper.size() < bytes; ++line) {
    std::string text = "line " + std::to_string(line) + " of a long paper ";
    text.resize(78, '.');
    paper += text + "\r\n";
  }
  return paper;
}

class PaperMemory : public ::testing::Test {
 protected:
  PaperMemory() {
    char pattern[] = "/tmp/paper-memory-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory = pattern;
    temporary = directory / "tmp";
    paper = directory / "paper.txt";
    pdf = directory / "paper.pdf";
    fs::create_directory(temporary);
  }
  ~PaperMemory() override {
    tool_.stop();
    fs::remove_all(directory);
  }

  // Runs the arguments (the first found on PATH) with the printer's own directory made in
  // `temporary`, so that what a run leaves there shows.
  void start(const std::vector<std::string>& arguments) {
    std::vector<std::string> variables = {"TMPDIR=" + temporary.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view one = *variable;
      if (!one.starts_with("TMPDIR=") && !one.starts_with("XDG_RUNTIME_DIR=")) {
        variables.emplace_back(one);
      }
    }
    ASSERT_TRUE(tool_.start(arguments, directory / "stdout", directory / "stderr", variables))
        << arguments[0];
  }

  // The exit status once it has ended by itself (-1 if it has not), and its peak resident size.
  int wait_for_exit(long* peak_kb = nullptr) { return tool_.wait_for_exit(kPatience, peak_kb); }

  // What runs left behind: the printer's directories, the PDF's hidden copies.
  std::vector<std::string> left_over() const {
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary)) {
      left.push_back(entry.path().string());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      if (entry.path().filename().string().starts_with(".")) left.push_back(entry.path().string());
    }
    return left;
  }

  std::string pdf_text() const {
    return command_output("pdftotext -layout " + shell_quoted(pdf.string()) + " - 2>/dev/null");
  }

  fs::path directory;
  fs::path temporary;
  fs::path paper;
  fs::path pdf;
  ChildProcess tool_;
};

// From a little more than the room the tool needs without drawing (what it measures now, with
// a margin for the mappings' own variance) to far more than drawing needs, a step at a time:
// at every limit the command's lines are all in the paper file, and the drawing either drew them
// all or stopped with one line that says why; no run leaves a file of its own behind.
TEST_F(PaperMemory, AShortageOfAddressSpaceStopsOnlyTheDrawing) {
  if (!kPlainBuild) GTEST_SKIP() << "the address sanitizer's shadow takes more than any limit";
  // The tool's own size without drawing, as this machine's libraries make it.
  start({clacker_paper_program, "--no-pdf", paper.string(), "--", "/bin/sh", "-c",
         "grep VmSize /proc/$PPID/status"});
  ASSERT_EQ(wait_for_exit(), 0);
  const std::string size_line = read_file(directory / "stdout");
  ASSERT_TRUE(size_line.starts_with("VmSize:")) << size_line;
  const long base_kb = std::stol(size_line.substr(7));

  constexpr int kLines = 61;
  std::string expected;
  for (int n = 1; n <= kLines; ++n) expected += "line " + std::to_string(n) + "\r\n";
  const std::string writer = "n=1; while [ $n -le " + std::to_string(kLines) +
                             " ]; do printf 'line %s\\r\\n' $n > \"$LPT1\"; n=$((n+1)); done";
  const std::regex stopped("clacker-paper: " + pdf.string() +
                           ": [^\n]+ \\(the PDF is behind the paper file\\)\n"
                           "clacker-paper: " +
                           paper.string() + ": every byte received is in it\n");
  int drew = 0;
  int stopped_runs = 0;
  for (long extra_mb = 2; extra_mb <= 32; extra_mb += 2) {
    SCOPED_TRACE("address space " + std::to_string(base_kb / 1024 + extra_mb) + " MB");
    fs::remove(paper);
    fs::remove(pdf);
    start({"prlimit", "--as=" + std::to_string((base_kb + extra_mb * 1024) * 1024),
           clacker_paper_program, "--pdf", pdf.string(), paper.string(), "--", "/bin/sh", "-c",
           writer});
    ASSERT_EQ(wait_for_exit(), 0) << read_file(directory / "stderr");
    EXPECT_EQ(read_file(paper), expected);
    const std::string told = read_file(directory / "stderr");
    if (told.empty()) {
      ++drew;
      EXPECT_NE(pdf_text().find("line 1\nline 2\n"), std::string::npos);
      EXPECT_NE(pdf_text().find("line 61\n"), std::string::npos);
    } else {
      ++stopped_runs;
      EXPECT_TRUE(std::regex_match(told, stopped)) << told;
    }
    EXPECT_EQ(left_over(), std::vector<std::string>{});
  }
  // The steps reach from too little to enough: both ends were tried.
  EXPECT_GT(stopped_runs, 0);
  EXPECT_GT(drew, 0);
}

TEST_F(PaperMemory, TheTextViewStreamsAPaperOfAnyLengthAndReadsOnlyFiles) {
  const std::string stream = long_paper(8 << 20);
  std::ofstream(paper, std::ios::binary) << stream;
  start({clacker_paper_program, "--text", paper.string()});
  long peak_kb = 0;
  ASSERT_EQ(wait_for_exit(&peak_kb), 0) << read_file(directory / "stderr");
  std::string text;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t end = stream.find("\r\n", at);
    text += stream.substr(at, end - at) + "\n";
    at = end + 2;
  }
  EXPECT_TRUE(read_file(directory / "stdout") == text) << "the text of the paper, line by line";
  if (kPlainBuild) {
    EXPECT_LE(peak_kb, kResidentAtMost_kb) << "for " << stream.size() << " bytes";
  }

  // A device or a FIFO may never end: neither is read.
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& not_a_file : {fs::path("/dev/zero"), fifo}) {
    start({clacker_paper_program, "--text", not_a_file.string()});
    EXPECT_EQ(wait_for_exit(), 1) << not_a_file;
    EXPECT_EQ(read_file(directory / "stderr"),
              "clacker-paper: " + not_a_file.string() + ": not a regular file\n");
    EXPECT_EQ(read_file(directory / "stdout"), "");
  }
}

// An earlier paper of tens of MB: the PDF is drawn from it page by page in bounded memory; the
// end waits for that drawing, and a SIGTERM while it waits ends the tool with a whole PDF of the
// pages drawn, each drawn once, and every byte in the paper file.
TEST_F(PaperMemory, ALongPaperIsDrawnInBoundedMemoryAndASignalAtItsEndLeavesAWholePdf) {
  const std::string earlier = long_paper(32 << 20);
  std::ofstream(paper, std::ios::binary) << earlier;
  start({clacker_paper_program, paper.string(), "--", "/bin/sh", "-c",
         "printf 'typed now\\r\\n' > \"$LPT1\""});
  const pid_t tool = tool_.pid();
  const std::string children =
      "/proc/" + std::to_string(tool) + "/task/" + std::to_string(tool) + "/children";
  // The command has ended and some hundred pages are drawn: the end is waiting for the PDF.
  ASSERT_TRUE(eventually(
      [&] {
        if (!read_file(children).empty()) return false;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
          if (entry.path().filename().string().starts_with(".paper.pdf.") &&
              entry.file_size() > (1 << 20)) {
            return true;
          }
        }
        return false;
      },
      kPatience))
      << read_file(directory / "stderr");
  const long resident_kb = status_kb(tool, "VmHWM");
  if (kPlainBuild) {
    EXPECT_LE(resident_kb, kResidentAtMost_kb) << "for " << earlier.size() << " bytes";
  }

  ASSERT_EQ(kill(tool, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_TRUE(read_file(paper) == earlier + "typed now\r\n") << "every byte in the paper file";
  EXPECT_EQ(
      command_output("qpdf --check " + shell_quoted(pdf.string()) + " >/dev/null 2>&1; echo $?"),
      "0\n");
  const std::string pages_line =
      command_output("pdfinfo " + shell_quoted(pdf.string()) + " | grep '^Pages:'");
  ASSERT_TRUE(pages_line.starts_with("Pages:")) << pages_line;
  const int pages = std::stoi(pages_line.substr(6));
  // A page written twice would show here, even where the cross references hide the older copy.
  const std::string bytes = read_file(pdf);
  int objects = 0;
  for (std::size_t at = bytes.find("/Type /Page "); at != std::string::npos;
       at = bytes.find("/Type /Page ", at + 1)) {
    ++objects;
  }
  EXPECT_EQ(objects, pages) << "each page drawn into the file once";
  EXPECT_GT(pages, 0);
  EXPECT_LT(pages, static_cast<int>(earlier.size() / (66 * 80))) << "the drawing was given up";
  EXPECT_TRUE(pdf_text().starts_with("line 0 of a long paper ...")) << pdf_text().substr(0, 200);
  EXPECT_EQ(read_file(directory / "stderr"),
            "clacker-paper: " + pdf.string() + ": the end came while page " +
                std::to_string(pages + 1) +
                " was drawn; the PDF shows the paper up to there (the PDF is behind the paper "
                "file)\nclacker-paper: " +
                paper.string() + ": every byte received is in it\n");
  EXPECT_EQ(left_over(), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
