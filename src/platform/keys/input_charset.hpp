// Typed bytes to characters in the character set of the user's locale (UTF-8, ISO-8859-1, ...),
// a byte at a time, by iconv. The C locale counts as UTF-8: it usually means "not set", and the
// screen side then sends UTF-8 as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace clacker::platform {

class InputCharset {
 public:
  // codeset as nl_langinfo(CODESET) names it; one iconv does not know counts as UTF-8.
  explicit InputCharset(std::string_view codeset);

  enum class Step {
    more,       // the bytes so far begin a character
    character,  // code_point is complete
    invalid,    // the first byte held begins no character; rest holds the bytes after it
  };
  struct Result {
    Step step = Step::more;
    char32_t code_point = 0;
    std::string rest;
  };

  Result add(std::uint8_t byte);
  bool pending() const { return !held_.empty(); }
  // Gives up on the character begun: the bytes held begin no character after all.
  void reset();

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Closer> converter_;
  std::string held_;
};

// The character set of the locale that LC_CTYPE names in the environment.
std::string locale_codeset();

}  // namespace clacker::platform
