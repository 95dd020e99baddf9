/*
 * Returns what the given port reports, knowing only the port interface.
 */
#include "ports/port.hpp"

int console_value(clacker::ports::Port& port) {
  return port.value();
}
