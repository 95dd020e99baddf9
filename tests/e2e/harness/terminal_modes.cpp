/*
 * Takes a snapshot of a descriptor's termios settings, compares two snapshots and prints them
 * through stty(), so one taken before a program runs can be checked against one taken after.
 */
#include "harness/terminal_modes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace e2e {

TerminalModes TerminalModes::of(int fd) {
  TerminalModes modes;
  if (tcgetattr(fd, &modes.settings) != 0) {
    ADD_FAILURE() << "tcgetattr(" << fd << "): " << std::strerror(errno);
  }
  return modes;
}

bool operator==(const TerminalModes& a, const TerminalModes& b) {
  const struct termios& x = a.settings;
  const struct termios& y = b.settings;
  // Compared field by field, since a memcmp of the whole struct would also look at bytes outside
  // these fields.
  return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag &&
         x.c_lflag == y.c_lflag && std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0 &&
         cfgetispeed(&x) == cfgetispeed(&y) && cfgetospeed(&x) == cfgetospeed(&y);
}

std::string TerminalModes::stty() const {
  std::ostringstream out;
  out << std::hex << settings.c_iflag << ':' << settings.c_oflag << ':' << settings.c_cflag << ':'
      << settings.c_lflag;
  // cc_t is a character type: without the cast the stream would write a raw control byte instead
  // of its hex number.
  for (cc_t control : settings.c_cc) out << ':' << static_cast<unsigned>(control);
  out << std::dec << " speeds " << cfgetispeed(&settings) << '/' << cfgetospeed(&settings);
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const TerminalModes& modes) {
  return out << modes.stty();
}

}  // namespace e2e
