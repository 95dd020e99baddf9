#include "paper/feed/printer_pty.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paper/pdf/leftovers.hpp"

namespace clacker::paper {
namespace {

constexpr const char* kNamePrefix = "";
constexpr const char* kLinkName = "/lpt1";
constexpr const char* kDiskFullName = "/disk-full";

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
  const std::string path = directory + kLinkName;
  if (symlink(pty->device_.c_str(), path.c_str()) != 0) {
    failure = failed(path);
    return nullptr;
  }
  pty->path_ = path;
  return pty;
}

PrinterPty::~PrinterPty() {
  if (!path_.empty()) unlink(path_.c_str());
  if (!directory_.empty()) {
    unlink((directory_ + kDiskFullName).c_str());
    rmdir(directory_.c_str());
  }
  if (keeper_ >= 0) close(keeper_);
  if (master_ >= 0) close(master_);
}

void PrinterPty::tell_disk_full(bool full) {
  if (full == disk_full_told_ || directory_.empty()) return;
  const std::string note = directory_ + kDiskFullName;
  if (full) {
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;  // the typewriter then tells a time-out; the end tells the disk
    close(fd);
  } else {
    unlink(note.c_str());
  }
  disk_full_told_ = full;
}

}  // namespace clacker::paper
