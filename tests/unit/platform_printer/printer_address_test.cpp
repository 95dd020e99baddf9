#include "platform/printer_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clacker::platform {
namespace {

PrinterAddress device(std::string path, int timeout_s = kPrinterTimeoutDefault_s) {
  PrinterAddress address;
  address.path = std::move(path);
  address.timeout_s = timeout_s;
  return address;
}

PrinterAddress network(std::string host, std::uint16_t port = kRawPrinterPort,
                       int timeout_s = kPrinterTimeoutDefault_s) {
  PrinterAddress address;
  address.kind = PrinterAddressKind::network;
  address.host = std::move(host);
  address.port = port;
  address.timeout_s = timeout_s;
  return address;
}

TEST(PrinterAddress, AcceptedValues) {
  const std::vector<std::pair<std::string, PrinterAddress>> cases{
      {"/dev/lp0", device("/dev/lp0")},
      {"/dev/usb/lp0?timeout=5", device("/dev/usb/lp0", 5)},
      {"/dev/pts/7?timeout=86400", device("/dev/pts/7", 86400)},
      {"socket://printer.local", network("printer.local")},
      {"socket://10.0.0.9:9101", network("10.0.0.9", 9101)},
      {"socket://10.0.0.9:9101/", network("10.0.0.9", 9101)},
      {"socket://print_er-2/?timeout=3", network("print_er-2", kRawPrinterPort, 3)},
      {"socket://[::1]:631?timeout=1", network("::1", 631, 1)},
      {"socket://[fe80::1]", network("fe80::1")},
  };
  for (const auto& [value, expected] : cases) {
    const std::optional<PrinterAddress> parsed = parse_printer_address(value);
    ASSERT_TRUE(parsed.has_value()) << value;
    EXPECT_EQ(*parsed, expected) << value;
  }
}

TEST(PrinterAddress, MalformedValuesNameNothing) {
  const std::vector<std::string> cases{
      "lp0",                     // not absolute
      "./printer",               // not absolute
      "/",                       // no device
      "|lpr",                    // never a command
      "$(touch /tmp/x)",         //
      "/dev/lp0?timeout=0",      // time-out out of range
      "/dev/lp0?timeout=86401",  //
      "/dev/lp0?timeout=",       //
      "/dev/lp0?timeout=5s",     //
      "/dev/lp0?timeout=-1",     //
      "/dev/lp0?speed=9600",     // unknown option
      "/dev/lp0?timeout=5?timeout=6",
      "socket://",                  // no host
      "socket://:9100",             //
      "socket://host:",             // empty port
      "socket://host:0",            // port out of range
      "socket://host:65536",        //
      "socket://host:91x0",         //
      "socket://host/queue",        // no paths on raw sockets
      "socket://ho st",             //
      "socket://-oProxyCommand=x",  //
      "socket://[::1",              // unclosed bracket
      "socket://[]:9100",           //
      "socket://[::1]x",            //
      "socket://user@host",         //
      "SOCKET://host",              // the scheme is lower case; this is no path either
      "http://host",                //
  };
  for (const std::string& value : cases) {
    EXPECT_FALSE(parse_printer_address(value).has_value()) << value;
  }
}

}  // namespace
}  // namespace clacker::platform
