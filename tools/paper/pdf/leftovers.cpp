/*
 * Marks temporary names with the process id of their maker and removes those whose maker has
 * ended. For each directory entry, remove_leftovers gets the id through maker_of, asks running
 * about it and checks the owner before deleting. The two functions for a path beside must build
 * the same prefix, or leftovers would not be recognised.
 */
#include "paper/pdf/leftovers.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace clacker::paper {
namespace {

constexpr std::string_view kTag = "clacker-paper-";

bool running(pid_t pid) {
  // Signal 0 is not delivered, it only checks; EPERM means the process exists but may not be
  // signalled.
  return kill(pid, 0) == 0 || errno == EPERM;
}

// The process id in a name made by temporary_pattern, or 0 when it is no such name.
pid_t maker_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  if (!name.starts_with(kTag)) return 0;
  name.remove_prefix(kTag.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // After the tag, "412.Ab12Cd" gives 412, while "412" alone gives 0. Reading *end there relies on
  // the null that ends d_name.
  if (error != std::errc() || end == name.data() || *end != '.' || pid <= 0) return 0;
  return pid;
}

void remove_directory(const std::string& path) {
  if (DIR* inside = opendir(path.c_str())) {
    while (const dirent* entry = readdir(inside)) {
      const std::string_view name = entry->d_name;
      // unlink does not remove a subdirectory; one inside makes the rmdir below fail, and the
      // directory stays.
      if (name != "." && name != "..") unlink((path + "/" + std::string(name)).c_str());
    }
    closedir(inside);
  }
  rmdir(path.c_str());
}

std::pair<std::string, std::string> split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // "out/a.pdf" gives "out" and "a.pdf"; "/a.pdf" keeps "/" as its directory.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::string temporary_pattern(const std::string& directory, const std::string& prefix) {
  return directory + "/" + prefix + std::string(kTag) + std::to_string(getpid()) + ".XXXXXX";
}

void remove_leftovers(const std::string& directory, const std::string& prefix) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(listing)) {
    const pid_t maker = maker_of(entry->d_name, prefix);
    if (maker == 0 || maker == getpid() || running(maker)) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat found {};
    // lstat does not follow a symbolic link, so the link itself is checked and unlinked, not its
    // target.
    if (lstat(path.c_str(), &found) != 0 || found.st_uid != me) continue;
    if (S_ISDIR(found.st_mode)) {
      remove_directory(path);
    } else {
      unlink(path.c_str());
    }
  }
  closedir(listing);
}

std::string temporary_pattern_beside(const std::string& path) {
  const auto [directory, name] = split(path);
  return temporary_pattern(directory, "." + name + ".");
}

void remove_leftovers_beside(const std::string& path) {
  const auto [directory, name] = split(path);
  remove_leftovers(directory, "." + name + ".");
}

}  // namespace clacker::paper
