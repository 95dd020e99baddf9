// What the LPT1 variable names: a character device by its absolute path (also written
// parallel:/dev/lp0), a serial port with its line settings (serial:/dev/ttyS0?baud=9600), a
// regular file to append to (file:/path), or a network printer on raw TCP (socket://HOST[:PORT]).
// Device URIs are written as the printing system's own backends write them. Parsed strictly,
// never passed to a shell: a value that is anything else names nothing, and says why.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printer/printer_charset.hpp"

namespace clacker::platform {

inline constexpr std::uint16_t kRawPrinterPort = 9100;
inline constexpr int kPrinterTimeoutDefault_s = 30;
inline constexpr int kPrinterTimeoutMax_s = 86400;

enum class PrinterAddressKind { device_path, serial_port, file, network };

enum class SerialParity { none, even, odd };
enum class SerialFlow { none, soft, hard };  // soft: XON/XOFF; hard: RTS/CTS

// Line settings for serial:; each one left out keeps what the port is set to.
struct SerialSettings {
  std::optional<int> baud;
  std::optional<int> data_bits;  // 7 or 8
  std::optional<SerialParity> parity;
  std::optional<SerialFlow> flow;
  std::optional<int> stop_bits;  // 1 or 2
  bool operator==(const SerialSettings&) const = default;
};

struct PrinterAddress {
  PrinterAddressKind kind = PrinterAddressKind::device_path;
  std::string path;  // device_path, serial_port, file: absolute
  std::string host;  // network: a name, an IPv4 address, or an IPv6 address without brackets
  std::uint16_t port = kRawPrinterPort;
  int timeout_s = kPrinterTimeoutDefault_s;
  SerialSettings serial;
  PrinterCharset charset = PrinterCharset::cp437;  // the code page the printer is set to
  bool eject_at_end = false;  // a form feed after the end lets a page printer's last page out
  // The printer as messages name it: the value without its options.
  std::string name;
  bool operator==(const PrinterAddress&) const = default;
};

// The address, or else why the value can never name a printer.
struct ParsedPrinterAddress {
  std::optional<PrinterAddress> address;
  std::string problem;  // a short reason, or for a queue URI the whole advice
  bool queue_uri = false;
};

// Accepts "/path", "parallel:/path", "serial:/path", "file:/path" (or "file:///path",
// "file://localhost/path"), "socket://host", "socket://host:port", "socket://[v6addr]:port" with
// an optional "/" after the authority and nothing more; each may end in options after "?", joined
// by "&" or "+", each at most once: timeout=N (1 to 86400 seconds, all kinds),
// charset=cp437|cp850|cp858|latin1|latin9|ascii and eject=end|none (all kinds), and for serial:
// baud=N, bits=7|8, parity=none|even|odd, flow=none|soft|xonxoff|hard|rtscts, stop=1|2.
// A file: path is percent-decoded as the printing system decodes a device URI ("%20" is a
// space); an escape without two hex digits, and %00, are refused.
ParsedPrinterAddress parse_printer_address(std::string_view value);

// The termios code of a line speed, nullopt for a speed that serial ports do not offer.
std::optional<speed_t> line_speed_code(int baud);

// The start-up failure's text for a value that names nothing: the value, why, and the forms
// that are accepted; for a queue or printer of the printing system (a printer address, a device
// of its own, a bare name), the clacker-paper command that prints there.
std::string printer_name_refusal(std::string_view value, const ParsedPrinterAddress& parsed);

}  // namespace clacker::platform
