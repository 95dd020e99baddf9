#include "platform/printer/printer_charset.hpp"

#include <iconv.h>
#include <locale.h>

#include <string>

#include "charset/cp437.hpp"

namespace clacker::platform {

namespace {

struct CharsetEntry {
  PrinterCharset charset;
  std::string_view name;
  const char* iconv_name;
};

constexpr std::array<CharsetEntry, 6> kCharsets{{
    {PrinterCharset::cp437, "cp437", "CP437"},
    {PrinterCharset::cp850, "cp850", "CP850"},
    {PrinterCharset::cp858, "cp858", "CP858"},
    {PrinterCharset::latin1, "latin1", "ISO-8859-1"},
    {PrinterCharset::latin9, "latin9", "ISO-8859-15"},
    // Transliteration makes base letters of accented ones; what it makes of more than one byte
    // (£ as "GBP") cannot keep the column and is replaced.
    {PrinterCharset::ascii, "ascii", "ASCII//TRANSLIT"},
}};

constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::uint8_t kReplacement = '?';

// Transliteration follows the locale's character-type tables; the C locale has none, so the
// conversions run in C.UTF-8's for as long as the table is made, whatever the user's locale.
class TransliterationLocale {
 public:
  TransliterationLocale()
      : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))),
        previous_(locale_ ? uselocale(locale_) : static_cast<locale_t>(0)) {}
  ~TransliterationLocale() {
    if (!locale_) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  TransliterationLocale(const TransliterationLocale&) = delete;
  TransliterationLocale& operator=(const TransliterationLocale&) = delete;

 private:
  locale_t locale_;
  locale_t previous_;
};

// The one byte that converter makes of the character, if it makes exactly one.
std::optional<std::uint8_t> convert_one(iconv_t converter, char32_t code_point) {
  std::string in = charset::utf8_bytes(code_point);
  std::array<char, 16> out{};
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  const std::size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  const std::size_t made = out.size() - out_left;
  // Transliteration reports what it could only guess as a count of irreversible conversions,
  // and marks what it could not convert at all as "?".
  if (done == static_cast<std::size_t>(-1) || in_left != 0 || made != 1) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(out[0]);
  if (byte == kReplacement && code_point != U'?') return std::nullopt;
  return byte;
}

}  // namespace

std::optional<PrinterCharset> printer_charset_named(std::string_view name) {
  for (const CharsetEntry& entry : kCharsets) {
    if (entry.name == name) return entry.charset;
  }
  return std::nullopt;
}

std::string_view printer_charset_name(PrinterCharset charset) {
  for (const CharsetEntry& entry : kCharsets) {
    if (entry.charset == charset) return entry.name;
  }
  return "cp437";
}

PrinterCharsetTable make_printer_charset_table(PrinterCharset charset) {
  PrinterCharsetTable table;
  for (int code = 0; code < 256; ++code) table.sent[code] = static_cast<std::uint8_t>(code);
  if (charset == PrinterCharset::cp437) return table;

  const char* iconv_name = "ASCII";
  for (const CharsetEntry& entry : kCharsets) {
    if (entry.charset == charset) iconv_name = entry.iconv_name;
  }
  const TransliterationLocale locale;
  const iconv_t converter = iconv_open(iconv_name, "UTF-8");
  for (int code = kFirstPrintable; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    std::optional<std::uint8_t> sent;
    if (converter != reinterpret_cast<iconv_t>(-1)) {
      sent = convert_one(converter, charset::cp437_to_unicode(byte));
    } else if (code < 127) {
      sent = byte;  // printable ASCII is the same in every table offered
    }
    // A control code that a printable character became would act on the printer instead.
    if (sent && *sent < kFirstPrintable) sent.reset();
    table.sent[code] = sent.value_or(kReplacement);
    table.replaced[code] = !sent;
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  return table;
}

}  // namespace clacker::platform
