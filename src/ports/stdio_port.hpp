// Standard input and output as byte streams, for when they are redirected.
#pragma once

#include <cstdint>
#include <string_view>

#include "ports/key_port.hpp"

namespace clacker::console {

struct TakenByte {
  InputOutcome outcome = InputOutcome::key;  // never refused
  std::uint8_t byte = 0;                     // for InputOutcome::key
};

class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Waits for one byte; a redraw request ends the wait instead, and so does the end of the input
  // (no_more_input).
  virtual TakenByte read_byte() = 0;
};

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  // A write that the system refuses is ignored.
  virtual void write_bytes(std::string_view bytes) = 0;
};

}  // namespace clacker::console
