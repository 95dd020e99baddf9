/*
 * Turns the text of a printer address into a PrinterAddress, or into nullopt as soon as one part
 * does not fit. The value is cut at its first question mark: the option behind it is read first,
 * then the target before it is taken as a socket address or, without that scheme, as an absolute
 * path. Port and time-out keep the defaults of the struct unless the text gives them.
 */
#include "platform/printer_address.hpp"

#include <charconv>

namespace clacker::platform {

namespace {

constexpr std::string_view kSocketScheme = "socket://";
constexpr std::string_view kTimeoutOption = "timeout=";

// A decimal number from 1 to max, digits only.
std::optional<int> parse_bounded(std::string_view digits, int max) {
  // Six digits give at most 999999, which fits an int, so from_chars cannot overflow and its
  // result needs no check. Leading zeros are accepted: 000080 is 80.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

bool is_host_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool is_ipv6_char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.';
}

template <typename Predicate>
bool all_of(std::string_view text, Predicate predicate) {
  for (char c : text) {
    if (!predicate(c)) return false;
  }
  return true;
}

bool parse_authority(std::string_view authority, PrinterAddress& address) {
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
    if (host.empty() || !all_of(host, is_ipv6_char)) return false;
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    // The colon stays in rest, so that "printer:" is refused for its empty port number instead of
    // passing as a bare host.
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    if (host.empty() || !all_of(host, is_host_name_char) || host.front() == '-') return false;
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return false;
    const std::optional<int> port = parse_bounded(rest.substr(1), 65535);
    if (!port) return false;
    address.port = static_cast<std::uint16_t>(*port);
  }
  address.host = std::string(host);
  return true;
}

}  // namespace

std::optional<PrinterAddress> parse_printer_address(std::string_view value) {
  PrinterAddress address;
  const std::size_t question = value.find('?');
  std::string_view target = value.substr(0, question);
  if (question != std::string_view::npos) {
    const std::string_view option = value.substr(question + 1);
    if (!option.starts_with(kTimeoutOption)) return std::nullopt;
    const std::optional<int> timeout =
        parse_bounded(option.substr(kTimeoutOption.size()), kPrinterTimeoutMax_s);
    if (!timeout) return std::nullopt;
    address.timeout_s = *timeout;
  }

  if (target.starts_with(kSocketScheme)) {
    address.kind = PrinterAddressKind::network;
    std::string_view authority = target.substr(kSocketScheme.size());
    // Just one slash is dropped. A second one, or a path behind it, stays in the authority and
    // fails the host or port check.
    if (authority.ends_with('/')) authority.remove_suffix(1);
    if (!parse_authority(authority, address)) return std::nullopt;
    return address;
  }

  if (!target.starts_with('/') || target.size() < 2) return std::nullopt;
  // The path is later opened through c_str(), which would end at an embedded null and name another
  // file.
  if (target.find('\0') != std::string_view::npos) return std::nullopt;
  address.kind = PrinterAddressKind::device_path;
  address.path = std::string(target);
  return address;
}

}  // namespace clacker::platform
