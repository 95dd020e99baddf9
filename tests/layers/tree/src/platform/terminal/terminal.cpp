/*
 * Derives its value from the io value: 1 + 1 = 2.
 */
#include "platform/terminal/terminal.hpp"

#include "platform/io/io.hpp"

namespace clacker::platform {
int terminal_value() {
  return io_value() + 1;
}
}  // namespace clacker::platform
