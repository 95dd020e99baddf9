// The counted byte string of the console services: 0 to 32767 bytes of code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace clacker::console {

inline constexpr std::size_t kMaxStringLength = 32767;

class ByteString {
 public:
  ByteString() = default;
  explicit ByteString(std::string_view bytes);

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  std::string_view view() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace clacker::console
