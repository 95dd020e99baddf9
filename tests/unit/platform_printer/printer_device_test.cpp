// The printer channel over real devices: pseudo-terminals and loopback TCP listeners standing in
// for printers, and files and special devices standing in for everything that is not one.
#include "platform/printer/printer_devices.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/printer_channel.hpp"
#include "ending.hpp"
#include "frame/program_end.hpp"
#include "platform/io/signals.hpp"
#include "platform/printer/printer_diagnosis.hpp"

namespace clacker::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using console::ByteString;
using console::PrinterChannel;

constexpr int kPatience_ms = 10000;

bool readable_within(int fd, int wait_ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, wait_ms) > 0;
}

// A pseudo-terminal whose slave side is the printer; the test reads the master side.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      path_ = ptsname(master_);
    }
  }
  ~Pty() { close_master(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  int master() const { return master_; }
  void close_master() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Everything the printer sent, read once it has closed its side.
  Bytes read_until_closed() {
    Bytes bytes;
    std::uint8_t buffer[512];
    while (readable_within(master_, kPatience_ms)) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO: the slave side is closed and everything is read
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// A listening socket on 127.0.0.1 at a port of the system's choosing; a receive buffer given here
// is what every connection it accepts gets.
int listen_on_loopback(std::uint16_t& port, std::optional<int> receive_buffer = std::nullopt) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof(int));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 4);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A TCP listener on the loopback interface that records what one connection sends. It may hang up
// once it has received a given number of bytes.
class Listener {
 public:
  Listener() { fd_ = listen_on_loopback(port_); }
  ~Listener() {
    if (server_.joinable()) server_.join();
    close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::string address(std::string_view options = "") const {
    return "socket://127.0.0.1:" + std::to_string(port_) + std::string(options);
  }
  bool connection_waiting() const { return readable_within(fd_, 0); }

  void serve(std::size_t hang_up_after = SIZE_MAX) {
    server_ = std::thread([this, hang_up_after] {
      if (!readable_within(fd_, kPatience_ms)) return;
      const int connection = accept(fd_, nullptr, nullptr);
      std::uint8_t buffer[512];
      while (received_.size() < hang_up_after && readable_within(connection, kPatience_ms)) {
        const std::size_t wanted = std::min(sizeof buffer, hang_up_after - received_.size());
        const ssize_t got = read(connection, buffer, wanted);
        if (got <= 0) break;
        received_.insert(received_.end(), buffer, buffer + got);
      }
      close(connection);
    });
  }
  // What the connection sent, once it has ended.
  const Bytes& received() {
    if (server_.joinable()) server_.join();
    return received_;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread server_;
  Bytes received_;
};

// The channel over a real device named as LPT1 would name it.
struct Printer {
  explicit Printer(std::optional<std::string> lpt1, std::vector<std::string> defaults = {})
      : device(PrinterDeviceOptions{std::move(lpt1), std::move(defaults), false}) {
    channel.reset_channel();
  }
  int print(std::string_view text) {
    return fakes::error_number_of([&] { channel.print_line(ByteString(text)); });
  }

  LinuxPrinterDevice device;
  PrinterChannel channel{device};
};

// What standard error would say after the end, for a device that has trouble.
std::string trouble_line(const Printer& printer) {
  return printer.device.trouble() ? describe_printer_trouble(*printer.device.trouble()) : "";
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

struct WireCase {
  const char* name;
  std::string text;
  std::string wire;
};

const std::string kX80(80, 'x');
const std::vector<WireCase> kWireCases{
    {"empty", "", "\r\n"},
    {"abc", "abc", "abc\r\n"},
    {"80 x", kX80, kX80 + "\r\n\r\n"},
    {"81 x", std::string(81, 'x'), kX80 + "\r\nx\r\n"},
    {"255 x", std::string(255, 'x'),
     kX80 + "\r\n" + kX80 + "\r\n" + kX80 + "\r\n" + std::string(15, 'x') + "\r\n"},
    {"tab", "a\tb", "a\tb\r\n"},
    {"carriage return", "a\rb", "a\r\nb\r\n"},
    {"line feed untranslated", "a\nb", "a\nb\r\n"},
    {"end-of-file and interrupt keys pass", "\x04\x03\x1a\x7f\xff", "\x04\x03\x1a\x7f\xff\r\n"},
};

TEST(PrinterOnPseudoTerminal, BytesOnTheWire) {
  for (const WireCase& c : kWireCases) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    Printer printer(pty.path());
    ASSERT_EQ(printer.print(c.text), 0) << c.name;
    printer.channel.close_printer();
    EXPECT_EQ(pty.read_until_closed(), bytes_of(c.wire)) << c.name;
  }
}

// A pseudo-terminal's settings as a second descriptor on it sees them: what the user's side
// keeps once the printer is gone.
class SettingsWatch {
 public:
  explicit SettingsWatch(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    tcgetattr(fd_, &before_);
  }
  ~SettingsWatch() { close(fd_); }
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

  bool watching() const { return fd_ >= 0; }
  const termios& before() const { return before_; }
  termios now() const {
    termios settings{};
    tcgetattr(fd_, &settings);
    return settings;
  }
  void expect_put_back(const char* how) const {
    const termios after = now();
    EXPECT_EQ(after.c_oflag, before_.c_oflag) << how;
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << how;
  }

 private:
  int fd_;
  termios before_{};
};

TEST(PrinterOnPseudoTerminal, TerminalSettingsComeBackAtCloseAndOnAFatalSignal) {
  {
    Pty pty;
    const SettingsWatch watch(pty.path());
    ASSERT_TRUE(watch.watching());
    ASSERT_NE(watch.before().c_oflag & OPOST, 0u);
    Printer printer(pty.path());
    ASSERT_EQ(printer.print("abc"), 0);
    EXPECT_EQ(watch.now().c_oflag & OPOST, 0u) << "raw while printing";
    EXPECT_EQ(watch.now().c_lflag & ECHO, 0u);
    printer.channel.close_printer();
    watch.expect_put_back("at close");
  }
  {
    Pty pty;
    const SettingsWatch watch(pty.path());
    ASSERT_TRUE(watch.watching());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_signal_handlers();
      LinuxPrinterDevice device(PrinterDeviceOptions{pty.path(), {}, true});
      PrinterChannel channel(device);
      channel.reset_channel();
      channel.print_line(ByteString("abc"));
      raise(SIGTERM);
      _exit(0);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    watch.expect_put_back("after SIGTERM");
  }
}

TEST(PrinterOnPseudoTerminal, StoppedOutputTimesOut) {
  Pty pty;
  const int holder = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(tcflow(holder, TCOOFF), 0);
  Printer printer(pty.path() + "?timeout=1");
  EXPECT_EQ(printer.print("abc"), 24);
  printer.channel.close_printer();
  close(holder);
}

// A reader that takes the first bytes and then stops: the line after the end says about how many it
// never read, what a full pseudo-terminal holds and what of the failing line never left.
TEST(PrinterOnPseudoTerminal, AReaderThatStopsIsTimedOutWithWhatItNeverRead) {
  Pty pty;
  Printer printer(pty.path() + "?timeout=1");
  constexpr std::size_t kReadFirst = 5000;
  std::size_t read_before = 0;
  std::uint8_t buffer[512];
  const std::string line(255, 'x');
  constexpr std::size_t kLineBytes = 263;  // with its three breaks and its line end
  int printed = 0;
  int error = 0;
  for (; printed < 1000; ++printed) {
    error = printer.print(line);
    if (error != 0) break;
    while (read_before < kReadFirst && readable_within(pty.master(), 0)) {
      const ssize_t got =
          read(pty.master(), buffer, std::min(sizeof buffer, kReadFirst - read_before));
      if (got <= 0) break;
      read_before += static_cast<std::size_t>(got);
    }
  }
  ASSERT_EQ(error, 24);
  ASSERT_TRUE(printer.device.trouble().has_value());
  const int estimate = printer.device.trouble()->report.unsent_bytes;
  printer.channel.close_printer();
  // The truth: what is still in the pseudo-terminal, and what of the failing line never left.
  const std::size_t unread = pty.read_until_closed().size();
  const std::size_t sent = read_before + unread;
  const std::size_t truth = unread + (static_cast<std::size_t>(printed) + 1) * kLineBytes - sent;
  // The kernel keeps the bytes in blocks of 512 and a reader may leave one partly read: the
  // estimate is out by less than a block.
  EXPECT_NEAR(estimate, static_cast<int>(truth), 512);
  EXPECT_NE(trouble_line(printer).find(", about " + std::to_string(estimate) + " bytes not read"),
            std::string::npos)
      << trouble_line(printer);
}

TEST(PrinterOnPseudoTerminal, HangUpMakesTheDeviceUnavailable) {
  Pty pty;
  Printer printer(pty.path());
  ASSERT_EQ(printer.print("abc"), 0);
  pty.close_master();
  EXPECT_EQ(printer.print("def"), 68);
}

TEST(PrinterOnNetwork, BytesOnTheWire) {
  for (const WireCase& c : kWireCases) {
    Listener listener;
    listener.serve();
    Printer printer(listener.address());
    ASSERT_EQ(printer.print(c.text), 0) << c.name;
    printer.channel.close_printer();
    EXPECT_EQ(listener.received(), bytes_of(c.wire)) << c.name;
  }
}

TEST(PrinterOnNetwork, NothingIsSentOrConnectedBeforeTheFirstLineOrAtTheEnd) {
  Listener listener;
  {
    Printer idle(listener.address());
    idle.channel.close_printer();
  }
  EXPECT_FALSE(listener.connection_waiting());

  listener.serve();
  Printer printer(listener.address("/?timeout=5"));
  EXPECT_FALSE(listener.connection_waiting());
  ASSERT_EQ(printer.print("one"), 0);
  ASSERT_EQ(printer.print("two"), 0);
  printer.channel.close_printer();
  EXPECT_EQ(listener.received(), bytes_of("one\r\ntwo\r\n"));
}

TEST(PrinterOnNetwork, PrinterThatHangsUpEndsWithDeviceIOError) {
  Listener listener;
  listener.serve(5);
  // A time-out far longer than the test may run: the close after the failure must not wait.
  Printer printer(listener.address("?timeout=86400"));
  ASSERT_EQ(printer.print("abc"), 0);
  // Once the printer has gone, a later line fails; the first may still be taken by the system.
  int error = 0;
  for (int line = 0; line < 1000 && error == 0; ++line) error = printer.print("more text");
  EXPECT_EQ(error, 57);
  EXPECT_EQ(listener.received(), bytes_of("abc\r\n"));
  printer.channel.close_printer();
}

TEST(PrinterOnNetwork, CloseDoesNotWaitForAConnectionThatHasEnded) {
  Listener listener;
  listener.serve(5);
  Printer printer(listener.address("?timeout=86400"));
  ASSERT_EQ(printer.print("abc"), 0);
  EXPECT_EQ(listener.received(), bytes_of("abc\r\n"));
  // The printer has closed; the byte may still be taken, and its reset then arrives unacknowledged.
  const int error = fakes::error_number_of([&] { printer.channel.send_printer_byte('x'); });
  EXPECT_TRUE(error == 0 || error == 57) << error;
  printer.channel.close_printer();
  EXPECT_FALSE(printer.channel.state().printer_opened);
}

TEST(PrinterOnNetwork, RefusedConnectionAndUnknownHostAreUnavailable) {
  std::string refused;
  {
    Listener closed;
    refused = closed.address();
  }
  EXPECT_EQ(Printer(refused).print("abc"), 68);
  EXPECT_EQ(Printer("socket://no-such-printer.invalid").print("abc"), 68);
}

class TemporaryDirectory : public ::testing::Test {
 protected:
  TemporaryDirectory() {
    char pattern[] = "/tmp/printer-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory = pattern;
  }
  ~TemporaryDirectory() override {
    for (const std::string& name : created) unlink(name.c_str());
    rmdir(directory.c_str());
  }
  std::string make(const std::string& name) {
    created.push_back(directory + "/" + name);
    return created.back();
  }

  std::string directory;
  std::vector<std::string> created;
};

TEST_F(TemporaryDirectory, WhatIsNoCharacterDeviceIsUnavailableAndUntouched) {
  const std::string file = make("file");
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string fifo = make("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& path : {file, fifo, directory, directory + "/missing"}) {
    EXPECT_EQ(Printer(path).print("abc"), 68) << path;
  }
  struct stat found {};
  stat(file.c_str(), &found);
  EXPECT_EQ(found.st_size, 0);
}

TEST_F(TemporaryDirectory, AFifoThatNothingReadsHasAHintOfItsOwn) {
  const std::string fifo = make("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Printer unread("file:" + fifo);
  EXPECT_EQ(unread.print("abc"), 68);
  EXPECT_EQ(trouble_line(unread), "clacker: printer file:" + fifo +
                                      ": a FIFO that no program reads; start the program that "
                                      "reads it first");

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Printer read("file:" + fifo);
  EXPECT_EQ(read.print("abc"), 0);
  read.channel.close_printer();
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
  close(reader);
}

TEST(PrinterChoice, MalformedValuesAreRefusedBeforeAnythingIsTouched) {
  const std::string long_host = "socket://" + std::string(100000, 'h');
  for (const std::string& value :
       {std::string(), std::string("lp0"), std::string("|lpr"), std::string("socket://"),
        std::string("/dev/null?timeout=0"), std::string("/dev/null?x=1"),
        std::string("usb://EPSON/LX-350"), long_host}) {
    Printer printer(value);
    const std::optional<std::string> refusal = printer.device.name_refusal();
    ASSERT_TRUE(refusal.has_value()) << value.substr(0, 40);
    EXPECT_EQ(refusal->rfind("LPT1=", 0), 0u) << *refusal;
    // Should the check at start be skipped, there is still no device.
    EXPECT_EQ(printer.print("abc"), 68) << value.substr(0, 40);
    EXPECT_FALSE(printer.channel.state().printer_opened);
  }
  EXPECT_EQ(Printer(std::nullopt).device.name_refusal(), std::nullopt);
  // Whether the device exists is found at the first byte.
  for (const std::string& value :
       {std::string("/nonexistent"), "/dev/" + std::string(100000, 'p')}) {
    Printer printer(value);
    EXPECT_EQ(printer.device.name_refusal(), std::nullopt);
    EXPECT_EQ(printer.print("abc"), 68);
  }
}

TEST(PrinterChoice, UnsetUsesTheFirstDefaultThatExists) {
  Pty pty;
  Printer printer(std::nullopt, {"/nonexistent/usb/lp0", pty.path()});
  ASSERT_EQ(printer.print("abc"), 0);
  printer.channel.close_printer();
  EXPECT_EQ(pty.read_until_closed(), bytes_of("abc\r\n"));
  EXPECT_EQ(printer.device.device_class(), PrinterDeviceClass::terminal);
}

TEST(PrinterChoice, UnsetWithNoPrinterIsUnavailable) {
  Printer printer(std::nullopt, {"/nonexistent/usb/lp0", "/nonexistent/lp0"});
  EXPECT_EQ(printer.print(""), 68);
  ASSERT_TRUE(printer.device.trouble().has_value());
  EXPECT_EQ(describe_printer_trouble(*printer.device.trouble()),
            "clacker: printer /nonexistent/usb/lp0 or /nonexistent/lp0: no such device; is the "
            "printer on and plugged in? (LPT1 is unset)");
}

TEST(PrinterChoice, SpecialDevices) {
  EXPECT_EQ(Printer("/dev/full").print("abc"), 27);
  Printer null_printer("/dev/null");
  EXPECT_EQ(null_printer.print("abc"), 0);
  EXPECT_EQ(null_printer.device.device_class(), PrinterDeviceClass::other_device);
  // A sink that every program shares is nobody's printer to hold.
  Printer second_null_printer("/dev/null");
  EXPECT_EQ(second_null_printer.print("abc"), 0);
}

TEST_F(TemporaryDirectory, FilePrinterAppendsAndIsCreatedWhenMissing) {
  const std::string paper = make("paper.txt");
  for (const char* line : {"one", "two"}) {
    Printer printer("file:" + paper);
    ASSERT_EQ(printer.print(line), 0);
    printer.channel.close_printer();
    EXPECT_EQ(printer.device.device_class(), PrinterDeviceClass::regular_file);
  }
  const int fd = open(paper.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char buffer[64] = {};
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
            "one\r\ntwo\r\n");

  Printer nowhere("file://" + directory + "/missing/paper.txt");
  EXPECT_EQ(nowhere.print("abc"), 68);
  ASSERT_TRUE(nowhere.device.trouble().has_value());
  EXPECT_NE(describe_printer_trouble(*nowhere.device.trouble()).find("no such directory"),
            std::string::npos);
}

std::string file_contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(TemporaryDirectory, CodePageAndEjectOptionsShapeWhatReachesThePaper) {
  const std::string paper = make("paper.txt");
  {
    Printer printer("file:" + paper + "?charset=latin1&eject=end");
    ASSERT_EQ(printer.print("caf\x82 \x9c"
                            "5 \xc9\xcd"),
              0);  // café £5 ╔═ in code page 437
    printer.channel.close_printer();
    EXPECT_EQ(
        printer.device.replacement_note(),
        "clacker: 2 characters that latin1 lacks went to the printer file:" + paper + " as \"?\"");
  }
  EXPECT_EQ(file_contents(paper),
            "caf\xe9 \xa3"
            "5 ??\r\n\f");

  // No form feed where nothing was printed, and none unless asked for.
  const std::string unused = make("unused.txt");
  {
    Printer printer("file:" + unused + "?eject=end");
    printer.channel.close_printer();
  }
  EXPECT_FALSE(std::filesystem::exists(unused));
  const std::string plain = make("plain.txt");
  {
    Printer printer("file:" + plain);
    ASSERT_EQ(printer.print("caf\x82"), 0);
    printer.channel.close_printer();
    EXPECT_FALSE(printer.device.replacement_note().has_value());
  }
  EXPECT_EQ(file_contents(plain), "caf\x82\r\n");
}

TEST(PrinterForms, ParallelFormNamesTheSameDevice) {
  Pty pty;
  Printer printer("parallel:" + pty.path());
  ASSERT_EQ(printer.print("abc"), 0);
  printer.channel.close_printer();
  EXPECT_EQ(pty.read_until_closed(), bytes_of("abc\r\n"));
}

TEST(PrinterForms, SerialFormSetsTheLineAndPutsItBackAtClose) {
  Pty pty;
  const int watcher = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  termios before{};
  tcgetattr(watcher, &before);

  Printer printer("serial:" + pty.path() + "?baud=1200+bits=7+parity=even+stop=2&flow=hard");
  ASSERT_EQ(printer.print("abc"), 0);
  termios during{};
  tcgetattr(watcher, &during);
  EXPECT_EQ(cfgetospeed(&during), B1200);
  // A pseudo-terminal keeps 8 bits without parity whatever it is told; a serial port does not.
  EXPECT_NE(during.c_cflag & CSTOPB, 0u);
  EXPECT_NE(during.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);

  printer.channel.close_printer();
  termios after{};
  tcgetattr(watcher, &after);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  close(watcher);
  EXPECT_EQ(pty.read_until_closed(), bytes_of("abc\r\n"));

  Printer not_serial("serial:/dev/null");
  EXPECT_EQ(not_serial.print("abc"), 68);
}

std::string own_command_name() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct SharedCase {
  const char* name;
  std::function<std::string(const std::string& directory, Pty& pty)> lpt1;
};

// Two typewriters on one printer: the second is refused at its first line, before it sends a
// byte, and the first prints on; once the first has closed, the printer is free again.
TEST_F(TemporaryDirectory, ASecondTypewriterOnOnePrinterIsRefusedAtItsFirstLine) {
  const std::vector<SharedCase> cases{
      {"pseudo-terminal", [](const std::string&, Pty& pty) { return pty.path(); }},
      {"serial form", [](const std::string&, Pty& pty) { return "serial:" + pty.path(); }},
      {"file", [this](const std::string&, Pty&) { return "file:" + make("shared.txt"); }},
  };
  for (const SharedCase& c : cases) {
    Pty pty;
    const std::string lpt1 = c.lpt1(directory, pty);
    Printer first(lpt1);
    ASSERT_EQ(first.print("first"), 0) << c.name;
    Printer second(lpt1);
    EXPECT_EQ(second.print("second"), 68) << c.name;
    EXPECT_FALSE(second.channel.state().printer_opened) << c.name;
    EXPECT_EQ(trouble_line(second), "clacker: printer " + lpt1 +
                                        ": in use by another program (process " +
                                        std::to_string(getpid()) + ", " + own_command_name() +
                                        "); one typewriter prints on a printer at a time")
        << c.name;
    ASSERT_EQ(first.print("again"), 0) << c.name;
    first.channel.close_printer();

    Printer third(lpt1);
    EXPECT_EQ(third.print("third"), 0) << c.name << ": " << trouble_line(third);
    third.channel.close_printer();
    if (lpt1.starts_with("file:")) continue;
    EXPECT_EQ(pty.read_until_closed(), bytes_of("first\r\nagain\r\nthird\r\n")) << c.name;
  }
}

// Run in a child: the exit status says what it saw (0 when all held).
int in_child(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A program that does not lock, without the privilege to pass a terminal's exclusive mode, cannot
// even open the terminal while the typewriter prints on it, and can once it has closed.
TEST(PrinterClaim, ATerminalInUseIsExclusive) {
  Pty pty;
  ASSERT_EQ(chmod(pty.path().c_str(), 0666), 0);
  Printer printer(pty.path());
  ASSERT_EQ(printer.print("mine"), 0);
  const auto open_unprivileged = [&pty] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
    const int fd = open(pty.path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) return 0;
    return errno == EBUSY ? 1 : 91;
  };
  EXPECT_EQ(in_child(open_unprivileged), 1);
  // Such a typewriter is told why.
  EXPECT_EQ(in_child([&pty] {
              if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
              Printer other(pty.path());
              if (other.print("theirs") != 68) return 92;
              return trouble_line(other).find("in use by another program") == std::string::npos ? 93
                                                                                                : 0;
            }),
            0);
  printer.channel.close_printer();
  EXPECT_EQ(in_child(open_unprivileged), 0);
}

// A pseudo-terminal that is the controlling terminal of a session, as a shell's window is.
class SessionTerminal {
 public:
  SessionTerminal() {
    leader_ = fork();
    if (leader_ == 0) {
      setsid();
      const int fd = open(pty_.path().c_str(), O_RDWR);  // the first terminal a leader opens
      if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(1);
      pause();
      _exit(0);
    }
    // Until the child has taken it, nobody uses it.
    for (int waited = 0; waited < kPatience_ms && !taken(); ++waited) usleep(1000);
  }
  ~SessionTerminal() {
    kill(leader_, SIGKILL);
    waitpid(leader_, nullptr, 0);
  }
  SessionTerminal(const SessionTerminal&) = delete;
  SessionTerminal& operator=(const SessionTerminal&) = delete;

  const std::string& path() const { return pty_.path(); }
  pid_t leader() const { return leader_; }

 private:
  bool taken() {
    const int master_session = tcgetsid(master());
    return master_session == leader_;
  }
  int master() { return pty_.master(); }

  Pty pty_;
  pid_t leader_ = -1;
};

TEST(PrinterClaim, ATerminalThatASessionUsesIsNeverAPrinter) {
  SessionTerminal terminal;
  for (const std::string& lpt1 :
       {terminal.path(), "serial:" + terminal.path() + "?baud=9600", "file:" + terminal.path()}) {
    Printer printer(lpt1);
    const std::optional<std::string> refusal = printer.device.name_refusal();
    ASSERT_TRUE(refusal.has_value()) << lpt1;
    EXPECT_EQ(refusal->rfind("LPT1=" + lpt1 + " is a terminal in use, not a printer (the " +
                                 "terminal of process " + std::to_string(terminal.leader()) + ",",
                             0),
              0u)
        << *refusal;
    // Should the check at start be skipped, the first line is refused before a byte is sent.
    EXPECT_EQ(printer.print("abc"), 68) << lpt1;
    EXPECT_NE(trouble_line(printer).find("a terminal in use, not a printer (the terminal of "
                                         "process " +
                                         std::to_string(terminal.leader())),
              std::string::npos)
        << trouble_line(printer);
  }
  // A terminal that no session uses is a printer like any other.
  Pty free_pty;
  EXPECT_EQ(Printer(free_pty.path()).device.name_refusal(), std::nullopt);
}

// A network printer that accepts, takes the first `read_first` bytes and then reads no more, with
// a small receive buffer, as a printer with a jam and little memory does. With reset set, it then
// drops the connection once its buffer is full.
class StalledListener {
 public:
  StalledListener(std::size_t read_first, bool reset) {
    fd_ = listen_on_loopback(port_, 2048);
    server_ = std::thread([this, read_first, reset] {
      if (!readable_within(fd_, kPatience_ms)) return;
      connection_ = accept(fd_, nullptr, nullptr);
      std::uint8_t buffer[512];
      while (taken_ < read_first && readable_within(connection_, kPatience_ms)) {
        const ssize_t got = read(connection_, buffer, std::min(sizeof buffer, read_first - taken_));
        if (got <= 0) break;
        taken_ += static_cast<std::size_t>(got);
      }
      if (!reset) return;
      // Until the writer is held up by the full window, so that nothing more arrives: its kernel
      // still trickles a few bytes in as this one squeezes its buffer, some 20 in 50 ms.
      int unread = 0;
      int steady_ms = 0;
      for (int waited = 0; waited < kPatience_ms && steady_ms < 250; ++waited) {
        const int before = unread;
        ioctl(connection_, FIONREAD, &unread);
        steady_ms = unread > 0 && unread == before ? steady_ms + 1 : 0;
        usleep(1000);
      }
      acknowledged_ = taken_ + static_cast<std::size_t>(unread);
      const linger abort{1, 0};
      setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      close(connection_);
      connection_ = -1;
    });
  }
  ~StalledListener() {
    if (server_.joinable()) server_.join();
    if (connection_ >= 0) close(connection_);
    close(fd_);
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  std::string address(std::string_view options) const {
    return "socket://127.0.0.1:" + std::to_string(port_) + std::string(options);
  }
  // With reset: every byte its system acknowledged before the reset (read or not).
  std::size_t acknowledged() {
    if (server_.joinable()) server_.join();
    return acknowledged_;
  }

 private:
  int fd_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  std::size_t taken_ = 0;
  std::size_t acknowledged_ = 0;
  std::thread server_;
};

// Lines of 255 letters until one fails: its error, and how many went before it.
std::pair<int, int> print_until_failure(Printer& printer) {
  const std::string line(255, 'x');
  for (int printed = 0; printed < 2000; ++printed) {
    if (const int error = printer.print(line); error != 0) return {error, printed};
  }
  return {0, 2000};
}

TEST(PrinterOnNetwork, PrinterThatStopsReadingIsNotReadyWithinItsTimeOut) {
  constexpr std::size_t kReadFirst = 3000;
  StalledListener listener(kReadFirst, false);
  Printer printer(listener.address("?timeout=1"));
  const auto [error, printed] = print_until_failure(printer);
  EXPECT_EQ(error, 24);
  // What the printer's small buffer holds, and no more: never megabytes of lines.
  EXPECT_LT(printed * 263, static_cast<int>(kReadFirst) + 64 * 1024) << printed;
  ASSERT_TRUE(printer.device.trouble().has_value());
  const PrinterTrouble& trouble = *printer.device.trouble();
  EXPECT_GT(trouble.report.unsent_bytes, 0);
  EXPECT_NE(describe_printer_trouble(trouble).find("took nothing for 1 s (device timeout)"),
            std::string::npos)
      << describe_printer_trouble(trouble);
  printer.channel.close_printer();
}

TEST(PrinterOnNetwork, BytesNotTakenWhenClosingAreRecordedForTheEnd) {
  StalledListener listener(0, false);
  Printer printer(listener.address("?timeout=1"));
  // More than the printer's small buffer holds, and no line end to wait for them.
  for (int byte = 0; byte < 8000; ++byte) {
    ASSERT_EQ(fakes::error_number_of([&] { printer.channel.send_printer_byte('x'); }), 0) << byte;
  }
  printer.channel.close_printer();
  ASSERT_TRUE(printer.device.trouble().has_value());
  const PrinterTrouble& trouble = *printer.device.trouble();
  EXPECT_TRUE(trouble.at_close);
  EXPECT_GT(trouble.report.unsent_bytes, 0);
  EXPECT_EQ(describe_printer_trouble(trouble),
            "clacker: " + std::to_string(trouble.report.unsent_bytes) +
                " bytes were not taken by the printer " + listener.address("") +
                " (device timeout)");
}

TEST(PrinterOnNetwork, PrinterThatDropsTheConnectionMidLineFailsThatLine) {
  StalledListener listener(100, true);
  // A time-out far longer than the test may run: only the reset can end the line.
  Printer printer(listener.address("?timeout=86400"));
  const auto [error, printed] = print_until_failure(printer);
  EXPECT_EQ(error, 57);
  ASSERT_TRUE(printer.device.trouble().has_value());
  // Every byte of the failing line that the printer did not acknowledge: those it was sent and
  // those never sent.
  const std::size_t line_start = static_cast<std::size_t>(printed) * 263;
  const std::size_t acknowledged = listener.acknowledged();
  ASSERT_GE(acknowledged, line_start);
  const std::size_t missing = 263 - std::min<std::size_t>(263, acknowledged - line_start);
  EXPECT_EQ(describe_printer_trouble(*printer.device.trouble()),
            "clacker: printer " + listener.address("") + ": the printer dropped the connection, " +
                std::to_string(missing) + " bytes not taken");
  printer.channel.close_printer();
}

}  // namespace
}  // namespace clacker::platform
