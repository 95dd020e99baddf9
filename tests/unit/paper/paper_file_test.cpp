// The paper file as it is: on a disk that fills (a small tmpfs of the test's own), on one with
// too little room or read-only, a FIFO, a device.
#include "paper/feed/paper_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A directory of the test's own, with a small disk mounted on it when the test asks.
class PaperOnADisk : public ::testing::Test {
 protected:
  PaperOnADisk() {
    char pattern[] = "/tmp/paper-disk-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory_ = pattern;
  }
  ~PaperOnADisk() override {
    disk_.reset();
    std::filesystem::remove_all(directory_);
  }
  // Mounts a tmpfs of size_bytes on the directory, or says why it cannot (the test skips).
  std::string mount(std::size_t size_bytes) {
    disk_.reset();
    disk_ = std::make_unique<fakes::SmallDisk>(directory_, size_bytes);
    return disk_->why_not();
  }
  void SetUp() override {
    ASSERT_FALSE(directory_.empty());
    if (const std::string why = mount(2 << 20); !why.empty()) {
      GTEST_SKIP() << why << ": a disk that fills needs one";
    }
  }
  std::string at(const std::string& name) const { return directory_ + "/" + name; }
  std::unique_ptr<PaperFile> open_paper(const std::string& path) {
    std::string refusal;
    std::unique_ptr<PaperFile> paper = PaperFile::open(path, refusal);
    EXPECT_TRUE(paper) << refusal;
    return paper;
  }

  std::string directory_;
  std::unique_ptr<fakes::SmallDisk> disk_;
};

using SmallDisk = PaperOnADisk;

TEST_F(SmallDisk, WhenTheDiskFillsEveryByteTakenAndAllThePtyHoldsStillFit) {
  const std::string path = at("paper.txt");
  { std::ofstream(path) << "earlier run\n"; }
  std::unique_ptr<PaperFile> paper = open_paper(path);
  ASSERT_TRUE(paper);
  ASSERT_TRUE(paper->reserving()) << "tmpfs reserves with fallocate";
  EXPECT_EQ(paper->state(), platform::VirtualPaper::ready);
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
  EXPECT_EQ(paper->state(), platform::VirtualPaper::out) << "the typewriter is told";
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
  std::unique_ptr<PaperFile> paper = open_paper(at("paper.txt"));
  ASSERT_TRUE(paper);
  ASSERT_TRUE(fakes::fill_up(at("filler")));
  while (const std::uint64_t room = paper->room()) paper->append(std::string(room, 'x'));
  EXPECT_EQ(paper->state(), platform::VirtualPaper::out);
  ASSERT_EQ(unlink(at("filler").c_str()), 0);
  EXPECT_GT(paper->room(), 0u);
  EXPECT_FALSE(paper->full());
  EXPECT_EQ(paper->state(), platform::VirtualPaper::ready);
  EXPECT_EQ(paper_file_report(*paper, "paper.txt"), "") << "nothing was missing in the end";
}

// A disk with less room than the reserve is refused at once, naming the disk and both sizes,
// and what was there is left as it was; a file made for the paper goes again.
TEST_F(PaperOnADisk, ADiskWithoutRoomForTheReserveIsRefused) {
  if (const std::string why = mount(64 * 1024); !why.empty()) GTEST_SKIP() << why;
  const std::string before = "earlier run\r\n";
  { std::ofstream(at("kept.txt"), std::ios::binary) << before; }
  struct statvfs disk {};
  ASSERT_EQ(statvfs(directory_.c_str(), &disk), 0);
  const std::string free_kb = std::to_string(disk.f_bfree * disk.f_frsize / 1024) + " KB";
  for (const std::string name : {"new.txt", "kept.txt"}) {
    std::string refusal;
    EXPECT_EQ(PaperFile::open(at(name), refusal), nullptr) << name;
    EXPECT_EQ(refusal, at(name) + ": too little room: the disk " + directory_ + " has " + free_kb +
                           " free, and the printer needs 96 KB there");
  }
  EXPECT_FALSE(std::filesystem::exists(at("new.txt"))) << "made for nothing, and gone";
  EXPECT_EQ(read_file(at("kept.txt")), before);
  EXPECT_EQ(std::filesystem::file_size(at("kept.txt")), before.size()) << "nothing reserved";
}

TEST_F(PaperOnADisk, AReadOnlyDiskIsNamed) {
  { std::ofstream(at("paper.txt")) << "x"; }
  ASSERT_TRUE(disk_->make_read_only());
  for (const std::string name : {"paper.txt", "new.txt"}) {
    std::string refusal;
    EXPECT_EQ(PaperFile::open(at(name), refusal), nullptr);
    EXPECT_EQ(refusal, at(name) + ": the disk " + directory_ + " is read-only");
  }
}

// A FIFO takes what its reader reads and a device what it takes; neither has a disk to be full,
// and what did not reach them is said as such.
TEST_F(PaperOnADisk, AFifoAndADeviceAreNamedAsWhatTheyAre) {
  const std::string fifo = at("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string refusal;
  EXPECT_EQ(PaperFile::open(fifo, refusal), nullptr);
  EXPECT_EQ(refusal,
            fifo + ": a FIFO that no program reads; start the program that reads it first");

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::unique_ptr<PaperFile> paper = open_paper(fifo);
  ASSERT_TRUE(paper);
  EXPECT_EQ(paper->kind(), PaperKind::fifo);
  EXPECT_FALSE(paper->reserving());
  paper->append("ab\r\n");
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 4);
  EXPECT_EQ(std::string(got), "ab\r\n");
  EXPECT_EQ(paper->state(), platform::VirtualPaper::ready);
  EXPECT_EQ(paper_file_report(*paper, fifo), "") << "every byte reached the reader";
  EXPECT_EQ(paper_whole_note(*paper, fifo), fifo + ": every byte received reached it");

  ::close(reader);
  signal(SIGPIPE, SIG_IGN);
  paper->append("cd\r\n");
  EXPECT_EQ(paper->state(), platform::VirtualPaper::failed) << "no room to wait for";
  EXPECT_EQ(paper->room(), 0u);
  EXPECT_EQ(paper_file_report(*paper, fifo),
            fifo + ": its reader has gone: 4 bytes of line 2 did not reach it");
  EXPECT_EQ(paper->close(), 0) << "nothing to give back, so nothing fails";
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
  std::string refusal;
  std::unique_ptr<PaperFile> paper = PaperFile::open("/dev/full", refusal);
  ASSERT_TRUE(paper) << refusal;
  EXPECT_EQ(paper->kind(), PaperKind::device);
  EXPECT_FALSE(paper->reserving());
  EXPECT_GT(paper->room(), 0u);
  paper->append("ab\r\n");
  EXPECT_EQ(paper->room(), 0u) << "no more is taken once the device has refused";
  EXPECT_EQ(paper->state(), platform::VirtualPaper::out);
  EXPECT_EQ(paper_file_report(*paper, "p"),
            "p: No space left on device: 4 bytes of line 1 did not reach it");
  paper->append("cd\r\nx");
  EXPECT_EQ(paper_file_report(*paper, "p"),
            "p: No space left on device: 9 bytes of lines 1 to 3 did not reach it");
  EXPECT_EQ(paper->close(), 0);
}

TEST(PaperFile, AFileThatCannotBeOpenedSaysWhy) {
  std::string refusal;
  EXPECT_EQ(PaperFile::open("/nonexistent-directory/paper.txt", refusal), nullptr);
  EXPECT_EQ(refusal, "/nonexistent-directory/paper.txt: No such file or directory");
  EXPECT_EQ(PaperFile::open("/tmp", refusal), nullptr);
  EXPECT_EQ(refusal, "/tmp: Is a directory");
}

}  // namespace
}  // namespace clacker::paper
