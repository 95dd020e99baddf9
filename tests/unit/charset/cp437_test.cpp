#include "charset/cp437.hpp"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>

namespace clacker::charset {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t code;
    char32_t code_point;
  };
  for (const Case c :
       {Case{0x00, U' '}, Case{0x01, U'\u263A'}, Case{0x07, U'\u2022'}, Case{0x0D, U'\u266A'},
        Case{0x1B, U'\u2190'}, Case{0x20, U' '}, Case{0x41, U'A'}, Case{0x7E, U'~'},
        Case{0x7F, U'\u2302'}, Case{0x82, U'\u00E9'}, Case{0x9C, U'\u00A3'}, Case{0xB0, U'\u2591'},
        Case{0xC4, U'\u2500'}, Case{0xDB, U'\u2588'}, Case{0xE1, U'\u00DF'}, Case{0xFE, U'\u25A0'},
        Case{0xFF, U'\u00A0'}}) {
    EXPECT_EQ(cp437_to_unicode(c.code), c.code_point) << "code " << int{c.code};
  }
}

// The C library's converter knows the upper half of the code page (its lower half is ASCII
// there, without the pictures).
TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
  iconv_t converter = iconv_open("UTF-32LE", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "no CP437 converter installed";
  }
  for (int code = 0x80; code <= 0xFF; ++code) {
    char in = static_cast<char>(code);
    unsigned char out[4] = {};
    char* in_ptr = &in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left),
              static_cast<std::size_t>(-1));
    const char32_t expected = out[0] | (out[1] << 8) | (out[2] << 16);
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(code)), expected) << "code " << code;
  }
  iconv_close(converter);
}

TEST(Cp437, ReverseLookupFindsEveryGlyphButTheBlankOfCodeZero) {
  for (int code = 1; code <= 255; ++code) {
    const auto found = unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(found.has_value()) << "code " << code;
    EXPECT_EQ(*found, code);
  }
  EXPECT_EQ(unicode_to_cp437(U' '), 32);
  EXPECT_EQ(unicode_to_cp437(U'\u00A0'), 255);
  EXPECT_FALSE(unicode_to_cp437(U'\u20AC').has_value());  // euro sign: not in the set
  EXPECT_FALSE(unicode_to_cp437(U'\u0000').has_value());
  EXPECT_FALSE(unicode_to_cp437(U'\U0001F600').has_value());
}

TEST(Cp437, Utf8Encoding) {
  EXPECT_EQ(utf8_bytes(U'A'), "A");
  EXPECT_EQ(utf8_bytes(U'\u00E9'), "\xC3\xA9");
  EXPECT_EQ(utf8_bytes(U'\u2591'), "\xE2\x96\x91");
  EXPECT_EQ(utf8_bytes(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace clacker::charset
