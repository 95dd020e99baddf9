// clacker-paper on its own as a user runs it: the paper file (a regular file on a disk with room
// or without, a FIFO, a device, a read-only disk), the PDF beside it, the text view, the help.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/eventually.hpp"
#include "harness/files.hpp"
#include "harness/page_text.hpp"
#include "harness/program_paths.hpp"
#include "small_disk.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PaperFiles : public ::testing::Test {
 protected:
  PaperFiles() {
    char pattern[] = "/tmp/virtual-printer-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory = pattern;
    paper = directory / "paper.txt";
    pdf = directory / "paper.pdf";
  }
  ~PaperFiles() override {
    tool_.stop();
    fs::remove_all(directory);
  }

  void start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), clacker_paper_program);
    ASSERT_TRUE(tool_.start(arguments, directory / "stdout", directory / "stderr"));
  }

  // The exit status once the tool has ended by itself, or -1 if it is still running.
  int wait_for_exit() { return tool_.wait_for_exit(); }

  std::string printer_path() {
    const fs::path path_file = directory / "printer";
    eventually([&] { return fs::exists(path_file); });
    std::string path = read_file(path_file);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }

  std::string pdf_text(const fs::path& file) {
    return command_output("pdftotext -layout '" + file.string() + "' - 2>/dev/null");
  }

  fs::path directory;
  fs::path paper;
  fs::path pdf;
  ChildProcess tool_;
};

TEST_F(PaperFiles, ThePdfGrowsLineByLineAndEveryVersionIsWhole) {
  std::ofstream(paper, std::ios::binary) << "from before\r\n";
  start({"--path-file", (directory / "printer").string(), paper.string()});
  const std::string printer = printer_path();
  ASSERT_FALSE(printer.empty());
  const int fd = open(printer.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);

  std::string expected = "from before\n";
  ino_t last_version = 0;
  for (const std::string line : {"first line", "second \x82l\x82ment", "third"}) {
    const std::string bytes = line + "\r\n";
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    expected += line == "second \x82l\x82ment" ? "second élément\n" : line + "\n";
    // Each version is caught under its own name, so that it is checked as it was published.
    ASSERT_TRUE(eventually([&] {
      const fs::path caught = directory / "caught.pdf";
      fs::remove(caught);
      if (link(pdf.c_str(), caught.c_str()) != 0) return false;
      struct stat version {};
      stat(caught.c_str(), &version);
      if (version.st_ino != last_version) {
        last_version = version.st_ino;
        EXPECT_EQ(command_output("qpdf --check '" + caught.string() + "' >/dev/null 2>&1; echo $?"),
                  "0\n");
      }
      return pdf_text(caught).starts_with(expected);
    })) << "the PDF does not show:\n"
        << expected << "but:\n"
        << pdf_text(pdf);
  }
  close(fd);
  kill(tool_.pid(), SIGTERM);
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(paper), "from before\r\nfirst line\r\nsecond \x82l\x82ment\r\nthird\r\n");
  EXPECT_TRUE(read_file(directory / "stderr").starts_with("clacker-paper: printing to "));
}

TEST_F(PaperFiles, WhereThePdfGoes) {
  const std::string write_line = "printf 'x\\r\\n' > \"$LPT1\"";
  start({paper.string(), "--", "/bin/sh", "-c", write_line});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(pdf_text(pdf).substr(0, 2), "x\n");

  const fs::path named = directory / "named.pdf";
  start({"--pdf", named.string(), "--paper", "a4", "--look", "greenbar", paper.string(), "--",
         "/bin/sh", "-c", write_line});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_NE(command_output("pdfinfo '" + named.string() + "'").find("(A4)"), std::string::npos);

  fs::remove(pdf);
  start({"--no-pdf", paper.string(), "--", "/bin/sh", "-c", write_line});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(read_file(paper), "x\r\nx\r\nx\r\n");
}

// Without a destination the sheet is the system's paper as libpaper gives it (PAPERSIZE, then
// the file PAPERCONF names, then /etc/papersize), else US Letter; --paper names any size
// libpaper knows, and a name it does not know is a wrong command line.
TEST_F(PaperFiles, ThePaperIsTheSystemsUnlessOneIsNamed) {
  const fs::path legal_conf = directory / "papersize";
  std::ofstream(legal_conf) << "legal\n";
  struct Case {
    std::string papersize;  // empty: unset
    std::string paperconf;
    std::vector<std::string> options;
    std::string size;  // as pdfinfo names it
    std::string name;
  };
  const std::string missing = (directory / "no-such-papersize").string();
  for (const Case& c : {
           Case{"a5", legal_conf.string(), {}, "419.528 x 595.276 pts", "a5"},
           Case{"", legal_conf.string(), {}, "612 x 1008 pts", "legal"},
           Case{"", missing, {}, "612 x 792 pts (letter)", "letter"},
           Case{"nonsense", missing, {}, "612 x 792 pts (letter)", "letter"},
           Case{"a5", missing, {"--paper", "A4"}, "595.276 x 841.89 pts (A4)", "a4"},
           Case{"", missing, {"--paper=tabloid"}, "792 x 1224 pts", "tabloid"},
       }) {
    SCOPED_TRACE(c.papersize + " " + c.paperconf + " " + (c.options.empty() ? "" : c.options[0]));
    if (c.papersize.empty()) {
      unsetenv("PAPERSIZE");
    } else {
      setenv("PAPERSIZE", c.papersize.c_str(), 1);
    }
    setenv("PAPERCONF", c.paperconf.c_str(), 1);
    std::vector<std::string> arguments = c.options;
    for (const std::string& rest :
         {paper.string(), std::string("--"), std::string("/bin/sh"), std::string("-c"),
          std::string("printf 'x\\r\\n' > \"$LPT1\"")}) {
      arguments.push_back(rest);
    }
    start(arguments);
    EXPECT_EQ(wait_for_exit(), 0) << read_file(directory / "stderr");
    const std::string info = pdf_info(pdf);
    EXPECT_NE(info.find("Page size:       " + c.size), std::string::npos) << info;
    EXPECT_NE(info.find("Paper:           " + c.name + "\n"), std::string::npos) << info;
  }
  start({"--paper", "napkin", paper.string()});
  EXPECT_EQ(wait_for_exit(), 2);
  EXPECT_EQ(read_file(directory / "stderr"),
            "clacker-paper: invalid --paper value 'napkin': use a paper size that libpaper knows "
            "(paperconf -a lists them)\nTry 'clacker-paper --help' for more information.\n");
  unsetenv("PAPERSIZE");
  unsetenv("PAPERCONF");
}

TEST_F(PaperFiles, APdfThatCannotBeWrittenLosesNoByteAndIsToldOnce) {
  const fs::path nowhere = directory / "gone" / "paper.pdf";
  const fs::path no_fonts = directory / "fonts.conf";
  std::ofstream(no_fonts) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  struct Case {
    std::string name;
    fs::path pdf;
    std::string fontconfig_file;
    std::string failure;
  };
  for (const Case& c :
       {Case{"a directory that is gone", nowhere, "", "No such file or directory"},
        Case{"no font", pdf, no_fonts.string(),
             "no monospace font with every code page 437 glyph, such as fonts-dejavu-core's; the "
             "drawing stopped"}}) {
    fs::remove(paper);
    if (!c.fontconfig_file.empty()) setenv("FONTCONFIG_FILE", c.fontconfig_file.c_str(), 1);
    start({"--pdf", c.pdf.string(), paper.string(), "--", "/bin/sh", "-c",
           "for n in 1 2 3; do printf 'line %s\\r\\n' $n > \"$LPT1\"; done; exit 4"});
    unsetenv("FONTCONFIG_FILE");
    EXPECT_EQ(wait_for_exit(), 4) << c.name;  // the command's own status, as ever
    EXPECT_EQ(read_file(paper), "line 1\r\nline 2\r\nline 3\r\n") << c.name;
    EXPECT_EQ(read_file(directory / "stderr"),
              "clacker-paper: " + c.pdf.string() + ": " + c.failure +
                  " (the PDF is behind the paper file)\nclacker-paper: " + paper.string() +
                  ": every byte received is in it\n")
        << c.name;
    EXPECT_FALSE(fs::exists(c.pdf)) << c.name;
  }
}

// A disk smaller than the reserve, or read-only, and a FIFO that nobody reads are refused
// before the command runs, each named as what it is; what was there stays as it was.
TEST_F(PaperFiles, APaperThatCannotTakeTheBytesIsRefusedBeforeTheCommandRuns) {
  const fs::path disk_directory = directory / "disk";
  fs::create_directory(disk_directory);
  clacker::fakes::SmallDisk disk(disk_directory, 64 * 1024);
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not() << ": a small disk needs one";
  const fs::path kept = disk_directory / "kept.txt";
  std::ofstream(kept, std::ios::binary) << "earlier\r\n";
  const std::string free_kb = std::to_string(fs::space(disk_directory).free / 1024) + " KB";
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path ran = directory / "ran";

  struct Case {
    std::string name;
    fs::path paper;
    std::string refusal;
    bool read_only = false;
  };
  for (const Case& c : {
           Case{"a new file on a small disk", disk_directory / "new.txt",
                ": too little room: the disk " + disk_directory.string() + " has " + free_kb +
                    " free, and the printer needs 96 KB there"},
           Case{"a file there on a small disk", kept,
                ": too little room: the disk " + disk_directory.string() + " has " + free_kb +
                    " free, and the printer needs 96 KB there"},
           Case{"a FIFO that nobody reads", fifo,
                ": a FIFO that no program reads; start the program that reads it first"},
           Case{"a read-only disk", kept, ": the disk " + disk_directory.string() + " is read-only",
                true},
       }) {
    if (c.read_only) {
      ASSERT_TRUE(disk.make_read_only()) << c.name;
    }
    start({"--pdf", (directory / "paper.pdf").string(), c.paper.string(), "--", "/bin/sh", "-c",
           "touch '" + ran.string() + "'"});
    EXPECT_EQ(wait_for_exit(), 1) << c.name;
    EXPECT_EQ(read_file(directory / "stderr"),
              "clacker-paper: " + c.paper.string() + c.refusal + "\n")
        << c.name;
    EXPECT_FALSE(fs::exists(ran)) << c.name << ": the command never ran";
  }
  EXPECT_FALSE(fs::exists(disk_directory / "new.txt")) << "made for nothing, and gone again";
  EXPECT_EQ(read_file(kept), "earlier\r\n");
  EXPECT_EQ(fs::file_size(kept), 9u) << "nothing of a reserve left in it";
}

// A FIFO with its reader and a device: every byte that reached them is not called lost, and
// what a device refused is told as the device's own failure, not a full disk.
TEST_F(PaperFiles, AFifoAndADeviceAreNamedAsWhatTheyAre) {
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The test reads it: the bytes wait in the FIFO until then.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string write_lines = "printf 'one\\r\\ntwo\\r\\n' > \"$LPT1\"";
  start({"--no-pdf", fifo.string(), "--", "/bin/sh", "-c", write_lines});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(directory / "stderr"), "") << "nothing to tell";
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got - 1), 10);
  EXPECT_EQ(std::string(got), "one\r\ntwo\r\n");
  close(reader);

  start({"--pdf", (directory / "paper.pdf").string(), "/dev/full", "--", "/bin/sh", "-c",
         write_lines});
  EXPECT_EQ(wait_for_exit(), 1) << "bytes are missing";
  EXPECT_EQ(read_file(directory / "stderr"),
            "clacker-paper: /dev/full: No space left on device: 10 bytes of lines 1 to 2 did not "
            "reach it\n");
}

TEST_F(PaperFiles, TextViewHelpAndVersion) {
  std::ofstream(paper, std::ios::binary) << "caf\x82 \x1b"
                                            "Ebold\x1b"
                                            "F\r\nx\b_\r\n\xc9\xcd\xbb\r\n";
  start({"--text", paper.string()});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(directory / "stdout"), "café bold\nx\n╔═╗\n");

  for (const std::string option : {"--help", "--version"}) {
    start({option});
    EXPECT_EQ(wait_for_exit(), 0) << option;
    EXPECT_TRUE(read_file(directory / "stdout")
                    .starts_with(option == "--help" ? "Usage: clacker-paper" : "clacker-paper "))
        << option;
    EXPECT_EQ(read_file(directory / "stderr"), "") << option;
  }
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--look", "shiny", paper.string()},
        {"--print-look", "plain", paper.string()},
        {"--pdf", paper.string(), paper.string()},
        {"--text", paper.string(), "--", "/bin/true"}}) {
    start(wrong);
    EXPECT_EQ(wait_for_exit(), 2) << wrong[0];
  }
}

// Each run finds the printer as at power-on: a state that one run leaves open (deselected, a
// command waiting for its bytes) hides nothing of the next, while the paper file holds exactly
// the bytes received; the index beside it says where each run began, and is rebuilt when missing.
TEST_F(PaperFiles, EachRunBeginsAsAPrinterAtPowerOn) {
  const fs::path index = directory / "paper.txt.runs";
  const auto print_run = [&](const std::string& bytes) {
    start(
        {"--no-pdf", paper.string(), "--", "/bin/sh", "-c", "printf '" + bytes + "' > \"$LPT1\""});
    EXPECT_EQ(wait_for_exit(), 0) << read_file(directory / "stderr");
  };
  const std::string heading = "# clacker-paper: where each run's bytes begin in the paper file\n";
  print_run("one\\r\\n\\023");  // ends deselected
  EXPECT_EQ(read_file(index), heading + "0\n");
  fs::remove(index);
  print_run("two\\r\\n\\033");  // ends with a lone ESC
  EXPECT_EQ(read_file(index), heading + "0\n6\n") << "rebuilt, with this run's start";
  start({"--pdf", pdf.string(), paper.string(), "--", "/bin/sh", "-c",
         "printf 'three\\r\\n' > \"$LPT1\""});
  EXPECT_EQ(wait_for_exit(), 0) << read_file(directory / "stderr");
  EXPECT_EQ(read_file(index), heading + "0\n6\n12\n");

  EXPECT_EQ(read_file(paper), "one\r\n\x13two\r\n\x1bthree\r\n") << "exactly the bytes received";
  start({"--text", paper.string()});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(directory / "stdout"), "one\ntwo\nthree\n");
  const std::string drawn = pdf_text(pdf);
  for (const char* line : {"one", "two", "three"}) {
    EXPECT_NE(drawn.find(line), std::string::npos) << line << " in the PDF: " << drawn;
  }
  // Within one run the printer keeps its state, as it always did.
  std::ofstream(paper, std::ios::binary) << "one\r\n\x13two\r\n";
  fs::remove(index);
  start({"--text", paper.string()});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(directory / "stdout"), "one\n");
}

}  // namespace
}  // namespace e2e
