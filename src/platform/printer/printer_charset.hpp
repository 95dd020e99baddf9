// The code page a printer is set to, and how each byte of a line is sent to it. The typewriter's
// lines are in code page 437; a printer set to another table gets each printable byte as that
// table's code for the same character, so that é stays é on paper. Control bytes 0 to 31 go
// unchanged, and a character the table lacks goes as "?": one byte for one byte, always, so the
// printer's columns stay the typewriter's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace clacker::platform {

enum class PrinterCharset { cp437, cp850, cp858, latin1, latin9, ascii };

// The charset= option's value: cp437, cp850, cp858, latin1, latin9 or ascii.
std::optional<PrinterCharset> printer_charset_named(std::string_view name);
std::string_view printer_charset_name(PrinterCharset charset);

struct PrinterCharsetTable {
  std::array<std::uint8_t, 256> sent{};  // the byte the printer gets for each code
  std::array<bool, 256> replaced{};      // the table lacks the character: "?" is sent
  // For ascii, an accented letter goes as its base letter (é as e) where it has one.
};

// Made through the C library's converters (and its transliteration for ascii); a converter that
// the system lacks leaves printable codes above 126 replaced, never wrong.
PrinterCharsetTable make_printer_charset_table(PrinterCharset charset);

}  // namespace clacker::platform
