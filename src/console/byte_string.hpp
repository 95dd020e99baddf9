// The counted byte string of the console services (0 to 32767 bytes of code page 437), the one
// string store that all string bytes are counted against, and the four string operations.
//
// Every string owns its bytes; a copy is a new string. Making a string that does not fit into the
// store raises error 14; a string that would be longer than 32767 bytes raises error 5. Neither
// returns. The store reclaims a string's bytes the moment the string is gone, so only live bytes
// count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace clacker::console {

inline constexpr std::size_t kMaxStringLength = 32767;
inline constexpr std::size_t kStringStoreBudgetBytes = 64 * 1024;

// The string store: how many bytes live strings hold, against its size.
struct StringStore {
  std::size_t budget_bytes = kStringStoreBudgetBytes;
  std::size_t live_bytes = 0;
};

// The one store of the program. Tests may shrink budget_bytes; live_bytes is kept by ByteString.
StringStore& string_store();

class ByteString {
 public:
  ByteString() = default;
  explicit ByteString(std::string_view bytes);
  explicit ByteString(std::span<const std::uint8_t> bytes);
  ByteString(const ByteString& other);
  ByteString(ByteString&& other) noexcept;
  ByteString& operator=(const ByteString& other);
  ByteString& operator=(ByteString&& other) noexcept;
  ~ByteString();

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t operator[](std::size_t index) const {
    return static_cast<std::uint8_t>(bytes_[index]);
  }
  std::string_view view() const { return bytes_; }

  bool operator==(const ByteString& other) const { return bytes_ == other.bytes_; }

 private:
  void release() noexcept;

  std::string bytes_;
};

// The target takes its own copy of the source's bytes.
void assign_string(ByteString& target, const ByteString& source);
// a followed by b; error 5 when that would exceed 32767 bytes.
ByteString concat_strings(const ByteString& first, const ByteString& second);
// Same length and the same byte at every position.
bool strings_equal(const ByteString& first, const ByteString& second);
// The one-byte string of code; error 5 for a code outside 0 to 255.
ByteString char_string(int code);

}  // namespace clacker::console
