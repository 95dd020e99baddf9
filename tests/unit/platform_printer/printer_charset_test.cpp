#include "platform/printer/printer_charset.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace clacker::platform {
namespace {

// Code page 437 codes of the characters a European line is made of, and a box corner.
constexpr std::uint8_t kEAcute = 130;     // é
constexpr std::uint8_t kPound = 156;      // £
constexpr std::uint8_t kBoxCorner = 201;  // ╔
constexpr std::uint8_t kHouse = 127;      // ⌂
constexpr std::uint8_t kUUmlaut = 129;    // ü
constexpr std::uint8_t kOneHalf = 171;    // ½: where latin1 and latin9 part (latin9 has Œ there)
constexpr std::uint8_t kNoBreakSpace = 255;
constexpr std::uint8_t kQuestion = '?';

struct CharsetCase {
  PrinterCharset charset;
  std::uint8_t e_acute, pound, box_corner, u_umlaut, one_half;
};

TEST(PrinterCharset, EachTableGetsTheSameCharacters) {
  const std::vector<CharsetCase> cases{
      {PrinterCharset::cp437, kEAcute, kPound, kBoxCorner, kUUmlaut, kOneHalf},
      // cp850 and cp858 part only at 0xD5 (dotless i against the euro sign), and code page 437
      // has neither, so their rows are alike by right.
      {PrinterCharset::cp850, 0x82, 0x9c, 0xc9, 0x81, 0xab},
      {PrinterCharset::cp858, 0x82, 0x9c, 0xc9, 0x81, 0xab},
      {PrinterCharset::latin1, 0xe9, 0xa3, kQuestion, 0xfc, 0xbd},
      {PrinterCharset::latin9, 0xe9, 0xa3, kQuestion, 0xfc, kQuestion},
      // Base letters where there are some; "GBP" and " 1/2" would take more than one column.
      {PrinterCharset::ascii, 'e', kQuestion, kQuestion, 'u', kQuestion},
  };
  for (const CharsetCase& c : cases) {
    const std::string_view name = printer_charset_name(c.charset);
    SCOPED_TRACE(name);
    EXPECT_EQ(printer_charset_named(name), c.charset);
    const PrinterCharsetTable table = make_printer_charset_table(c.charset);
    EXPECT_EQ(table.sent[kEAcute], c.e_acute);
    EXPECT_EQ(table.sent[kPound], c.pound);
    EXPECT_EQ(table.sent[kBoxCorner], c.box_corner);
    EXPECT_EQ(table.sent[kUUmlaut], c.u_umlaut);
    EXPECT_EQ(table.sent[kOneHalf], c.one_half);
    EXPECT_EQ(table.replaced[kBoxCorner], c.box_corner == kQuestion);
    EXPECT_EQ(table.replaced[kPound], c.pound == kQuestion);
    for (int code = 0; code < 32; ++code) {
      EXPECT_EQ(table.sent[code], code) << "control code " << code << " goes unchanged";
      EXPECT_FALSE(table.replaced[code]);
    }
    for (int code = 32; code < 127; ++code) EXPECT_EQ(table.sent[code], code);
    for (int code = 127; code < 256; ++code) {
      EXPECT_GE(table.sent[code], 32) << "code " << code << " would act as a control on paper";
      EXPECT_EQ(table.replaced[code],
                table.sent[code] == kQuestion && c.charset != PrinterCharset::cp437);
    }
  }
}

TEST(PrinterCharset, WhatOnlyCodePage437HasIsReplaced) {
  for (const PrinterCharset charset : {PrinterCharset::latin1, PrinterCharset::cp850}) {
    const PrinterCharsetTable table = make_printer_charset_table(charset);
    EXPECT_EQ(table.sent[kHouse], kQuestion) << printer_charset_name(charset);
    EXPECT_TRUE(table.replaced[kHouse]);
  }
  EXPECT_EQ(make_printer_charset_table(PrinterCharset::latin1).sent[kNoBreakSpace], 0xa0);
  EXPECT_FALSE(printer_charset_named("utf8").has_value());
  EXPECT_FALSE(printer_charset_named("CP437").has_value()) << "names are taken as written";
}

}  // namespace
}  // namespace clacker::platform
