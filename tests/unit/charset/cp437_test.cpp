#include "charset/cp437.hpp"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <string_view>

namespace clacker::charset {
namespace {

// The table of record: code page 437 as the PC's display draws it, pictures in the lower half
// included, row by row of sixteen codes. Code 0 draws as a blank, code 255 as a no-break space.
constexpr std::u32string_view kCodePage437[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  U" !\"#$%&'()*+,-./", U"0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNO", U"PQRSTUVWXYZ[\\]^_", U"`abcdefghijklmno",  U"pqrstuvwxyz{|}~⌂",
    U"ÇüéâäàåçêëèïîìÄÅ", U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  U"áíóúñÑªº¿⌐¬½¼¡«»",  U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧", U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  U"αßΓπΣσµτΦΘΩδ∞φε∩",  U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

TEST(Cp437, EveryCodeMatchesTheTableOfRecord) {
  for (int code = 0; code <= 0xFF; ++code) {
    const std::u32string_view row = kCodePage437[code / 16];
    ASSERT_EQ(row.size(), 16u) << "row " << code / 16 << " of the table of record";
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(code)), row[code % 16]) << "code " << code;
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
