#include "platform/printer/printer_devices.hpp"

#include <fcntl.h>
#include <grp.h>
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
#include <span>
#include <string_view>
#include <thread>

#include "platform/io/shown_value.hpp"
#include "platform/io/signals.hpp"
#include "platform/printer/printer_claim.hpp"
#include "platform/printer/virtual_printer_owner.hpp"
#include "platform/printer/virtual_printer_status.hpp"

namespace clacker::platform {

using console::PrinterFailure;

namespace {

constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinorLimit = 16;  // usblp takes the first minors of the USB major
// Pseudo-terminal slaves pass bytes straight to the other side: they keep no output queue.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
// /dev/null, /dev/zero, /dev/full ...: sinks every program shares, where no line can mix.
constexpr unsigned kMemoryDevicesMajor = 1;

// Milliseconds left until the deadline, rounded up so that a wait never ends early.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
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
  FdLink(int fd, bool socket, bool has_queue) : fd_(fd), socket_(socket), has_queue_(has_queue) {}

  int try_write(std::uint8_t byte) override {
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
    if (!has_queue_) return std::nullopt;
    // TIOCOUTQ for a terminal, SIOCOUTQ (the same request) for a socket: there, every byte not
    // yet acknowledged, also once the connection has ended.
    int unsent = 0;
    if (ioctl(fd_, TIOCOUTQ, &unsent) != 0) return std::nullopt;
    return unsent;
  }

  int pending_error() override {
    if (!socket_) return 0;
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return errno;
    if (pending != 0) return pending;
    // An ended connection whose error has already been fetched.
    tcp_info info{};
    length = sizeof info;
    if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return errno;
    if (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT) return EPIPE;
    return 0;
  }

  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point moment) override { std::this_thread::sleep_until(moment); }

 private:
  int fd_;
  bool socket_;
  bool has_queue_;
};

// What a device node is by its numbers alone.
PrinterDeviceClass classify_node(dev_t device) {
  const unsigned device_major = major(device);
  if (device_major == kParallelPrinterMajor) return PrinterDeviceClass::parallel_printer;
  if (device_major == kUsbMajor && minor(device) < kUsbPrinterMinorLimit) {
    return PrinterDeviceClass::usb_printer;
  }
  return PrinterDeviceClass::other_device;
}

PrinterDeviceClass classify(int fd, dev_t device) {
  const PrinterDeviceClass by_node = classify_node(device);
  if (by_node != PrinterDeviceClass::other_device) return by_node;
  if (isatty(fd) == 1) return PrinterDeviceClass::terminal;
  return PrinterDeviceClass::other_device;
}

bool is_pty_slave(dev_t device) {
  return major(device) >= kPtySlaveMajorFirst && major(device) <= kPtySlaveMajorLast;
}

std::optional<std::string> group_name(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return std::string(found->gr_name);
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
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return errno;
  return pending;
}

// What a pseudo-terminal whose reader reads nothing takes, one byte per write with no output
// processing, as the printer is written: measured on one of our own.
std::optional<std::size_t> pseudo_terminal_capacity() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::nullopt;
  std::optional<std::size_t> taken;
  const int slave = unlockpt(master) == 0
                        ? ioctl(master, TIOCGPTPEER, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
                        : -1;
  struct termios settings {};
  if (slave >= 0 && tcgetattr(slave, &settings) == 0) {
    cfmakeraw(&settings);
    if (tcsetattr(slave, TCSANOW, &settings) == 0) {
      constexpr std::size_t kMost = 1 << 20;
      const std::uint8_t byte = 'x';
      std::size_t count = 0;
      while (count < kMost && write(slave, &byte, 1) == 1) ++count;
      taken = count;
    }
  }
  if (slave >= 0) close(slave);
  close(master);
  return taken;
}

std::string joined_paths(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    if (index > 0) text += index + 1 == paths.size() ? " or " : ", ";
    text += paths[index];
  }
  return text;
}

// clacker-paper names its printer by a link in a directory of its own, and keeps its files
// beside it: one of them opened for reading, -1 where LPT1 is no such link or the file is missing.
int open_beside_virtual_printer_link(const std::string& path, std::string_view name) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return -1;
  const std::size_t slash = path.rfind('/');
  const std::string beside =
      (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" +
      std::string(name);
  return open(beside.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

// One read of a small file from its start: what it holds up to the buffer's size, empty when
// nothing could be read.
std::string_view read_from_start(int fd, std::span<char> buffer) {
  ssize_t got = 0;
  do {
    got = pread(fd, buffer.data(), buffer.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};
  return {buffer.data(), static_cast<std::size_t>(got)};
}

// The virtual printer's status, opened once with the device.
int open_virtual_printer_status(const std::string& path) {
  const int fd = open_beside_virtual_printer_link(path, kVirtualPrinterStatusName);
  if (fd < 0) return -1;
  struct stat found {};
  if (fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// For a pseudo-terminal opened through a virtual printer's link: the process that made the link
// when that run has ended or the terminal opened is not the one it made; nullopt while it runs
// and owns it, and for a path that is no virtual printer's link. The terminal is looked at only
// once opened, so that the link cannot be turned to another terminal between look and open.
std::optional<long long> ended_virtual_printer(const std::string& path, const struct stat& opened) {
  const int fd = open_beside_virtual_printer_link(path, kVirtualPrinterOwnerName);
  if (fd < 0) return std::nullopt;
  char content[256];
  const std::optional<VirtualPrinterOwner> owner =
      parse_virtual_printer_owner(read_from_start(fd, content));
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  // A file system that cannot tell leaves the terminal's identity to decide.
  const bool asked = fcntl(fd, F_OFD_GETLK, &probe) == 0;
  close(fd);
  if (!owner) return -1;  // a link beside an owner that says nothing known: nobody's to print on
  const bool running = !asked || probe.l_type != F_UNLCK;
  const bool same_terminal = opened.st_rdev == owner->rdev && opened.st_ino == owner->inode &&
                             opened.st_ctim.tv_sec == owner->made_s &&
                             opened.st_ctim.tv_nsec == owner->made_ns;
  if (running && same_terminal) return std::nullopt;
  return owner->pid;
}

// One read of the status, from its start; nullopt when there is none or it says nothing known
// (also for a moment while it is being rewritten: the next line reads it again).
std::optional<VirtualPaper> read_virtual_paper(int status) {
  if (status < 0) return std::nullopt;
  char content[32];
  return parse_virtual_paper(read_from_start(status, content));
}

}  // namespace

std::optional<std::string> lpt1_from_environment() {
  const char* value = std::getenv("LPT1");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

LinuxPrinterDevice::LinuxPrinterDevice(PrinterDeviceOptions options)
    : options_(std::move(options)) {
  if (options_.lpt1) parsed_ = parse_printer_address(*options_.lpt1);
}

LinuxPrinterDevice::~LinuxPrinterDevice() {
  close_now();
  if (paper_status_ >= 0) close(paper_status_);
}

std::optional<std::string> LinuxPrinterDevice::name_refusal() const {
  if (!options_.lpt1) return std::nullopt;
  if (!parsed_.address) return printer_name_refusal(*options_.lpt1, parsed_);
  if (parsed_.address->kind == PrinterAddressKind::network) return std::nullopt;
  // Printing into somebody's screen is never wanted; a stale LPT1 left by a program that made a
  // pseudo-terminal can name one that a shell got since.
  const std::string& path = parsed_.address->path;
  struct stat found {};
  if (stat(path.c_str(), &found) != 0 || !S_ISCHR(found.st_mode) ||
      !names_terminal(path, found.st_rdev)) {
    return std::nullopt;
  }
  const std::optional<HoldingProcess> user = terminal_session_user(found.st_rdev);
  if (!user) return std::nullopt;
  return terminal_in_use_refusal(*options_.lpt1, user->shown());
}

PrinterFailure LinuxPrinterDevice::fail(PrinterTroubleCause cause,
                                        const PrinterFailureReport& report, PrinterFailure kind) {
  if (!trouble_) {
    PrinterTrouble trouble;
    trouble.cause = cause;
    trouble.report = report;
    const int fd = fd_.load();
    if (fd >= 0) {
      // What the device took and never passed on (a socket's queue still counts the bytes not
      // acknowledged after a reset), then what of the line it never got.
      if (report.unsent_bytes == 0) {
        FdLink link(fd, device_class_ == PrinterDeviceClass::network_printer, watch_queue_);
        trouble.report.unsent_bytes = link.unsent_bytes().value_or(0);
      }
      if (pty_slave_ && report.deadline_passed) {
        // The kernel tells the writing side no count: a full pseudo-terminal holds about what
        // an empty one takes before it refuses (within one of its blocks), and it cannot hold
        // more than was written.
        trouble.report.unsent_bytes = static_cast<int>(
            std::min<std::size_t>(pseudo_terminal_capacity().value_or(0), written_));
        trouble.unsent_estimated = trouble.report.unsent_bytes > 0;
      }
      trouble.report.unsent_bytes += static_cast<int>(line_left_);
    }
    trouble.printer = address_.name;
    trouble.lpt1 = options_.lpt1;
    trouble.device_group = device_group_;
    trouble.holder = holder_;
    trouble.timeout_s = address_.timeout_s;
    trouble.virtual_printer_disk_full = read_virtual_paper(paper_status_) == VirtualPaper::out;
    trouble_ = std::move(trouble);
  }
  return kind;
}

PrinterFailure LinuxPrinterDevice::fail(const PrinterFailureReport& report) {
  return fail(PrinterTroubleCause::failure_report, report, sort_printer_failure(report));
}

PrinterFailure LinuxPrinterDevice::virtual_paper_refusal() {
  const std::optional<VirtualPaper> paper = read_virtual_paper(paper_status_);
  if (!paper || *paper == VirtualPaper::ready) return PrinterFailure::none;
  write_failed_ = true;
  if (*paper == VirtualPaper::out) {
    return fail(PrinterTroubleCause::virtual_paper_out, report_of(device_class_),
                PrinterFailure::out_of_paper);
  }
  return fail(PrinterTroubleCause::virtual_paper_failed, report_of(device_class_),
              PrinterFailure::write_fault);
}

PrinterFailure LinuxPrinterDevice::printer_device_open() {
  if (fd_.load() >= 0) return PrinterFailure::none;

  if (!options_.lpt1) {
    address_ = PrinterAddress{};
    address_.name = joined_paths(options_.default_paths);
    for (const std::string& path : options_.default_paths) {
      struct stat found {};
      if (stat(path.c_str(), &found) == 0) {
        address_.path = path;
        address_.name = path;
        break;
      }
    }
    if (address_.path.empty()) {
      return fail(PrinterTroubleCause::no_default_printer,
                  report_of(PrinterDeviceClass::other_device), PrinterFailure::unavailable);
    }
  } else if (parsed_.address) {
    address_ = *parsed_.address;
  } else {
    // Refused at start already; a caller that skipped that check still gets no device.
    return PrinterFailure::unavailable;
  }
  watch_ = SendQueueWatch(std::chrono::seconds(address_.timeout_s));
  charset_table_ = make_printer_charset_table(address_.charset);

  if (options_.close_on_fatal_signal && !emergency_step_added_) {
    add_emergency_step(&LinuxPrinterDevice::close_from_signal, this);
    emergency_step_added_ = true;
  }
  switch (address_.kind) {
    case PrinterAddressKind::network:
      return open_network(address_);
    case PrinterAddressKind::file:
      return open_device_path(address_.path, true);
    case PrinterAddressKind::device_path:
    case PrinterAddressKind::serial_port:
      break;
  }
  return open_device_path(address_.path, false);
}

PrinterFailure LinuxPrinterDevice::open_device_path(const std::string& path, bool create_file) {
  // Looked at before opening, so that no FIFO blocks the open and no other file is touched.
  struct stat found {};
  const bool exists = stat(path.c_str(), &found) == 0;
  const PrinterDeviceClass node_class =
      !exists ? (create_file ? PrinterDeviceClass::regular_file : PrinterDeviceClass::other_device)
      : S_ISREG(found.st_mode) ? PrinterDeviceClass::regular_file
                               : classify_node(found.st_rdev);
  if (!exists && !(create_file && errno == ENOENT)) return fail(report_of(node_class, errno));
  if (exists && !create_file && !S_ISCHR(found.st_mode)) {
    return fail(PrinterTroubleCause::not_a_device, report_of(node_class),
                PrinterFailure::unavailable);
  }

  const int flags =
      O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create_file ? O_APPEND | O_CREAT : 0);
  int fd = -1;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return refuse_open(exists ? &found : nullptr, node_class, errno);
  const bool usable = fstat(fd, &found) == 0 &&
                      (S_ISCHR(found.st_mode) ||
                       (create_file && (S_ISREG(found.st_mode) || S_ISFIFO(found.st_mode))));
  if (!usable) {
    close(fd);
    return fail(PrinterTroubleCause::not_a_device, report_of(node_class),
                PrinterFailure::unavailable);
  }
  // A virtual printer that has ended never prints: its terminal may be another run's by now.
  if (S_ISCHR(found.st_mode) && is_pty_slave(found.st_rdev)) {
    if (const std::optional<long long> maker = ended_virtual_printer(path, found)) {
      close(fd);
      if (*maker > 0) holder_ = "process " + std::to_string(*maker);
      return fail(PrinterTroubleCause::virtual_printer_ended,
                  report_of(PrinterDeviceClass::terminal), PrinterFailure::unavailable);
    }
  }
  device_class_ = S_ISREG(found.st_mode)   ? PrinterDeviceClass::regular_file
                  : S_ISCHR(found.st_mode) ? classify(fd, found.st_rdev)
                                           : PrinterDeviceClass::other_device;
  if (address_.kind == PrinterAddressKind::serial_port &&
      device_class_ != PrinterDeviceClass::terminal) {
    close(fd);
    return fail(PrinterTroubleCause::not_a_serial_port, report_of(device_class_),
                PrinterFailure::unavailable);
  }
  if (const PrinterFailure refused = claim(fd, found); refused != PrinterFailure::none) {
    close(fd);
    return refused;
  }
  pty_slave_ = device_class_ == PrinterDeviceClass::terminal && is_pty_slave(found.st_rdev);
  if (pty_slave_) paper_status_ = open_virtual_printer_status(path);
  watch_queue_ = device_class_ == PrinterDeviceClass::terminal && !pty_slave_;
  // Errors come back at once instead of the driver waiting for ever; the deadline is ours.
  if (is_printer(device_class_)) ioctl(fd, LPABORT, 1);
  fd_.store(fd);
  return PrinterFailure::none;
}

PrinterFailure LinuxPrinterDevice::refuse_open(const struct stat* node,
                                               PrinterDeviceClass node_class, int error_code) {
  if (node != nullptr && (error_code == EACCES || error_code == EPERM)) {
    device_group_ = group_name(node->st_gid);
  }
  if (node != nullptr && S_ISFIFO(node->st_mode) && error_code == ENXIO) {
    return fail(PrinterTroubleCause::fifo_without_reader, report_of(node_class, error_code),
                PrinterFailure::unavailable);
  }
  // A terminal made exclusive, or a printer driver that serves one program at a time.
  if (node != nullptr && error_code == EBUSY) {
    return refuse_in_use(*node, report_of(node_class, error_code));
  }
  return fail(report_of(node_class, error_code));
}

PrinterFailure LinuxPrinterDevice::refuse_in_use(const struct stat& node,
                                                 const PrinterFailureReport& report) {
  if (const std::optional<HoldingProcess> holder = lock_holder(node.st_dev, node.st_ino)) {
    holder_ = holder->shown();
  }
  return fail(PrinterTroubleCause::in_use, report, PrinterFailure::unavailable);
}

PrinterFailure LinuxPrinterDevice::claim(int fd, const struct stat& opened) {
  if (S_ISCHR(opened.st_mode) && major(opened.st_rdev) == kMemoryDevicesMajor) {
    return PrinterFailure::none;
  }
  const bool terminal = device_class_ == PrinterDeviceClass::terminal;
  if (terminal) {
    // Our own terminal answers tcgetsid; another session's is found by its members.
    std::optional<HoldingProcess> user;
    if (const pid_t session = tcgetsid(fd); session > 0) {
      user = HoldingProcess{session, {}};
    } else {
      user = terminal_session_user(opened.st_rdev);
    }
    if (user) {
      holder_ = user->shown();
      return fail(PrinterTroubleCause::terminal_in_use, report_of(device_class_),
                  PrinterFailure::unavailable);
    }
  }
  if (claim_printer(fd, terminal) == ClaimOutcome::in_use) {
    return refuse_in_use(opened, report_of(device_class_));
  }
  exclusive_.store(terminal);
  return PrinterFailure::none;
}

PrinterFailure LinuxPrinterDevice::open_network(const PrinterAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const PrinterFailureReport network = report_of(PrinterDeviceClass::network_printer);
  if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0) {
    return fail(PrinterTroubleCause::unknown_host, network, PrinterFailure::unavailable);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(address.timeout_s);
  PrinterFailureReport failure = network;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const int fd = socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          candidate->ai_protocol);
    if (fd < 0) {
      failure.error_code = errno;
      continue;
    }
    // Set before connecting, so that the kernel does not grow it again.
    const int send_buffer = kNetworkSendBuffer_bytes;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    int error_code = connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 ? 0 : errno;
    if (error_code == EINPROGRESS) error_code = finish_connect(fd, deadline);
    if (error_code == 0) {
      const int no_delay = 1;  // every byte leaves at once
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
      device_class_ = PrinterDeviceClass::network_printer;
      watch_queue_ = true;
      fd_.store(fd);
      freeaddrinfo(found);
      return PrinterFailure::none;
    }
    close(fd);
    failure.error_code = error_code;
  }
  freeaddrinfo(found);
  if (failure.error_code == 0) failure.error_code = ECONNREFUSED;
  return fail(failure);
}

console::PrinterDeviceQuery LinuxPrinterDevice::printer_device_query() {
  console::PrinterDeviceQuery query;
  const int fd = fd_.load();
  query.character_device = fd >= 0;
  query.network_printer = device_class_ == PrinterDeviceClass::network_printer;
  if (fd < 0 || device_class_ != PrinterDeviceClass::terminal) return query;

  struct termios settings {};
  if (tcgetattr(fd, &settings) != 0) {
    query.raw_mode_failure = fail(report_of(device_class_, errno));
    return query;
  }
  saved_termios_ = settings;
  termios_saved_.store(true);
  // Raw for what we send and quiet about what comes back; line speed, parity and the printer's
  // own flow control stay as the port was set up, unless serial: said otherwise.
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  query.raw_mode_failure = apply_serial_settings(settings);
  if (query.raw_mode_failure == PrinterFailure::none && tcsetattr(fd, TCSANOW, &settings) != 0) {
    query.raw_mode_failure = fail(report_of(device_class_, errno));
  }
  return query;
}

PrinterFailure LinuxPrinterDevice::apply_serial_settings(struct termios& settings) {
  const SerialSettings& serial = address_.serial;
  if (serial.baud) {
    const speed_t code = line_speed_code(*serial.baud).value_or(B9600);
    if (cfsetospeed(&settings, code) != 0 || cfsetispeed(&settings, code) != 0) {
      return fail(report_of(device_class_, errno));
    }
  }
  auto set_cflag = [&settings](tcflag_t bits, bool on) {
    if (on) {
      settings.c_cflag |= bits;
    } else {
      settings.c_cflag &= ~bits;
    }
  };
  if (serial.data_bits) {
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    settings.c_cflag |= *serial.data_bits == 7 ? CS7 : CS8;
  }
  if (serial.parity) {
    set_cflag(PARENB, *serial.parity != SerialParity::none);
    set_cflag(PARODD, *serial.parity == SerialParity::odd);
  }
  if (serial.stop_bits) set_cflag(CSTOPB, *serial.stop_bits == 2);
  if (serial.flow) {
    set_cflag(CRTSCTS, *serial.flow == SerialFlow::hard);
    if (*serial.flow == SerialFlow::soft) {
      settings.c_iflag |= IXON | IXOFF;
    } else {
      settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    }
  }
  return PrinterFailure::none;
}

bool LinuxPrinterDevice::printer_port_present() {
  const int fd = fd_.load();
  if (fd < 0) return false;
  if (!is_printer(device_class_)) return true;
  if (FdLink(fd, false, false).read_status().has_value()) return true;
  fail(PrinterTroubleCause::no_port, report_of(device_class_), PrinterFailure::unavailable);
  return false;
}

PrinterFailure LinuxPrinterDevice::printer_device_write(std::uint8_t byte) {
  const int fd = fd_.load();
  if (fd < 0) return PrinterFailure::unavailable;
  // A look that costs one read of a file in memory, once a line: the line stays instant.
  if (line_starting_) {
    line_starting_ = false;
    if (const PrinterFailure refused = virtual_paper_refusal(); refused != PrinterFailure::none) {
      return refused;
    }
  }
  const std::uint8_t sent = charset_table_.sent[byte];
  const bool socket = device_class_ == PrinterDeviceClass::network_printer;
  // A device with no queue to watch mostly takes the byte at once: then its one write is all the
  // byte costs. Anything else (a refusal, an error) goes the whole way, which tries again.
  const bool taken_at_once = !watch_queue_ && !socket && write(fd, &sent, 1) == 1;
  if (!taken_at_once) {
    FdLink link(fd, socket, watch_queue_);
    const std::optional<PrinterFailureReport> failure = write_printer_byte(
        link, device_class_, sent, watch_, std::chrono::seconds(address_.timeout_s));
    if (failure) {
      write_failed_ = true;
      return fail(*failure);
    }
  }
  if (charset_table_.replaced[byte]) ++replaced_characters_;
  printed_any_ = true;
  ++written_;
  if (line_left_ > 0) --line_left_;
  return PrinterFailure::none;
}

std::optional<std::string> LinuxPrinterDevice::replacement_note() const {
  if (replaced_characters_ == 0) return std::nullopt;
  const std::string_view table = printer_charset_name(address_.charset);
  return "clacker: " + std::to_string(replaced_characters_) +
         (replaced_characters_ == 1 ? " character" : " characters") + " that " +
         std::string(table) + " lacks went to the printer " + shown_whole(address_.name) +
         " as \"?\"";
}

PrinterFailure LinuxPrinterDevice::printer_device_wait_taken() {
  const int fd = fd_.load();
  if (fd < 0 || device_class_ != PrinterDeviceClass::network_printer) return PrinterFailure::none;
  FdLink link(fd, true, watch_queue_);
  const std::optional<PrinterFailureReport> failure = wait_until_taken(link, device_class_, watch_);
  if (!failure) return PrinterFailure::none;
  write_failed_ = true;
  return fail(*failure);
}

void LinuxPrinterDevice::printer_device_close() {
  const int fd = fd_.load();
  if (fd < 0) return;
  const bool socket = device_class_ == PrinterDeviceClass::network_printer;
  // After a failure nothing more will leave; waiting for it would only hold up the end.
  if (!write_failed_) {
    FdLink link(fd, socket, watch_queue_);
    if (address_.eject_at_end && printed_any_) {
      constexpr std::uint8_t kFormFeed = 12;
      if (const auto failure = write_printer_byte(link, device_class_, kFormFeed, watch_,
                                                  std::chrono::seconds(address_.timeout_s))) {
        fail(*failure);
        write_failed_ = true;
      }
    }
    // A failed form feed leaves nothing more to wait for.
    if (!write_failed_ && device_class_ == PrinterDeviceClass::usb_printer) {
      wait_for_last_transfer(link, std::chrono::seconds(address_.timeout_s));
    } else if (!write_failed_ && watch_queue_) {
      std::optional<PrinterFailureReport> left = wait_until_taken(link, device_class_, watch_);
      if (left && left->unsent_bytes > 0 && !trouble_) {
        fail(*left);
        trouble_->at_close = true;
      }
    }
  }
  if (socket) {
    // Whatever the printer sent back is read first: closing over unread bytes would reset the
    // connection, and a printer may drop what it holds on a reset.
    char discard[512];
    while (recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
  }
  close_now();
  if (paper_status_ >= 0) close(paper_status_);
  paper_status_ = -1;
  write_failed_ = false;
  printed_any_ = false;
}

void LinuxPrinterDevice::close_now() {
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  if (termios_saved_.exchange(false)) tcsetattr(fd, TCSANOW, &saved_termios_);
  if (exclusive_.exchange(false)) release_printer_terminal(fd);
  close(fd);
}

void LinuxPrinterDevice::close_from_signal(void* device) {
  static_cast<LinuxPrinterDevice*>(device)->close_now();
}

}  // namespace clacker::platform
