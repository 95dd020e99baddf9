// Standard input that gives the bytes a test put there, then the end of the input.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "ports/stdio_port.hpp"

namespace clacker::fakes {

class FakeByteInput : public console::ByteInput {
 public:
  explicit FakeByteInput(std::string_view bytes = {}) { add(bytes); }
  void add(std::string_view bytes) {
    for (const char byte : bytes) bytes_.push_back(static_cast<std::uint8_t>(byte));
  }

  console::TakenByte read_byte() override {
    ++reads;
    if (bytes_.empty()) return {console::InputOutcome::no_more_input, 0};
    const std::uint8_t byte = bytes_.front();
    bytes_.pop_front();
    return {console::InputOutcome::key, byte};
  }

  std::size_t left() const { return bytes_.size(); }
  int reads = 0;

 private:
  std::deque<std::uint8_t> bytes_;
};

}  // namespace clacker::fakes
