/*
 * Checks how parse_printer_address turns an LPT1 value into a PrinterAddress or a refusal, and how
 * printer_name_refusal words that refusal for the user. Accepted values are compared whole with
 * addresses put together by the small builders at the top, while refused ones are matched by a
 * fragment of the reason in problem. The tests of the wording hand printer_name_refusal the value
 * together with its own parse result, since it needs both. No state is shared between the tests,
 * so they can run in any order.
 */
#include "platform/printer/printer_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clacker::platform {
namespace {

// Fields not set here keep the defaults of PrinterAddress, so an accepted case also expects the
// parser to leave them at those defaults when the value does not mention them.
PrinterAddress local(PrinterAddressKind kind, std::string path, std::string name,
                     int timeout_s = kPrinterTimeoutDefault_s) {
  PrinterAddress address;
  address.kind = kind;
  address.path = std::move(path);
  address.name = std::move(name);
  address.timeout_s = timeout_s;
  return address;
}

// A bare path serves as its own name, without the options: "/dev/usb/lp0?timeout=5" is expected
// with path and name both "/dev/usb/lp0" and a timeout of 5.
PrinterAddress device(std::string path, int timeout_s = kPrinterTimeoutDefault_s) {
  // The copy is made before path is moved from. Passing path and std::move(path) in one call could
  // read it after the move, as the order of evaluating arguments is not fixed.
  std::string name = path;
  return local(PrinterAddressKind::device_path, std::move(path), std::move(name), timeout_s);
}

PrinterAddress network(std::string host, std::uint16_t port, std::string name,
                       int timeout_s = kPrinterTimeoutDefault_s) {
  PrinterAddress address;
  address.kind = PrinterAddressKind::network;
  address.host = std::move(host);
  address.port = port;
  address.name = std::move(name);
  address.timeout_s = timeout_s;
  return address;
}

// The path is fixed, so a case built with this must name /dev/ttyS0. The timeout expected when the
// value gives none is the number 30, not kPrinterTimeoutDefault_s as in the other builders.
PrinterAddress serial(SerialSettings settings, std::string name, int timeout_s = 30) {
  PrinterAddress address =
      local(PrinterAddressKind::serial_port, "/dev/ttyS0", std::move(name), timeout_s);
  // An option the value leaves out is expected as nullopt, not as a filled-in setting:
  // "flow=rtscts+parity=even" leaves baud, bits and stop unset.
  address.serial = settings;
  return address;
}

// Takes the address by value, so it can wrap the result of any builder above. Both fields are set
// each time: a case that names only a charset passes false for eject, the same result as
// eject=none.
PrinterAddress with_page_options(PrinterAddress address, PrinterCharset charset, bool eject) {
  address.charset = charset;
  address.eject_at_end = eject;
  return address;
}

// The name is the value up to the "?", with its escapes and any closing slash kept as written,
// while the path of a file: value is decoded. In "file:/tmp/100%25%3fdone%C3%A9" the %3f becomes a
// "?" inside the path, so options have to be split off before decoding, or "done" would be taken
// for one.
TEST(PrinterAddress, AcceptedValues) {
  const std::vector<std::pair<std::string, PrinterAddress>> cases{
      {"/dev/lp0", device("/dev/lp0")},
      {"/dev/usb/lp0?timeout=5", device("/dev/usb/lp0", 5)},
      {"/dev/pts/7?timeout=86400", device("/dev/pts/7", 86400)},
      {"parallel:/dev/lp0",
       local(PrinterAddressKind::device_path, "/dev/lp0", "parallel:/dev/lp0")},
      {"file:/home/me/paper.txt",
       local(PrinterAddressKind::file, "/home/me/paper.txt", "file:/home/me/paper.txt")},
      {"file:///tmp/p?timeout=2", local(PrinterAddressKind::file, "/tmp/p", "file:///tmp/p", 2)},
      {"file://localhost/tmp/p",
       local(PrinterAddressKind::file, "/tmp/p", "file://localhost/tmp/p")},
      // Escapes as a device URI writes them; a bare path is taken as it is.
      {"file:///srv/paper/lp%20sp.txt",
       local(PrinterAddressKind::file, "/srv/paper/lp sp.txt", "file:///srv/paper/lp%20sp.txt")},
      {"file:/tmp/100%25%3fdone%C3%A9",
       local(PrinterAddressKind::file, "/tmp/100%?done\xc3\xa9", "file:/tmp/100%25%3fdone%C3%A9")},
      {"file:%2Ftmp%2Fp", local(PrinterAddressKind::file, "/tmp/p", "file:%2Ftmp%2Fp")},
      {"/tmp/lp%20sp", device("/tmp/lp%20sp")},
      {"serial:/dev/ttyS0", serial({}, "serial:/dev/ttyS0")},
      // As the printing system lists serial ports, options joined by "+".
      {"serial:/dev/ttyS0?baud=115200+bits=8+parity=none+flow=none",
       serial({115200, 8, SerialParity::none, SerialFlow::none, std::nullopt},
              "serial:/dev/ttyS0")},
      {"serial:/dev/ttyS0?baud=9600&flow=xonxoff&parity=odd&bits=7&stop=2&timeout=9",
       serial({9600, 7, SerialParity::odd, SerialFlow::soft, 2}, "serial:/dev/ttyS0", 9)},
      {"serial:/dev/ttyS0?flow=rtscts+parity=even",
       serial({std::nullopt, std::nullopt, SerialParity::even, SerialFlow::hard, std::nullopt},
              "serial:/dev/ttyS0")},
      {"socket://printer.local", network("printer.local", 9100, "socket://printer.local")},
      {"socket://10.0.0.9:9101", network("10.0.0.9", 9101, "socket://10.0.0.9:9101")},
      {"socket://10.0.0.9:9101/", network("10.0.0.9", 9101, "socket://10.0.0.9:9101/")},
      {"socket://print_er-2/?timeout=3", network("print_er-2", 9100, "socket://print_er-2/", 3)},
      {"socket://[::1]:631?timeout=1", network("::1", 631, "socket://[::1]:631", 1)},
      {"socket://[fe80::1]", network("fe80::1", 9100, "socket://[fe80::1]")},
      {"/dev/usb/lp0?charset=latin9&eject=end",
       with_page_options(device("/dev/usb/lp0"), PrinterCharset::latin9, true)},
      {"socket://10.0.0.9?eject=none+charset=cp437",
       with_page_options(network("10.0.0.9", 9100, "socket://10.0.0.9"), PrinterCharset::cp437,
                         false)},
      {"serial:/dev/ttyS0?charset=ascii+baud=9600",
       with_page_options(serial({9600, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                "serial:/dev/ttyS0"),
                         PrinterCharset::ascii, false)},
  };
  for (const auto& [value, expected] : cases) {
    const ParsedPrinterAddress parsed = parse_printer_address(value);
    // ASSERT, because the next line dereferences the optional. A refused value therefore ends the
    // test here, and the cases after it are not tried.
    ASSERT_TRUE(parsed.address.has_value()) << value << ": " << parsed.problem;
    EXPECT_EQ(*parsed.address, expected) << value;
  }
}

struct RefusedCase {
  std::string value;
  std::string reason;  // a part of the reason the refusal gives
};

// The numbers sit just outside the accepted ranges, such as 0 and 86401 for a timeout of 1 to
// 86400. Some cases fix which check answers: in "timeout=5?timeout=6" only the first "?" starts
// the options, so the timeout is "5?timeout=6" and is refused as a bad number, not as given twice.
// A repeat is found even with another option between, as in "flow=soft+baud=9600+flow=hard".
TEST(PrinterAddress, MalformedValuesNameNothingAndSayWhy) {
  const std::vector<RefusedCase> cases{
      {"", "empty"},
      {"lp0", "must start with /"},
      {"./printer", "must start with /"},
      {"parallel:lp0", "must start with /"},
      {"file:paper.txt", "must start with /"},
      {"/", "must name a file"},
      {"file:/tmp/", "must name a file"},
      {"|lpr", "must start with /"},
      {"$(touch /tmp/x)", "must start with /"},
      {"/dev/lp0?timeout=0", "timeout must be 1 to 86400"},
      {"/dev/lp0?timeout=86401", "timeout must be 1 to 86400"},
      {"/dev/lp0?timeout=", "timeout must be"},
      {"/dev/lp0?timeout=5s", "timeout must be"},
      {"/dev/lp0?timeout=-1", "timeout must be"},
      {"/dev/lp0?timeout", "without =VALUE"},
      {"/dev/lp0?baud=9600", "unknown option baud"},  // only serial ports have a speed
      {"/dev/lp0?timeout=5?timeout=6", "timeout must be"},
      {"serial:/dev/ttyS0?baud=9601", "baud must be a line speed"},
      {"serial:/dev/ttyS0?bits=9", "bits must be 7 or 8"},
      {"serial:/dev/ttyS0?parity=mark", "parity must be"},
      {"serial:/dev/ttyS0?flow=dtrdsr", "no DTR/DSR"},
      {"serial:/dev/ttyS0?flow=maybe", "flow must be"},
      {"serial:/dev/ttyS0?stop=3", "stop must be 1 or 2"},
      {"serial:/dev/ttyS0?speed=9600", "unknown option speed"},
      {"/dev/lp0?charset=utf8", "charset must be cp437, cp850, cp858, latin1, latin9 or ascii"},
      {"/dev/lp0?charset=", "charset must be"},
      {"/dev/lp0?eject=always", "eject must be end or none"},
      {"socket://", "no host"},
      {"socket://:9100", "no host"},
      {"socket://host:", "port must be 1 to 65535"},
      {"socket://host:0", "port must be 1 to 65535"},
      {"socket://host:99999", "port must be 1 to 65535"},
      {"socket://host:91x0", "port must be"},
      {"socket://host/queue", "text after the host: /queue"},  // no paths on raw sockets
      {"socket://host:9100/extra", "text after the port: /extra"},
      {"socket://[::1]:9100//", "text after the port: //"},
      {"socket://[::1]/x", "text after the host: /x"},
      {"/dev/lp0?timeout=3&timeout=4", "timeout is given twice"},
      {"serial:/dev/ttyS0?flow=soft+baud=9600+flow=hard", "flow is given twice"},
      {"file://printhost/tmp/p", "a file on another host (printhost)"},
      {"file://localhost", "must start with /"},
      {"file://localhost/", "must name a file"},
      {"file:///tmp/a%00b", "%00 in the path"},
      {"file:///tmp/a%zzb", "a malformed escape \"%zz\" in the path"},
      {"file:///tmp/a%2", "a malformed escape \"%2\" in the path"},
      {"file:///tmp/a%", "a malformed escape \"%\" in the path"},
      {"file:///tmp/a%\x1b[", "a malformed escape \"%?[\" in the path"},
      {"socket://ho st", "not a host name"},
      {"socket://-oProxyCommand=x", "not a host name"},
      {"socket://::1", "IPv6 address goes in brackets"},
      {"socket://[::1", "unclosed ["},
      {"socket://[]:9100", "not an IPv6 address"},
      {"socket://[::1]x", "nothing may follow the host"},
      {"socket://user@host", "not a host name"},
      {"socket://host?waiteof=false", "unknown option waiteof"},
      {"SOCKET://host", "must start with /"},  // the scheme is lower case
  };
  // EXPECT is enough here, as nothing is dereferenced, so one failing case does not hide the rest.
  for (const RefusedCase& c : cases) {
    const ParsedPrinterAddress parsed = parse_printer_address(c.value);
    EXPECT_FALSE(parsed.address.has_value()) << c.value;
    EXPECT_NE(parsed.problem.find(c.reason), std::string::npos)
        << c.value << ": " << parsed.problem;
    // A malformed value must not be marked as a queue's URI, because those get a refusal of their
    // own, tested below.
    EXPECT_FALSE(parsed.queue_uri) << c.value;
  }
}

// These values are well formed but belong to the printing system, so besides having no address
// they set queue_uri, which tells them apart from malformed ones.
TEST(PrinterAddress, QueueUrisAreRefusedWithTheDeviceNodeToUseInstead) {
  for (const std::string value : {"usb://EPSON/LX-350?serial=123", "ipp://printer.local/ipp/print",
                                  "ipps://host/printers/q", "lpd://host/queue"}) {
    const ParsedPrinterAddress parsed = parse_printer_address(value);
    EXPECT_FALSE(parsed.address.has_value()) << value;
    EXPECT_TRUE(parsed.queue_uri) << value;
    const std::string refusal = printer_name_refusal(value, parsed);
    // rfind with position 0 can match only at the very start, so this tests a prefix: the result
    // is 0 if the refusal begins with the text and npos otherwise.
    EXPECT_EQ(
        refusal.rfind("LPT1=" + value + " names a queue of the printing system, not a device", 0),
        0u)
        << refusal;
    EXPECT_NE(refusal.find("/dev/usb/lp0"), std::string::npos) << refusal;
  }
}

// The command depends on the value. An ipp or ipps URI is repeated after --print as it stands, a
// usb URI gets the placeholder QUEUE with a hint on finding the name, and a plain word is offered
// as a possible queue name after the usual advice.
TEST(PrinterAddress, AQueueOfThePrintingSystemIsToldTheCommandThatPrintsThere) {
  struct Case {
    std::string value;
    std::string command;  // at the end of the refusal
  };
  const std::vector<Case> cases = {
      {"ipp://printer.local/ipp/print",
       "To print there through the printing system: clacker-paper --print "
       "ipp://printer.local/ipp/print paper.txt -- clacker"},
      {"ipps://host:631/printers/q",
       "To print there through the printing system: clacker-paper --print "
       "ipps://host:631/printers/q paper.txt -- clacker"},
      {"usb://EPSON/LX-350?serial=123",
       "To print there through the printing system: clacker-paper --print QUEUE paper.txt -- "
       "clacker, QUEUE being the one lpstat -v lists with this device"},
      {"Office_Laser",
       "; or, for the printing system's queue Office_Laser: clacker-paper --print Office_Laser "
       "paper.txt -- clacker"},
  };
  for (const Case& c : cases) {
    const std::string refusal = printer_name_refusal(c.value, parse_printer_address(c.value));
    // The command has to close the refusal, so text added after it breaks these cases.
    EXPECT_TRUE(refusal.ends_with(c.command)) << refusal;
  }
  // Not a name a queue can have: no command to offer.
  for (const std::string value : {"dev/lp0", "-x", "lp0\x1b"}) {
    // A slash, a leading hyphen or a control byte each rule the value out as a queue name; "-x"
    // after --print would look like another option. The check searches for the program's name
    // anywhere in the refusal, so the usual advice must not mention it either.
    const std::string refusal = printer_name_refusal(value, parse_printer_address(value));
    EXPECT_EQ(refusal.find("clacker-paper"), std::string::npos) << refusal;
  }
}

TEST(PrinterAddress, RefusalNamesTheValueSafelyAndTheAcceptedForms) {
  const std::string refusal =
      printer_name_refusal("socket://host:99999", parse_printer_address("socket://host:99999"));
  // The whole text is compared here, where the other tests look at parts, so a change to the
  // general advice or to the port's reason has to be repeated in this string.
  EXPECT_EQ(refusal,
            "LPT1=socket://host:99999 names no printer (the port must be 1 to 65535). Use a "
            "device such as /dev/usb/lp0, parallel:/dev/lp0 or serial:/dev/ttyS0?baud=9600, "
            "file:/PATH or socket://HOST[:PORT], each with ?timeout=SECONDS if wanted");

  // Control bytes never reach the terminal, and an endless value is cut short.
  const std::string hostile = "lp0\x1b[2J" + std::string(1000, 'x');
  // The value is 1007 bytes long: 7 up to the "J", then 1000 times "x". Its escape byte is
  // expected as a single "?", giving "lp0?[2J", and the rest of the sequence stays as harmless
  // text.
  const std::string shown = printer_name_refusal(hostile, parse_printer_address(hostile));
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_NE(shown.find("LPT1=lp0?[2Jxxx"), std::string::npos) << shown;
  // The limit covers the complete refusal, with the reason and the advice, so the value itself has
  // to be cut well below 300 bytes.
  EXPECT_LT(shown.size(), 300u);
}

}  // namespace
}  // namespace clacker::platform
