/*
 * Turns the text of the LPT1 variable into a PrinterAddress, or into a short reason why it names
 * no printer. The value is cut at its first "?": the part before it settles the kind and the host
 * or path, and the options after it are then applied one by one to the same address. The helpers
 * report through a string, empty for success, and fill the address or path passed by reference;
 * the first reason that comes back ends the parse, and the half-filled address is dropped. Nothing
 * is opened or looked up here. A refused result can then be handed to printer_name_refusal, which
 * words it for the user.
 */
#include "platform/printer/printer_address.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "platform/io/shown_value.hpp"

namespace clacker::platform {

namespace {

// Includes the slashes, unlike the schemes below, so "socket:host" does not match here; it falls
// through to the path forms and is refused for not starting with "/".
constexpr std::string_view kSocketScheme = "socket://";
constexpr std::string_view kParallelScheme = "parallel:";
constexpr std::string_view kSerialScheme = "serial:";
constexpr std::string_view kFileScheme = "file:";
constexpr std::string_view kAuthorityStart = "//";
// The one host a file: URI may name besides the empty one (RFC 8089).
constexpr std::string_view kLocalHost = "localhost";
// Schemes of the printing system's own queues and backends, which no program can write to
// directly.
constexpr std::array<std::string_view, 9> kQueueSchemes{
    "usb:", "ipp:", "ipps:", "lpd:", "http:", "https:", "dnssd:", "smb:", "hp:"};
// The line speeds a serial port can be set to.
struct LineSpeed {
  int baud;
  // A termios constant, whose value need not equal the number of baud; hence the pairs.
  speed_t code;
};
// The count is written out, so it has to change with the rows: a row removed without lowering it
// leaves a zeroed pair at the end, which line_speed_code(0) would then match.
constexpr std::array<LineSpeed, 30> kLineSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// A decimal number from 1 to max, digits only.
std::optional<int> parse_bounded(std::string_view digits, int max) {
  // Seven digits are enough for the largest bound passed in, 4000000, and 9999999 still fits an
  // int, so the conversion below cannot overflow and its result needs no check. Leading zeros
  // count towards the seven: "0000080" is 80, "00000080" is refused.
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
  }
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

bool is_host_name_char(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
         (character >= '0' && character <= '9') || character == '-' || character == '.' ||
         character == '_';
}

bool is_ipv6_char(char character) {
  return (character >= 'a' && character <= 'f') || (character >= 'A' && character <= 'F') ||
         (character >= '0' && character <= '9') || character == ':' || character == '.';
}

// True for empty text, which is why parse_authority tests for an empty host separately.
bool all_of(std::string_view text, bool (*predicate)(char)) {
  return std::all_of(text.begin(), text.end(), predicate);
}

// Empty when the authority is good; otherwise why not.
std::string parse_authority(std::string_view authority, PrinterAddress& address) {
  std::string_view host;
  std::string_view rest;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:9100"
  // gives host "::1" and rest ":9100".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "an unclosed [";
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
    if (host.empty() || !all_of(host, is_ipv6_char)) return "not an IPv6 address in [ ]";
  } else {
    // Without brackets, the last group of an IPv6 address could not be told from a port, so a
    // second colon is refused before the split at the first one.
    if (std::count(authority.begin(), authority.end(), ':') > 1) {
      return "an IPv6 address goes in brackets, as socket://[::1]:9100";
    }
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    if (host.empty()) return "no host";
    constexpr std::size_t kHostNameMax = 253;
    if (!all_of(host, is_host_name_char) || host.front() == '-' || host.size() > kHostNameMax) {
      return "not a host name";
    }
  }
  // With nothing after the host, the port keeps its default, kRawPrinterPort. A colon with no
  // digits after it is refused, since parse_bounded takes no empty text.
  if (!rest.empty()) {
    if (rest.front() != ':') return "nothing may follow the host but :PORT";
    const std::optional<int> port = parse_bounded(rest.substr(1), 65535);
    if (!port) return "the port must be 1 to 65535";
    address.port = static_cast<std::uint16_t>(*port);
  }
  address.host = std::string(host);
  return {};
}

// The path of a file: value (file:/PATH, file:///PATH or file://localhost/PATH), or why not.
std::string take_file_path(std::string_view target, std::string_view& path) {
  // The caller passes one variable as both arguments. This works because target is a copy of the
  // view, so writing to path leaves it unchanged.
  path = target;
  if (!target.starts_with(kAuthorityStart)) return {};
  target.remove_prefix(kAuthorityStart.size());
  const std::string_view host = target.substr(0, target.find('/'));
  if (!host.empty() && host != kLocalHost) {
    return "a file on another host (" + std::string(host) +
           "); only file://localhost/PATH or "
           "file:///PATH name a file here";
  }
  // Drops the host and keeps the slash after it: "//localhost/tmp/x" and "///tmp/x" both give
  // "/tmp/x". "//localhost" alone gives an empty path, which parse_printer_address refuses later.
  path = target.substr(host.size());
  return {};
}

// A file: path with its %XX escapes decoded, as the printing system decodes a device URI's
// resource; or why it cannot be: an escape without two hex digits, or one that makes a NUL.
std::string percent_decoded(std::string_view path, std::string& decoded) {
  decoded.clear();
  for (std::size_t index = 0; index < path.size(); ++index) {
    if (path[index] != '%') {
      decoded += path[index];
      continue;
    }
    // Near the end of the path substr gives fewer than three characters, so the size test below
    // has to come before from_chars reads two digits.
    const std::string_view escape = path.substr(index, 3);
    unsigned value = 0;
    const char* digits = escape.data() + 1;
    // The end pointer shows whether both characters were hex digits: for "%2G" it stops after the
    // 2, and the escape is refused.
    if (escape.size() != 3 || std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2) {
      return "a malformed escape \"" + shown_value(escape) +
             "\" in the path: % starts two hex digits, and % itself is %25";
    }
    if (value == 0) return "%00 in the path: a file name holds no NUL byte";
    decoded += static_cast<char>(value);
    // Skips the two digits; the loop's own step passes the "%".
    index += 2;
  }
  return {};
}

// Empty when the option is good and taken; otherwise why not.
std::string take_option(std::string_view option, PrinterAddress& address,
                        std::vector<std::string_view>& seen) {
  // Splits at the first "=", so a later one belongs to the value. An empty option, as from a lone
  // "?", a doubled "&" or a trailing one, has no "=" and is refused here.
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos) return "an option without =VALUE";
  const std::string_view name = option.substr(0, equals);
  const std::string_view value = option.substr(equals + 1);
  // Which of two values was meant cannot be known.
  if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
    return std::string(name) + " is given twice";
  }
  // The views point into the text given to parse_printer_address, which outlives the list.
  seen.push_back(name);
  if (name == "timeout") {
    const std::optional<int> timeout = parse_bounded(value, kPrinterTimeoutMax_s);
    if (!timeout) return "the timeout must be 1 to 86400 seconds";
    address.timeout_s = *timeout;
    return {};
  }
  if (name == "charset") {
    const std::optional<PrinterCharset> charset = printer_charset_named(value);
    if (!charset) return "charset must be cp437, cp850, cp858, latin1, latin9 or ascii";
    address.charset = *charset;
    return {};
  }
  if (name == "eject") {
    if (value != "end" && value != "none") return "eject must be end or none";
    address.eject_at_end = value == "end";
    return {};
  }
  // The options above suit each kind of printer; those below need a serial port. The kind must
  // therefore be set before options are read: "baud=9600" on a socket is an unknown option.
  if (address.kind != PrinterAddressKind::serial_port) {
    return "unknown option " + std::string(name);
  }
  SerialSettings& serial = address.serial;
  if (name == "baud") {
    const std::optional<int> baud = parse_bounded(value, 4000000);
    // Being in range is not enough: 12345 passes the bound but has no entry in kLineSpeeds. The
    // number itself is stored, not its termios code.
    if (!baud || !line_speed_code(*baud)) {
      return "baud must be a line speed such as 9600, 19200 or 115200";
    }
    serial.baud = baud;
  } else if (name == "bits") {
    if (value != "7" && value != "8") return "bits must be 7 or 8";
    serial.data_bits = value == "7" ? 7 : 8;
  } else if (name == "parity") {
    if (value == "none") {
      serial.parity = SerialParity::none;
    } else if (value == "even") {
      serial.parity = SerialParity::even;
    } else if (value == "odd") {
      serial.parity = SerialParity::odd;
    } else {
      return "parity must be none, even or odd";
    }
  } else if (name == "flow") {
    if (value == "none") {
      serial.flow = SerialFlow::none;
    } else if (value == "soft" || value == "xonxoff") {
      serial.flow = SerialFlow::soft;
    } else if (value == "hard" || value == "rtscts") {
      serial.flow = SerialFlow::hard;
    } else if (value == "dtrdsr") {
      // Has its own message because the value is a real flow control method, and the user can be
      // told what to use instead.
      return "Linux serial ports have no DTR/DSR flow control; use flow=hard (RTS/CTS)";
    } else {
      return "flow must be none, soft or hard";
    }
  } else if (name == "stop") {
    if (value != "1" && value != "2") return "stop must be 1 or 2";
    serial.stop_bits = value == "1" ? 1 : 2;
  } else {
    return "unknown option " + std::string(name);
  }
  return {};
}

ParsedPrinterAddress refused(std::string reason) {
  return {std::nullopt, std::move(reason), false};
}

// socket://HOST[:PORT][/] into the address; why not, or empty.
std::string take_socket(std::string_view target, PrinterAddress& address) {
  address.kind = PrinterAddressKind::network;
  std::string_view authority = target.substr(kSocketScheme.size());
  const std::size_t slash = authority.find('/');
  const std::string_view after = slash == std::string_view::npos ? "" : authority.substr(slash);
  authority = authority.substr(0, slash);
  // The host and port are judged first, so a fault there is reported ahead of any text after the
  // slash.
  if (std::string why = parse_authority(authority, address); !why.empty()) return why;
  // A raw port has no queues and no paths; only a lone "/" may end the authority.
  if (after.size() > 1) {
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    // A colon inside the brackets is part of the address, not the start of a port: for "[::1]/x"
    // the last colon comes before "]", so the message says "host"; for "[::1]:9100/x" it says
    // "port".
    const bool port_given =
        colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    return std::string("text after the ") + (port_given ? "port" : "host") + ": " +
           std::string(after) + " (a raw socket takes no path)";
  }
  return {};
}

}  // namespace

std::optional<speed_t> line_speed_code(int baud) {
  for (const LineSpeed& speed : kLineSpeeds) {
    if (speed.baud == baud) return speed.code;
  }
  return std::nullopt;
}

ParsedPrinterAddress parse_printer_address(std::string_view value) {
  if (value.empty()) return refused("it is empty");
  if (value.find('\0') != std::string_view::npos) return refused("a NUL byte");
  // The schemes are matched with their colon, so "ipp:" does not also catch "ipps:". The flag
  // returned with the advice makes printer_name_refusal suggest a print command in place of the
  // accepted forms.
  for (std::string_view scheme : kQueueSchemes) {
    if (value.starts_with(scheme)) {
      return {std::nullopt,
              "names a queue of the printing system, not a device: name the printer's device "
              "node, such as LPT1=/dev/usb/lp0 (or socket://HOST for a network printer)",
              true};
    }
  }

  PrinterAddress address;
  // The cut comes before any percent-decoding, so a file name can hold a question mark written as
  // %3F: "file:/tmp/a%3Fb" names "/tmp/a?b". A second plain "?" stays in the options.
  const std::size_t question = value.find('?');
  std::string_view target = value.substr(0, question);
  // Taken before the scheme is removed and escapes are decoded, so messages show the address as
  // the user wrote it.
  address.name = std::string(target);

  if (target.starts_with(kSocketScheme)) {
    if (std::string why = take_socket(target, address); !why.empty()) {
      return refused(std::move(why));
    }
  } else {
    // Declared outside the file: branch because target becomes a view of it there and is read
    // until the path is copied below.
    std::string decoded;  // a file: path once its escapes are decoded
    if (target.starts_with(kParallelScheme)) {
      target.remove_prefix(kParallelScheme.size());
    } else if (target.starts_with(kSerialScheme)) {
      address.kind = PrinterAddressKind::serial_port;
      target.remove_prefix(kSerialScheme.size());
    } else if (target.starts_with(kFileScheme)) {
      address.kind = PrinterAddressKind::file;
      target.remove_prefix(kFileScheme.size());
      if (std::string why = take_file_path(target, target); !why.empty()) {
        return refused(std::move(why));
      }
      if (std::string why = percent_decoded(target, decoded); !why.empty()) {
        return refused(std::move(why));
      }
      target = decoded;
    }
    // These checks run on the decoded path, so an escaped slash counts too: "file:/tmp/a%2F" ends
    // in "/" and is refused. A plain path and parallel: arrive here with the default kind,
    // device_path.
    if (!target.starts_with('/')) return refused("a path must start with /");
    if (target.size() < 2 || target.ends_with('/')) return refused("a path must name a file");
    address.path = std::string(target);
  }

  if (question != std::string_view::npos) {
    std::string_view options = value.substr(question + 1);
    std::vector<std::string_view> seen;
    while (true) {
      const std::size_t end = options.find_first_of("&+");
      if (std::string why = take_option(options.substr(0, end), address, seen); !why.empty()) {
        return refused(std::move(why));
      }
      // Tested after the option is taken, so the last one, which has no separator behind it, is
      // still read.
      if (end == std::string_view::npos) break;
      options.remove_prefix(end + 1);
    }
  }
  return {std::move(address), {}, false};
}

// Meant for a refused parse, since problem is empty after a successful one. For a queue URI,
// problem is itself the rest of the sentence begun with "LPT1=...".
std::string printer_name_refusal(std::string_view value, const ParsedPrinterAddress& parsed) {
  const std::string shown = shown_value(value);
  // Where the printing system can print it, the command that does: its queues and printer
  // addresses take pages through the virtual printer.
  const auto print_there = [](const std::string& destination) {
    return "clacker-paper --print " + destination + " paper.txt -- clacker";
  };
  std::string text = "LPT1=" + shown + " ";
  if (parsed.queue_uri) {
    // The address goes into the suggested command only if shown_value gave it back unchanged;
    // otherwise the command would name something other than the value. Other queue schemes, such
    // as usb:, get the placeholder QUEUE.
    const bool printer_address =
        shown == value && (value.starts_with("ipp://") || value.starts_with("ipps://"));
    return text + parsed.problem + ". To print there through the printing system: " +
           (printer_address ? print_there(shown)
                            : print_there("QUEUE") +
                                  ", QUEUE being the one lpstat -v lists with "
                                  "this device");
  }
  text += "names no printer (" + shown_whole(parsed.problem) +
          "). Use a device such as /dev/usb/lp0, parallel:/dev/lp0 or "
          "serial:/dev/ttyS0?baud=9600, file:/PATH or socket://HOST[:PORT], each with "
          "?timeout=SECONDS if wanted";
  // A word made of host name characters may be a queue's name, so the command for it is added. A
  // leading "-" is ruled out because the command could take it for an option.
  const bool bare_name =
      shown == value && !value.starts_with('-') && all_of(value, is_host_name_char);
  if (bare_name) {
    text += "; or, for the printing system's queue " + shown + ": " + print_there(shown);
  }
  return text;
}

}  // namespace clacker::platform
