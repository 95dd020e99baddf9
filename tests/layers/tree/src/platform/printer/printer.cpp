/*
 * Derives its value from the io value: 1 + 2 = 3.
 */
#include "platform/io/io.hpp"

namespace clacker::platform {
int printer_value() {
  return io_value() + 2;
}
}  // namespace clacker::platform
