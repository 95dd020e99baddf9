// What clacker-paper may take, write over and remove: its path file only under a free name, its
// PDF only over a regular file, its paper file only while no other run prints on it, and at the
// end only what this run made. Every other kind of file is made in the test's own directory and
// must come through unchanged.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/eventually.hpp"
#include "harness/files.hpp"
#include "harness/program_paths.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a name stands for, to see that it came through untouched.
struct Node {
  bool exists = false;
  mode_t mode = 0;
  ino_t inode = 0;
  dev_t rdev = 0;
  std::string content;  // a regular file's
  bool operator==(const Node&) const = default;
};

Node node_at(const fs::path& path) {
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0) return {};
  return {true, found.st_mode, found.st_ino, found.st_rdev,
          S_ISREG(found.st_mode) ? read_file(path) : std::string()};
}

// Makes a file of the kind named at path; false when the kind is unknown or making failed.
bool make_node(const std::string& kind, const fs::path& path) {
  if (kind == "regular file") {
    std::ofstream(path) << "notes of my own\n";
    return fs::exists(path);
  }
  if (kind == "directory") return mkdir(path.c_str(), 0755) == 0;
  if (kind == "FIFO") return mkfifo(path.c_str(), 0644) == 0;
  if (kind == "character device") return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  if (kind == "block device") return mknod(path.c_str(), S_IFBLK | 0644, makedev(7, 200)) == 0;
  if (kind == "symbolic link") return symlink("elsewhere", path.c_str()) == 0;
  if (kind == "socket") {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
  }
  return false;
}

class PaperNames : public ::testing::Test {
 protected:
  PaperNames() {
    char pattern[] = "/tmp/paper-names-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory = pattern;
    paper = directory / "paper.txt";
  }
  ~PaperNames() override {
    tool_.stop();
    fs::remove_all(directory);
  }

  // Standard output and standard error go to NAME.stdout and NAME.stderr in the directory.
  void start(std::vector<std::string> arguments, const std::string& name = "run") {
    arguments.insert(arguments.begin(), clacker_paper_program);
    ASSERT_TRUE(
        tool_.start(arguments, directory / (name + ".stdout"), directory / (name + ".stderr")));
  }

  int wait_for_exit() { return tool_.wait_for_exit(); }

  std::string errors(const std::string& name = "run") const {
    return read_file(directory / (name + ".stderr"));
  }

  fs::path directory;
  fs::path paper;
  ChildProcess tool_;
};

// Refused before anything is made: no paper file, no command, the name as it was.
TEST_F(PaperNames, TakenNamesAreRefusedAtStartAndComeThroughUnchanged) {
  struct Case {
    std::string option;
    std::string kind;
  };
  const std::vector<Case> cases{
      {"--path-file", "regular file"},
      {"--path-file", "directory"},
      {"--path-file", "FIFO"},
      {"--path-file", "character device"},
      {"--path-file", "socket"},
      {"--path-file", "symbolic link"},
      {"--pdf", "directory"},
      {"--pdf", "FIFO"},
      {"--pdf", "character device"},
      {"--pdf", "block device"},
      {"--pdf", "socket"},
      {"--pdf", "symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " on a " + c.kind);
    const fs::path name = directory / "taken";
    ASSERT_TRUE(make_node(c.kind, name));
    const Node before = node_at(name);
    const fs::path ran = directory / "ran";
    start(
        {c.option, name.string(), paper.string(), "--", "/bin/sh", "-c", "touch " + ran.string()});
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_EQ(node_at(name), before);
    const std::string said = errors();
    EXPECT_TRUE(said.starts_with("clacker-paper: " + name.string() + ": ")) << said;
    EXPECT_NE(said.find(c.kind == "regular file" ? "exists already" : "a " + c.kind),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(ran)) << "the command ran";
    EXPECT_FALSE(fs::exists(paper)) << "the paper file was made";
    fs::remove_all(name);
  }
}

// A regular file at --pdf is an earlier PDF: it is drawn anew.
TEST_F(PaperNames, APdfOverARegularFileIsDrawnAnew) {
  const fs::path pdf = directory / "view.pdf";
  std::ofstream(pdf) << "an old view\n";
  start({"--pdf", pdf.string(), paper.string(), "--", "/bin/sh", "-c",
         "printf 'a line\\r\\n' > \"$LPT1\""});
  EXPECT_EQ(wait_for_exit(), 0) << errors();
  EXPECT_TRUE(read_file(pdf).starts_with("%PDF-"));
}

// The end removes the path file only while it is the one this run made: one put in its place
// meanwhile stays, and so does everything else in the directory.
TEST_F(PaperNames, TheEndRemovesOnlyThePathFileItMade) {
  const fs::path path_file = directory / "printer";
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced meanwhile" : "left as made");
    start({"--no-pdf", "--path-file", path_file.string(), paper.string()});
    ASSERT_TRUE(eventually([&] { return fs::exists(path_file); }));
    EXPECT_TRUE(read_file(path_file).ends_with("/lpt1\n"));
    if (replaced) {
      const fs::path other = directory / "other";
      std::ofstream(other) << "somebody else's\n";
      fs::rename(other, path_file);
    }
    kill(tool_.pid(), SIGTERM);
    EXPECT_EQ(wait_for_exit(), 0) << errors();
    EXPECT_EQ(fs::exists(path_file), replaced);
    if (replaced) {
      EXPECT_EQ(read_file(path_file), "somebody else's\n");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(directory)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected =
        replaced
            ? std::vector<std::string>{"paper.txt", "paper.txt.runs", "printer", "run.stderr",
                                       "run.stdout"}
            : std::vector<std::string>{"paper.txt", "paper.txt.runs", "run.stderr", "run.stdout"};
    EXPECT_EQ(left, expected);
    fs::remove(path_file);
  }
}

// One clacker-paper per paper file: a second is refused before its command runs, naming the
// first; once the first has gone, even by SIGKILL, the paper is free again.
TEST_F(PaperNames, ASecondRunOnAPaperInUseIsRefusedNamingTheFirst) {
  const fs::path path_file = directory / "printer";
  start({"--no-pdf", "--path-file", path_file.string(), paper.string()}, "first");
  const pid_t first = tool_.release();
  ASSERT_TRUE(eventually([&] { return fs::exists(path_file); }));
  const fs::path ran = directory / "ran";
  start({"--no-pdf", paper.string(), "--", "/bin/sh", "-c", "touch " + ran.string()}, "second");
  EXPECT_EQ(wait_for_exit(), 1);
  EXPECT_EQ(errors("second"), "clacker-paper: " + paper.string() + ": in use by process " +
                                  std::to_string(first) +
                                  ", clacker-paper; one clacker-paper prints on a paper file at a "
                                  "time\n");
  EXPECT_FALSE(fs::exists(ran)) << "the command ran";

  kill(first, SIGKILL);
  EXPECT_EQ(wait_for_exit_of(first), 128 + SIGKILL);
  start({"--no-pdf", paper.string(), "--", "/bin/sh", "-c", "touch " + ran.string()}, "third");
  EXPECT_EQ(wait_for_exit(), 0) << errors("third");
  EXPECT_TRUE(fs::exists(ran));
}

// Every name and value that a message repeats shows its control characters made visible: none
// of them reaches standard error, which is often the terminal.
TEST_F(PaperNames, NamesAndValuesInMessagesShowTheirControlCharacters) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;  // the start of the first line
  };
  const std::string missing = (directory / "no\x1b[2Jsuch").string();
  const std::string shown = (directory / "no?[2Jsuch").string();
  const fs::path c1_directory = directory /
                                "\xc2\x9b"
                                "0m";
  fs::create_directory(c1_directory);
  const fs::path taken = directory / "pf\n\x1b[1m";
  std::ofstream(taken) << "mine\n";
  const std::vector<Case> cases{
      {{"--look", "\x1b]0;x\x07", paper.string()},
       2,
       "clacker-paper: invalid --look value '?]0;x?': use plain"},
      {{"--no-pdf", missing + "/paper.txt", "--", "/bin/true"},
       1,
       "clacker-paper: " + shown + "/paper.txt: No such file or directory"},
      {{"--no-pdf", c1_directory.string(), "--", "/bin/true"},
       1,
       "clacker-paper: " + directory.string() + "/?0m: Is a directory"},
      {{"--path-file", taken.string(), paper.string(), "--", "/bin/true"},
       1,
       "clacker-paper: " + directory.string() + "/pf??[1m: exists already"},
      {{"--print", "q\x1b[2J", paper.string(), "--", "/bin/true"},
       1,
       "clacker-paper: cannot print on q?[2J: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    start(c.arguments);
    EXPECT_EQ(wait_for_exit(), c.status);
    const std::string said = errors();
    EXPECT_TRUE(said.starts_with(c.said)) << said;
    EXPECT_EQ(said.find_first_of("\x1b\x07\x9b"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace e2e
