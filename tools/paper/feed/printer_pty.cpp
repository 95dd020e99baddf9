#include "paper/feed/printer_pty.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paper/pdf/leftovers.hpp"
#include "platform/io/write_all.hpp"

namespace clacker::paper {
namespace {

constexpr const char* kNamePrefix = "";
constexpr const char* kLinkName = "/lpt1";

bool usable_directory(const char* path) {
  struct stat found {};
  return path != nullptr && path[0] == '/' && stat(path, &found) == 0 && S_ISDIR(found.st_mode) &&
         access(path, W_OK | X_OK) == 0;
}

// Where the private directory goes: the user's runtime directory, removed at logout.
std::string runtime_directory() {
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = getenv(variable);
    if (usable_directory(value)) return value;
  }
  return "/tmp";
}

std::string failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<PrinterPty> PrinterPty::open(bool keep_open, std::string& failure) {
  std::unique_ptr<PrinterPty> pty(new PrinterPty());
  pty->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (pty->master_ < 0) {
    failure = failed("posix_openpt");
    return nullptr;
  }
  if (grantpt(pty->master_) != 0 || unlockpt(pty->master_) != 0) {
    failure = failed("unlockpt");
    return nullptr;
  }
  const char* slave_name = ptsname(pty->master_);
  if (slave_name == nullptr) {
    failure = failed("ptsname");
    return nullptr;
  }
  pty->device_ = slave_name;

  // Raw from the start, so that nothing is altered even before the writer sets it up itself.
  struct termios settings {};
  if (tcgetattr(pty->master_, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(pty->master_, TCSANOW, &settings);
  }
  if (keep_open) {
    pty->keeper_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->keeper_ < 0) {
      failure = failed(pty->device_);
      return nullptr;
    }
  }

  const std::string base = runtime_directory();
  remove_leftovers(base, kNamePrefix);
  std::string directory = temporary_pattern(base, kNamePrefix);
  if (mkdtemp(directory.data()) == nullptr) {
    failure = failed(base);
    return nullptr;
  }
  pty->directory_ = directory;
  // The status is written while there is surely room for it, before anyone can read the link.
  const std::string status_path =
      directory + "/" + std::string(platform::kVirtualPrinterStatusName);
  pty->status_ = ::open(status_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (pty->status_ < 0) {
    failure = failed(status_path);
    return nullptr;
  }
  pty->status_path_ = status_path;
  if (const int error_code =
          platform::write_all(pty->status_, platform::virtual_paper_line(pty->told_));
      error_code != 0) {
    errno = error_code;
    failure = failed(status_path);
    return nullptr;
  }
  // Whose the link is, held for this run's whole life, before anyone can read the link.
  if (!pty->take_ownership(failure)) return nullptr;
  const std::string path = directory + kLinkName;
  if (symlink(pty->device_.c_str(), path.c_str()) != 0) {
    failure = failed(path);
    return nullptr;
  }
  pty->path_ = path;
  return pty;
}

bool PrinterPty::take_ownership(std::string& failure) {
  struct stat terminal {};
  if (stat(device_.c_str(), &terminal) != 0) {
    failure = failed(device_);
    return false;
  }
  const std::string owner_path = directory_ + "/" + std::string(platform::kVirtualPrinterOwnerName);
  owner_ = ::open(owner_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (owner_ < 0) {
    failure = failed(owner_path);
    return false;
  }
  owner_path_ = owner_path;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const platform::VirtualPrinterOwner owner{
      .pid = getpid(),
      .rdev = terminal.st_rdev,
      .inode = terminal.st_ino,
      .made_s = terminal.st_ctim.tv_sec,
      .made_ns = terminal.st_ctim.tv_nsec,
  };
  int error_code = fcntl(owner_, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
  // A file system without such locks cannot tell the typewriter either: the terminal's identity
  // then decides alone.
  if (error_code == EINVAL || error_code == ENOLCK || error_code == EOPNOTSUPP) error_code = 0;
  if (error_code == 0) {
    error_code = platform::write_all(owner_, platform::virtual_printer_owner_line(owner));
  }
  if (error_code != 0) {
    errno = error_code;
    failure = failed(owner_path);
    return false;
  }
  return true;
}

PrinterPty::~PrinterPty() {
  // The link goes first and the terminal last: while the link stands, the terminal is ours.
  if (!path_.empty()) unlink(path_.c_str());
  if (!status_path_.empty()) unlink(status_path_.c_str());
  if (status_ >= 0) close(status_);
  if (!owner_path_.empty()) unlink(owner_path_.c_str());
  if (owner_ >= 0) close(owner_);
  if (!directory_.empty()) rmdir(directory_.c_str());
  if (keeper_ >= 0) close(keeper_);
  if (master_ >= 0) close(master_);
}

void PrinterPty::tell_paper(platform::VirtualPaper paper) {
  if (paper == told_ || status_ < 0) return;
  // In place, within the block written at open: no room is needed on a disk that has none.
  const std::string_view line = platform::virtual_paper_line(paper);
  if (pwrite(status_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
      ftruncate(status_, static_cast<off_t>(line.size())) != 0) {
    return;  // the typewriter then tells a time-out; the end tells the disk
  }
  told_ = paper;
}

}  // namespace clacker::paper
