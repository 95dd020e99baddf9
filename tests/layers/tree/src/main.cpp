/*
 * Exits with 0, since 2 - 1 - 1 cancels out.
 */
#include "platform/io/io.hpp"
#include "platform/terminal/terminal.hpp"

int main() {
  return clacker::platform::terminal_value() - clacker::platform::io_value() - 1;
}
