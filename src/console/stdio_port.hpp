// Standard input and output as byte streams, for when they are redirected.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace clacker::console {

class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Waits for one byte; nullopt at the end of the input.
  virtual std::optional<std::uint8_t> read_byte() = 0;
};

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  // A write that the system refuses is ignored.
  virtual void write_bytes(std::string_view bytes) = 0;
};

}  // namespace clacker::console
