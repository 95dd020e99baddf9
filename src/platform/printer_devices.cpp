/*
 * Opens, sets up, writes to and closes the printer device with Linux system calls.
 * printer_device_open settles the address and leaves the descriptor in fd_ and its kind in
 * device_class_, which the later calls go by. Writing, draining and the presence check each put a
 * short-lived FdLink over that descriptor, which borrows it and does not close it. A query
 * switches a terminal to raw mode and saves its former settings. The destructor, the normal close
 * and the fatal-signal step all end in close_now, which puts those settings back.
 */
#include "platform/printer_devices.hpp"

#include <fcntl.h>
#include <linux/lp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/printer_write.hpp"
#include "platform/signals.hpp"

namespace clacker::platform {

using console::PrinterFailure;

namespace {

constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinorLimit = 16;  // usblp takes the first minors of the USB major

PrinterFailure sort_errno(PrinterDeviceClass device, int error_code) {
  return sort_printer_failure({device, error_code, false, false, std::nullopt});
}

// Milliseconds left until the deadline, rounded up so that a wait never ends early.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // With 0.3 milliseconds left this gives 1; cutting it down to 0 would make poll_writable report
  // the deadline as passed too early.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // A wait longer than an int can hold is shortened, which does no harm: poll_writable goes round
  // again after an empty poll and works out the rest.
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Polls one descriptor for writing until the deadline. A socket's pending error is fetched.
WaitResult poll_writable(int fd, bool socket, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) return {WaitOutcome::deadline_passed, 0};
    pollfd entry{fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {WaitOutcome::failed, errno};
    }
    if (ready == 0) continue;
    if ((entry.revents & POLLNVAL) != 0) return {WaitOutcome::failed, EBADF};
    // Looked at before POLLOUT, because poll can report both at once and a failed connection would
    // then pass for a writable one. A socket gives its own error, and if that is 0 the other flags
    // decide; any other descriptor gives EIO.
    if ((entry.revents & POLLERR) != 0) {
      int pending = EIO;
      socklen_t length = sizeof pending;
      if (socket && getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
      if (pending != 0) return {WaitOutcome::failed, pending};
    }
    if ((entry.revents & POLLOUT) != 0) return {WaitOutcome::writable, 0};
    if ((entry.revents & POLLHUP) != 0) return {WaitOutcome::hung_up, 0};
  }
}

class FdLink : public PrinterLink {
 public:
  FdLink(int fd, bool socket) : fd_(fd), socket_(socket) {}

  int try_write(std::uint8_t byte) override {
    // Without MSG_NOSIGNAL, sending on a connection that the other end has closed would raise
    // SIGPIPE, which ends the process by default; with it the caller gets EPIPE.
    const ssize_t written =
        socket_ ? send(fd_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd_, &byte, 1);
    if (written == 1) return 0;
    return written < 0 ? errno : EAGAIN;
  }

  WaitResult wait_writable(time_point deadline) override {
    return poll_writable(fd_, socket_, deadline);
  }

  std::optional<std::uint8_t> read_status() override {
    int status = 0;
    if (ioctl(fd_, LPGETSTATUS, &status) != 0) return std::nullopt;
    return static_cast<std::uint8_t>(status);
  }

  std::optional<int> unsent_bytes() override {
    if (socket_) {
      // A connection that has ended keeps counting what it will never send.
      tcp_info info{};
      socklen_t length = sizeof info;
      if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
      // TCP_CLOSE_WAIT still counts as live: the other end has finished sending, but may go on
      // receiving and acknowledging our bytes.
      if (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT) {
        return std::nullopt;
      }
    }
    int unsent = 0;  // TIOCOUTQ for a terminal, SIOCOUTQ (the same request) for a socket
    if (ioctl(fd_, TIOCOUTQ, &unsent) != 0) return std::nullopt;
    return unsent;
  }

  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point moment) override { std::this_thread::sleep_until(moment); }

 private:
  int fd_;
  bool socket_;
};

PrinterDeviceClass classify(int fd, dev_t device) {
  const unsigned device_major = major(device);
  if (device_major == kParallelPrinterMajor) return PrinterDeviceClass::parallel_printer;
  if (device_major == kUsbMajor && minor(device) < kUsbPrinterMinorLimit) {
    return PrinterDeviceClass::usb_printer;
  }
  if (isatty(fd) == 1) return PrinterDeviceClass::terminal;
  return PrinterDeviceClass::other_device;
}

// Finishes a non-blocking connect: 0, or the errno that it failed with (ETIMEDOUT at the deadline).
int finish_connect(int fd, std::chrono::steady_clock::time_point deadline) {
  const WaitResult wait = poll_writable(fd, true, deadline);
  switch (wait.outcome) {
    case WaitOutcome::writable:
      break;
    case WaitOutcome::deadline_passed:
      return ETIMEDOUT;
    case WaitOutcome::hung_up:
      return ECONNREFUSED;
    case WaitOutcome::failed:
      return wait.error_code;
  }
  // A non-blocking connect makes the socket writable when it ends, whether it succeeded or not, so
  // writable only says that the attempt is over and SO_ERROR says how.
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return errno;
  return pending;
}

}  // namespace

std::optional<std::string> lpt1_from_environment() {
  const char* value = std::getenv("LPT1");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

LinuxPrinterDevice::LinuxPrinterDevice(PrinterDeviceOptions options)
    : options_(std::move(options)) {}

LinuxPrinterDevice::~LinuxPrinterDevice() {
  close_now();
}

PrinterFailure LinuxPrinterDevice::printer_device_open() {
  if (fd_.load() >= 0) return PrinterFailure::none;

  std::optional<PrinterAddress> address;
  if (!options_.lpt1 || options_.lpt1->empty()) {
    // The first path that exists is settled on. If it then turns out not to be a character device,
    // or does not open, the next one is not tried.
    for (const std::string& path : options_.default_paths) {
      struct stat found {};
      if (stat(path.c_str(), &found) == 0) {
        address = PrinterAddress{};
        address->path = path;
        break;
      }
    }
  } else {
    address = parse_printer_address(*options_.lpt1);
  }
  if (!address) return PrinterFailure::unavailable;
  timeout_s_ = address->timeout_s;

  // Registered once per object, however often it is opened, and before there is a descriptor: a
  // signal that comes in between finds fd_ at -1, and close_now does nothing.
  if (options_.close_on_fatal_signal && !emergency_step_added_) {
    add_emergency_step(&LinuxPrinterDevice::close_from_signal, this);
    emergency_step_added_ = true;
  }
  return address->kind == PrinterAddressKind::network ? open_network(*address)
                                                      : open_device_path(address->path);
}

PrinterFailure LinuxPrinterDevice::open_device_path(const std::string& path) {
  // Looked at before opening, so that no FIFO blocks the open and no file is touched.
  struct stat found {};
  if (stat(path.c_str(), &found) != 0) return sort_errno(PrinterDeviceClass::other_device, errno);
  if (!S_ISCHR(found.st_mode)) return PrinterFailure::unavailable;

  int fd = -1;
  do {
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return sort_errno(PrinterDeviceClass::other_device, errno);
  // Checked again on the descriptor, as the path may have come to name something else since the
  // first look. This also gives classify the device number of what was really opened.
  if (fstat(fd, &found) != 0 || !S_ISCHR(found.st_mode)) {
    close(fd);
    return PrinterFailure::unavailable;
  }
  device_class_ = classify(fd, found.st_rdev);
  // Errors come back at once instead of the driver waiting for ever; the deadline is ours.
  if (is_printer(device_class_)) ioctl(fd, LPABORT, 1);
  fd_.store(fd);
  return PrinterFailure::none;
}

PrinterFailure LinuxPrinterDevice::open_network(const PrinterAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0) {
    return PrinterFailure::unavailable;
  }

  // One deadline, started after the name lookup, is shared by all the addresses found. If the
  // first uses up the default 30 seconds, a later one whose connect does not finish at once gets
  // ETIMEDOUT from finish_connect without a wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s_);
  PrinterFailure failure = PrinterFailure::unavailable;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const int fd = socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          candidate->ai_protocol);
    if (fd < 0) {
      failure = sort_errno(PrinterDeviceClass::network_printer, errno);
      continue;
    }
    int error_code = connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 ? 0 : errno;
    if (error_code == EINPROGRESS) error_code = finish_connect(fd, deadline);
    if (error_code == 0) {
      const int no_delay = 1;  // every byte leaves at once
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
      device_class_ = PrinterDeviceClass::network_printer;
      fd_.store(fd);
      freeaddrinfo(found);
      return PrinterFailure::none;
    }
    close(fd);
    // Each failed address replaces the reason of the one before, so the caller learns why the last
    // one failed.
    failure = sort_errno(PrinterDeviceClass::network_printer, error_code);
  }
  freeaddrinfo(found);
  return failure;
}

console::PrinterDeviceQuery LinuxPrinterDevice::printer_device_query() {
  console::PrinterDeviceQuery query;
  const int fd = fd_.load();
  query.character_device = fd >= 0;
  query.network_printer = device_class_ == PrinterDeviceClass::network_printer;
  if (fd < 0 || device_class_ != PrinterDeviceClass::terminal) return query;

  struct termios settings {};
  if (tcgetattr(fd, &settings) != 0) {
    query.raw_mode_failure = sort_errno(device_class_, errno);
    return query;
  }
  // The order matters to a signal arriving here: the flag goes up only over a complete copy, and
  // before tcsetattr, so the terminal is at no moment changed without close_now knowing to restore
  // it.
  saved_termios_ = settings;
  termios_saved_.store(true);
  // Raw for what we send and quiet about what comes back; line speed, parity and the printer's
  // own flow control stay as the port was set up.
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // With ECHO left on, whatever the device sends back would be written out to it again.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    query.raw_mode_failure = sort_errno(device_class_, errno);
  }
  return query;
}

bool LinuxPrinterDevice::printer_port_present() {
  const int fd = fd_.load();
  if (fd < 0) return false;
  // An open descriptor is enough for other kinds of device; one that is_printer accepts must also
  // answer LPGETSTATUS.
  if (!is_printer(device_class_)) return true;
  return FdLink(fd, false).read_status().has_value();
}

PrinterFailure LinuxPrinterDevice::printer_device_write(std::uint8_t byte) {
  const int fd = fd_.load();
  if (fd < 0) return PrinterFailure::unavailable;
  FdLink link(fd, device_class_ == PrinterDeviceClass::network_printer);
  const PrinterFailure failure =
      write_printer_byte(link, device_class_, byte, std::chrono::seconds(timeout_s_));
  // Stays set until the close, even if a later byte is taken.
  if (failure != PrinterFailure::none) write_failed_ = true;
  return failure;
}

void LinuxPrinterDevice::printer_device_close() {
  const int fd = fd_.load();
  if (fd < 0) return;
  // After a failure nothing more will leave; waiting for it would only hold up the end.
  if (!write_failed_) {
    FdLink link(fd, device_class_ == PrinterDeviceClass::network_printer);
    drain_printer(link, device_class_, std::chrono::seconds(timeout_s_));
  }
  close_now();
  write_failed_ = false;
}

void LinuxPrinterDevice::close_now() {
  // The exchange gives the descriptor to one caller only. A signal step that interrupts a close
  // finds -1 and returns, so a descriptor number that has been given out again is not closed by
  // mistake.
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  // Must come before close, since the settings can only be reached through the open descriptor.
  // TCSANOW does not wait for output still queued.
  if (termios_saved_.exchange(false)) tcsetattr(fd, TCSANOW, &saved_termios_);
  close(fd);
}

// Called with the device pointer given to add_emergency_step. It goes straight to close_now and
// skips the drain, which could hold up a dying process for the whole time-out.
void LinuxPrinterDevice::close_from_signal(void* device) {
  static_cast<LinuxPrinterDevice*>(device)->close_now();
}

}  // namespace clacker::platform
