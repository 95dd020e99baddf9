// Standard input and output as byte streams, for when they are redirected.
#pragma once

#include <functional>

#include "console/stdio_port.hpp"

namespace clacker::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that nothing the program
// opens later (the wake-up pipe, the terminal, a printer) is taken for a standard stream. Call it
// before anything else opens a descriptor.
void fill_closed_standard_descriptors();

class StandardInput : public console::ByteInput {
 public:
  // on_redraw runs when the screen must be drawn again while a byte is awaited.
  explicit StandardInput(std::function<void()> on_redraw = {});
  std::optional<std::uint8_t> read_byte() override;

 private:
  std::function<void()> on_redraw_;
};

class StandardOutput : public console::ByteOutput {
 public:
  void write_bytes(std::string_view bytes) override;
};

}  // namespace clacker::platform
