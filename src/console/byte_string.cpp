/*
 * Keeps the store's count of live bytes in step with the strings that hold them. A constructor
 * that copies bytes charges their number before allocating, a move hands over the bytes together
 * with their charge, and releasing gives the charge back. Joined and one-byte strings end in the
 * same charging constructor, so they are counted too.
 */
#include "console/byte_string.hpp"

#include <cstring>
#include <utility>

#include "frame/program_end.hpp"

namespace clacker::console {

namespace {

// Counts new bytes against the store before they are allocated.
void reserve_bytes(std::size_t count) {
  if (count > kMaxStringLength) frame::raise_error(frame::ErrorNumber::illegal_function_call);
  StringStore& store = string_store();
  // Testing count against the budget first keeps the unsigned subtraction from wrapping. With
  // 65536 budgeted and 40000 live, 25536 more bytes still fit and 25537 raise the error.
  if (count > store.budget_bytes || store.live_bytes > store.budget_bytes - count) {
    frame::raise_error(frame::ErrorNumber::out_of_string_space);
  }
  store.live_bytes += count;
}

}  // namespace

StringStore& string_store() {
  static StringStore store;
  return store;
}

ByteString::ByteString(std::string_view bytes) {
  // A refusal charges nothing, and an object whose constructor throws is never destroyed, so
  // nothing is given back either.
  reserve_bytes(bytes.size());
  bytes_.assign(bytes);
}

ByteString::ByteString(std::span<const std::uint8_t> bytes)
    : ByteString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}

ByteString::ByteString(const ByteString& other) : ByteString(other.view()) {}

ByteString::ByteString(ByteString&& other) noexcept : bytes_(std::move(other.bytes_)) {
  // A moved-from std::string may keep characters; left there, they would be subtracted from the
  // count twice.
  other.bytes_.clear();
}

ByteString& ByteString::operator=(const ByteString& other) {
  if (this != &other) {
    // The copy is charged while the old bytes still count, so a refusal leaves this string
    // unchanged.
    ByteString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

ByteString::~ByteString() {
  release();
}

void ByteString::release() noexcept {
  string_store().live_bytes -= bytes_.size();
  bytes_.clear();
}

void assign_string(ByteString& target, const ByteString& source) {
  // Without this test, emptying the target would empty the source as well.
  if (&target == &source) return;
  // The target's old bytes are no longer in use once it is assigned, so they make room first.
  target = ByteString();
  // If the source does not fit even now, the target stays empty.
  target = source;
}

ByteString concat_strings(const ByteString& first, const ByteString& second) {
  if (first.size() + second.size() > kMaxStringLength)
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first.view()).append(second.view());
  return ByteString(joined);
}

bool strings_equal(const ByteString& first, const ByteString& second) {
  // Comparing sizes first keeps memcmp within both strings.
  return first.size() == second.size() &&
         std::memcmp(first.view().data(), second.view().data(), first.size()) == 0;
}

ByteString char_string(int code) {
  if (code < 0 || code > 255) frame::raise_error(frame::ErrorNumber::illegal_function_call);
  const auto byte = static_cast<std::uint8_t>(code);
  return ByteString(std::span<const std::uint8_t>(&byte, 1));
}

}  // namespace clacker::console
