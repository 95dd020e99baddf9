/*
 * Gathers typed bytes in held_ and runs all of them through iconv at each add, until they make one
 * code point. A finished character empties held_; a failure gives back the bytes after the first,
 * for the caller to feed again. The converter outlives each character, so reset clears its state
 * too.
 */
#include "platform/keys/input_charset.hpp"

#include <array>
#include <cerrno>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace clacker::platform {

namespace {

// No character set the locales offer takes more bytes for one character.
constexpr std::size_t kMaxCharacterBytes = 8;

iconv_t open_converter(std::string_view codeset) {
  const std::string from =
      codeset.empty() || codeset == "ANSI_X3.4-1968" ? std::string("UTF-8") : std::string(codeset);
  // The LE form fixes the byte order and writes no byte order mark ahead of the character.
  iconv_t handle = iconv_open("UTF-32LE", from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) handle = iconv_open("UTF-32LE", "UTF-8");
  return handle;
}

}  // namespace

void InputCharset::Closer::operator()(void* handle) const {
  iconv_close(static_cast<iconv_t>(handle));
}

InputCharset::InputCharset(std::string_view codeset) {
  const iconv_t handle = open_converter(codeset);
  // iconv_open fails with -1, not null: an empty converter_ keeps that from iconv_close and makes
  // add refuse each byte.
  if (handle != reinterpret_cast<iconv_t>(-1)) converter_.reset(handle);
}

InputCharset::Result InputCharset::add(std::uint8_t byte) {
  held_.push_back(static_cast<char>(byte));
  const auto invalid = [this] {
    // rest is copied before reset empties held_: in UTF-8, E2 41 gives back 41.
    Result result{Step::invalid, 0, held_.substr(1)};
    reset();
    return result;
  };
  if (!converter_) return invalid();

  std::array<unsigned char, 4> out{};
  char* in = held_.data();
  std::size_t in_left = held_.size();
  char* out_at = reinterpret_cast<char*>(out.data());
  std::size_t out_left = out.size();
  const std::size_t done = iconv(converter_.get(), &in, &in_left, &out_at, &out_left);
  // EINVAL means input cut short: in UTF-8, C3 waits and A9 completes U+00E9. The limit keeps
  // held_ from growing without end.
  if (done == static_cast<std::size_t>(-1) && errno == EINVAL &&
      held_.size() < kMaxCharacterBytes) {
    return {};
  }
  if (done == static_cast<std::size_t>(-1) || out_left != 0 || in_left != 0) return invalid();
  held_.clear();
  const char32_t code_point =
      out[0] | (out[1] << 8u) | (out[2] << 16u) | (static_cast<char32_t>(out[3]) << 24u);
  return {Step::character, code_point, {}};
}

void InputCharset::reset() {
  held_.clear();
  if (converter_) iconv(converter_.get(), nullptr, nullptr, nullptr, nullptr);
}

std::string locale_codeset() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return "UTF-8";
  // Copied before freelocale, which may invalidate the returned pointer.
  std::string codeset = nl_langinfo_l(CODESET, user);
  freelocale(user);
  return codeset;
}

}  // namespace clacker::platform
