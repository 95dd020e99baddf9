// The paper file on a disk that fills: a small tmpfs of the test's own, mounted in a private
// mount namespace so that nothing of it is seen outside the test's process.
#include "paper/feed/paper_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "small_disk.hpp"

namespace clacker::paper {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paper-disk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    if (const std::string why = fakes::mount_small_disk(directory_, 2 << 20); !why.empty()) {
      GTEST_SKIP() << why << ": a disk that fills needs one";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    if (!directory_.empty()) rmdir(directory_.c_str());
  }
  std::string at(const std::string& name) const { return directory_ + "/" + name; }

 private:
  std::string directory_;
  bool mounted_ = false;
};

TEST_F(SmallDisk, WhenTheDiskFillsEveryByteTakenAndAllThePtyHoldsStillFit) {
  const std::string path = at("paper.txt");
  { std::ofstream(path) << "earlier run\n"; }
  std::unique_ptr<PaperFile> paper = PaperFile::open(path);
  ASSERT_TRUE(paper);
  ASSERT_TRUE(paper->reserving()) << "tmpfs reserves with fallocate";
  ASSERT_TRUE(fakes::fill_up(at("filler")));

  // Lines as the typewriter sends them, taken only as far as the paper says there is room.
  std::string sent = "earlier run\n";
  std::uint64_t line = 0;
  while (const std::uint64_t room = paper->room()) {
    std::string bytes = "line " + std::to_string(++line) + "\r\n";
    bytes.resize(std::min<std::uint64_t>(bytes.size(), room));
    paper->append(bytes);
    sent += bytes;
    ASSERT_LT(line, 1'000'000u) << "the reserve never ran out";
  }
  EXPECT_TRUE(paper->full());
  // What the pseudo-terminal can still hold on the way, appended at the end.
  const std::string in_the_pty(kPtyHoldsAtMost, 'p');
  paper->append(in_the_pty);
  sent += in_the_pty;
  EXPECT_EQ(paper->missing_bytes(), 0u);

  struct stat seen {};
  ASSERT_EQ(stat(path.c_str(), &seen), 0);
  EXPECT_EQ(static_cast<std::size_t>(seen.st_size), sent.size())
      << "the reserve is not in the size";
  EXPECT_EQ(paper->close(), 0);
  EXPECT_EQ(read_file(path), sent);
  const std::size_t into_last_line = sent.size() - sent.rfind('\n') - 1;
  EXPECT_EQ(paper_file_report(*paper, "paper.txt"),
            "paper.txt: the disk is full: every byte received is in it, up to byte " +
                std::to_string(into_last_line) + " of line " +
                std::to_string(paper->current_line()) + "; no more was taken");
  EXPECT_EQ(paper->current_line(),
            static_cast<std::uint64_t>(std::count(sent.begin(), sent.end(), '\n')) + 1)
      << "lines are counted from the file's start, the earlier run's included";
}

TEST_F(SmallDisk, RoomComesBackWhenTheDiskHasSomeAgain) {
  std::unique_ptr<PaperFile> paper = PaperFile::open(at("paper.txt"));
  ASSERT_TRUE(paper);
  ASSERT_TRUE(fakes::fill_up(at("filler")));
  while (const std::uint64_t room = paper->room()) paper->append(std::string(room, 'x'));
  EXPECT_TRUE(paper->full());
  ASSERT_EQ(unlink(at("filler").c_str()), 0);
  EXPECT_GT(paper->room(), 0u);
  EXPECT_FALSE(paper->full());
  EXPECT_EQ(paper_file_report(*paper, "paper.txt"), "") << "nothing was missing in the end";
}

// The reserve is only as good as this bound: what a writer can hand to a pseudo-terminal in
// raw mode that its reader has not read.
TEST(PaperFile, APseudoTerminalHoldsLessThanTheReserveKeepsForIt) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  std::uint64_t held = 0;
  const std::string block(512, 'x');
  // Until the terminal stays unwritable for a while: the kernel moves bytes on in steps.
  for (;;) {
    const ssize_t written = write(slave, block.data(), block.size());
    if (written > 0) {
      held += static_cast<std::uint64_t>(written);
      ASSERT_LT(held, kPtyHoldsAtMost) << "the pseudo-terminal holds more than the reserve allows";
      continue;
    }
    ASSERT_EQ(errno, EAGAIN);
    pollfd writable{slave, POLLOUT, 0};
    if (poll(&writable, 1, 200) == 0) break;
  }
  EXPECT_GT(held, 0u);
  close(slave);
  close(master);
}

TEST(PaperFile, BytesThatCannotBeWrittenAreCountedByLine) {
  std::unique_ptr<PaperFile> paper = PaperFile::open("/dev/full");
  ASSERT_TRUE(paper);
  EXPECT_FALSE(paper->reserving());
  EXPECT_GT(paper->room(), 0u);
  paper->append("ab\r\n");
  EXPECT_EQ(paper->room(), 0u) << "no more is taken once the disk has refused";
  EXPECT_EQ(paper_file_report(*paper, "p"), "p: the disk is full: 4 bytes of line 1 are not in it");
  paper->append("cd\r\nx");
  EXPECT_EQ(paper_file_report(*paper, "p"),
            "p: the disk is full: 9 bytes of lines 1 to 3 are not in it");
  EXPECT_EQ(paper->close(), 0);
}

TEST(PaperFile, AFileThatCannotBeOpenedSaysWhy) {
  EXPECT_EQ(PaperFile::open("/nonexistent-directory/paper.txt"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace clacker::paper
