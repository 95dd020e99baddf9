/*
 * Supplies the base value 1 that terminal and printer build on.
 */
#include "platform/io/io.hpp"

namespace clacker::platform {
int io_value() {
  return 1;
}
}  // namespace clacker::platform
