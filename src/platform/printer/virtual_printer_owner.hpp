// Whose a virtual printer's link is: clacker-paper keeps a file "owner" beside the link it gives
// as LPT1, holding one line that names its process and the pseudo-terminal behind the link, and
// holds an open-file-description write lock on it for as long as it runs. The kernel lets go of
// the lock however the process ends, SIGKILL included, so a link left by an ended run names a
// file whose lock nobody holds: the typewriter opens the link, then finds the lock held and the
// terminal it opened the very one recorded (its device number, its inode and the moment that
// inode was made, which a later terminal of the same number cannot share). Neither a process id
// used again nor a terminal number given to another run can pass for the owner.
//
// Shared by both programs, so that the writer and the reader agree by construction.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clacker::platform {

inline constexpr std::string_view kVirtualPrinterOwnerName = "owner";

struct VirtualPrinterOwner {
  long long pid = 0;
  // The pseudo-terminal's device node, as stat gives it.
  std::uint64_t rdev = 0;
  std::uint64_t inode = 0;
  long long made_s = 0;  // its st_ctim
  long long made_ns = 0;
  bool operator==(const VirtualPrinterOwner&) const = default;
};

// The file's whole content, a line end included.
inline std::string virtual_printer_owner_line(const VirtualPrinterOwner& owner) {
  return "clacker-paper " + std::to_string(owner.pid) + " " + std::to_string(owner.rdev) + " " +
         std::to_string(owner.inode) + " " + std::to_string(owner.made_s) + "." +
         std::to_string(owner.made_ns) + "\n";
}

// What a content read from the file says; nullopt for anything else.
inline std::optional<VirtualPrinterOwner> parse_virtual_printer_owner(std::string_view content) {
  constexpr std::string_view kTag = "clacker-paper ";
  if (!content.starts_with(kTag) || !content.ends_with('\n')) return std::nullopt;
  content.remove_prefix(kTag.size());
  content.remove_suffix(1);
  VirtualPrinterOwner owner;
  const char* at = content.data();
  const char* end = content.data() + content.size();
  const auto number = [&](auto& value, char after) {
    const auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at) return false;
    at = next;
    if (after == '\0') return at == end;
    if (at == end || *at != after) return false;
    ++at;
    return true;
  };
  if (!number(owner.pid, ' ') || !number(owner.rdev, ' ') || !number(owner.inode, ' ') ||
      !number(owner.made_s, '.') || !number(owner.made_ns, '\0') || owner.pid <= 0) {
    return std::nullopt;
  }
  return owner;
}

}  // namespace clacker::platform
