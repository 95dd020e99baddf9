// Standard input and output as byte streams, for when they are redirected.
#pragma once

#include "ports/stdio_port.hpp"

namespace clacker::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that nothing the program
// opens later (the wake-up pipe, the terminal, a printer) is taken for a standard stream. Call it
// before anything else opens a descriptor.
void fill_closed_standard_descriptors();

class StandardInput : public console::ByteInput {
 public:
  // redraw_fd, when not -1, is readable while a redraw is wanted (signals.hpp).
  explicit StandardInput(int redraw_fd = -1);
  console::TakenByte read_byte() override;

 private:
  int redraw_fd_ = -1;
};

class StandardOutput : public console::ByteOutput {
 public:
  void write_bytes(std::string_view bytes) override;
};

}  // namespace clacker::platform
