// What the LPT1 variable names: a character device by its absolute path, or a network printer on
// raw TCP, socket://HOST[:PORT]; either may end in ?timeout=SECONDS. Parsed strictly, never passed
// to a shell: a value that is anything else names nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clacker::platform {

inline constexpr std::uint16_t kRawPrinterPort = 9100;
inline constexpr int kPrinterTimeoutDefault_s = 30;
inline constexpr int kPrinterTimeoutMax_s = 86400;

enum class PrinterAddressKind { device_path, network };

struct PrinterAddress {
  PrinterAddressKind kind = PrinterAddressKind::device_path;
  std::string path;  // device_path: absolute
  std::string host;  // network: a name, an IPv4 address, or an IPv6 address without brackets
  std::uint16_t port = kRawPrinterPort;
  int timeout_s = kPrinterTimeoutDefault_s;
  bool operator==(const PrinterAddress&) const = default;
};

// nullopt for a malformed value. Accepts "/path", "/path?timeout=N", "socket://host",
// "socket://host:port", "socket://[v6addr]:port", an optional "/" after the authority, and
// ?timeout=N on each; N is 1 to 86400 seconds, the port 1 to 65535.
std::optional<PrinterAddress> parse_printer_address(std::string_view value);

}  // namespace clacker::platform
