// Standard output that records every byte written to it.
#pragma once

#include <string>
#include <string_view>

#include "ports/stdio_port.hpp"

namespace clacker::fakes {

class FakeByteOutput : public console::ByteOutput {
 public:
  std::string bytes;
  int writes = 0;

  void write_bytes(std::string_view more) override {
    bytes.append(more);
    ++writes;
  }
};

}  // namespace clacker::fakes
