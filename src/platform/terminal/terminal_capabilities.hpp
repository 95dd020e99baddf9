// The terminfo strings the renderer and the session need, read once from the entry of the
// terminal in use, and the few modes that the entry cannot tell, chosen by the terminal's family.
//
// The fields carry the short terminfo names; the long ones are macros of <term.h>, which only
// terminal_capabilities.cpp includes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace clacker::platform {

// An empty string: the terminal lacks that capability.
struct TerminalCapabilities {
  std::string clear;  // clear the whole screen, cursor home
  std::string cup;    // cursor to (row, column), both 0-based, parametrised
  // Shorter moves, where the entry has them (parametrised ones take a count or a 0-based place).
  std::string home;  // cursor to the top left
  std::string cr;    // to column 0 of the row
  std::string cud1;  // down a row, column kept (the terminal's output is raw)
  std::string cuu1;
  std::string ri;  // up a row, scrolling down only from the top row (where no move starts)
  std::string cuf1;
  std::string cub1;
  std::string cud;
  std::string cuu;
  std::string cuf;
  std::string cub;
  std::string hpa;  // to a column of the row
  std::string vpa;  // to a row, column kept
  // Erasing; the cells take the current background where the entry has bce, else the default.
  std::string el;     // the rest of the row
  std::string ed;     // the rest of the screen
  std::string ech;    // a count of cells from the cursor, which stays
  std::string rep;    // a character, then the count of it in all, parametrised
  std::string setaf;  // foreground colour, parametrised
  std::string setab;  // background colour, parametrised
  std::string sgr0;   // all attributes off
  std::string bold;
  std::string blink;
  std::string rev;    // reverse video
  std::string civis;  // cursor hidden
  std::string cnorm;  // cursor normal
  std::string cvvis;  // cursor very visible
  std::string Ss;     // cursor style (DECSCUSR), parametrised
  std::string bel;
  std::string smkx;  // keypad transmit mode, in which the key strings are given (keypad_mode_on)
  std::string rmkx;
  // xterm's "meta sends escape", saved and switched on, then the saved state put back: Alt+letter
  // comes as ESC and the letter, not as a character of the upper half. Where the entry has XT.
  std::string meta_escape_on;
  std::string meta_escape_off;
  // The cursor in the screen's light grey (the terminal's own may be the black of the cells), and
  // back to the terminal's own colour. Both empty where the terminal takes no cursor colour, would
  // show the request as text or has no way back to its own colour.
  std::string cursor_colour_on;
  std::string cursor_colour_off;
  int colors = 0;  // 0 or less: monochrome
  int rows = 0;    // lines: the size when the window size is unknown
  int cols = 0;
  bool am = false;    // writing the last column wraps (or leaves the wrap pending)
  bool xenl = false;  // the wrap waits for the next character
  bool bce = false;   // erasing paints the current background colour
  bool XT = false;    // takes xterm's control sequences, its window-size request among them
  // The cursor's shapes: DECSCUSR where the entry has Ss, the Linux console's cursor sizes where
  // its cnorm sets them; all empty where the terminal has one shape only. Each is sent after
  // cnorm, which may reset the shape.
  std::string cursor_underline;  // overwrite mode
  std::string cursor_block;      // insert mode: half a block on the Linux console, else a block
  std::string cursor_default;    // the terminal's own shape, as the user set it
  // Hiding and showing alone (DECTCEM), where civis and cnorm do it that way: unlike cnorm,
  // which may reset the shape (xterm's stops the blinking), they leave the shape as it is.
  // Both empty elsewhere.
  std::string cursor_hide;
  std::string cursor_show;
  // Questions whose answers come in among the keys (kitty's keyboard protocol, the terminal's
  // name, its own cursor style); empty where the terminal might show them as text.
  std::string questions;
  // The bytes that show each code page 437 glyph on this terminal.
  std::array<std::string, 256> glyphs;
};

// Loads the terminfo entry for $TERM for the terminal on fd (setupterm). An error message that
// says what is wrong when terminfo cannot give that entry (TERM unset, unknown, no database).
std::optional<std::string> load_terminfo(int fd);
// Loads the entry of a named terminal type, for tests; false when terminfo does not know it.
bool load_terminfo_entry(const char* term_name);
// "the terminal type "xterm" (TERM)": how messages name the terminal type.
std::string terminal_type_named(std::string_view term);

// A string capability of the entry loaded last, as the entry spells it (padding included);
// nullopt where the entry lacks it or the name is no string capability.
std::optional<std::string_view> terminfo_string(const char* name);

// Reads the capabilities of the entry loaded last. Glyphs are UTF-8.
TerminalCapabilities read_terminal_capabilities();

// The strings that put the keypad into the mode the key strings are given for, and back: the
// entry's smkx and rmkx, or the keypad's application mode (DECKPAM, DECKPNM) where the entry has
// none, so that keypad Enter and the digits come as their own sequences (tmux sends keypad Enter
// as Ctrl+J otherwise). The rxvt family alone keeps its numeric keypad: in application mode its
// keypad's editing keys send what other terminals send for the digits, and NumLock gives the
// digits as plain characters in either mode.
std::string keypad_mode_on();
std::string keypad_mode_off();
// Whether the terminal of the entry loaded last, in the keypad's application mode, sends the
// SS3 forms of the digits and the point for the keypad's cursor and editing keys (NumLock off),
// and the digits themselves as characters (NumLock on): mlterm, st and zutty do.
bool keypad_forms_edit();

// The cursor's shapes from a cursor style string (Ss) that the terminal itself gave.
void set_cursor_style(TerminalCapabilities& capabilities, std::string_view style);

// Re-encodes the glyphs for the character set of the user's locale when that is neither UTF-8
// nor plain ASCII (the C locale, taken to mean "not set"); glyphs the set lacks become '?'.
void apply_locale_glyphs(TerminalCapabilities& capabilities);

// Instantiates a parametrised capability (tiparm).
std::string format_capability(const std::string& capability, int p1, int p2 = 0);

}  // namespace clacker::platform
