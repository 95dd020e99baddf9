// Standard input and output as byte streams, for when they are redirected.
#pragma once

#include <functional>

#include "console/stdio_port.hpp"

namespace clacker::platform {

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
