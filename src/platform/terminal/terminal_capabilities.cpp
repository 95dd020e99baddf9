#include "platform/terminal/terminal_capabilities.hpp"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string_view>

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <term.h>

#include "charset/cp437.hpp"
#include "platform/io/shown_value.hpp"

namespace clacker::platform {
namespace {

// Padding ("$<5>", "$<2*/>") only matters at speeds no terminal runs at today.
std::string without_padding(std::string text) {
  for (std::size_t start = text.find("$<"); start != std::string::npos;
       start = text.find("$<", start)) {
    const std::size_t end = text.find('>', start);
    if (end == std::string::npos) {
      break;
    }
    text.erase(start, end - start + 1);
  }
  return text;
}

std::string string_capability(const char* name) {
  const std::optional<std::string_view> value = terminfo_string(name);
  return value ? without_padding(std::string(*value)) : std::string();
}

// A standard string capability of the loaded entry: null when absent, -1 when cancelled.
std::string entry_string(const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(value);
}

bool flag_capability(const char* name) {
  return tigetflag(const_cast<char*>(name)) > 0;
}

// A second entry replaces the first: the library keeps only the current one reachable.
void drop_loaded_entry() {
  if (cur_term != nullptr) {
    del_curterm(cur_term);
  }
}

// DECSCUSR styles: the PC cursor blinks.
constexpr int kStyleDefault = 0;
constexpr int kStyleBlinkingBlock = 1;
constexpr int kStyleBlinkingUnderline = 3;

// The Linux console's cursor sizes (ESC [ ? N c); its cnorm puts back size 0, the default.
constexpr std::string_view kConsoleDefaultSize = "\033[?0c";

// The name the entry was loaded by: a family's entries share its first word.
bool in_family(std::initializer_list<std::string_view> families) {
  const char* name = termname();
  if (name == nullptr) return false;
  const std::string_view loaded(name);
  for (const std::string_view family : families) {
    if (loaded.starts_with(family)) return true;
  }
  return false;
}

bool in_rxvt_family() {
  return in_family({"rxvt"});
}

// The name the entry was loaded by is one of these, or one of their variants ("st-256color").
bool is_named(std::initializer_list<std::string_view> terminals) {
  const char* name = termname();
  if (name == nullptr) return false;
  const std::string_view loaded(name);
  for (const std::string_view terminal : terminals) {
    if (loaded == terminal || (loaded.starts_with(terminal) && loaded[terminal.size()] == '-')) {
      return true;
    }
  }
  return false;
}

// Terminals that take DECSCUSR although their entries (as this system has them) lack Ss.
bool takes_cursor_styles() {
  return is_named({"xterm-kitty", "kitty", "mlterm", "foot", "wezterm", "alacritty"});
}

constexpr std::string_view kDecscusr = "\033[%p1%d q";

// The terminal's keyboard protocol (kitty's CSI ? u), its name and version (XTVERSION) and its
// own cursor style string (XTGETTCAP for Ss), then the device attributes, which every terminal
// answers, last: once they are in, no answer is still to come. Only where a terminal of the
// entry's kind takes the questions without showing them.
constexpr std::string_view kQuestions = "\033[?u\033[>q\033P+q5373\033\\\033[c";

// Saved, set, and put back from the save: whatever the user had is what they get again.
constexpr std::string_view kMetaEscapeOn = "\033[?1036s\033[?1036h";
constexpr std::string_view kMetaEscapeOff = "\033[?1036r";

// The screen's normal foreground, the PC palette's light grey.
constexpr const char* kCursorColour = "rgb:aa/aa/aa";
constexpr std::string_view kSetCursorColour = "\033]12;";
constexpr std::string_view kResetCursorColour = "\033]112\007";

// rxvt has no reset; its cursor is drawn in the foreground unless set otherwise, and COLORFGBG
// ("0;default;15") names the foreground's palette entry, which OSC 12 takes as a number.
std::string rxvt_foreground_colour() {
  const char* given = std::getenv("COLORFGBG");
  if (given == nullptr) return {};
  const std::string_view fgbg(given);
  const std::string_view foreground = fgbg.substr(0, fgbg.find(';'));
  if (foreground.empty() || foreground.size() > 3 ||
      foreground.find_first_not_of("0123456789") != std::string_view::npos) {
    return {};
  }
  return std::string(kSetCursorColour) + std::string(foreground) + "\007";
}

void set_cursor_colour(TerminalCapabilities& caps) {
  const std::string set = string_capability("Cs");
  const std::string reset = string_capability("Cr");
  if (!set.empty() && !reset.empty()) {
    const char* result = tiparm(set.c_str(), kCursorColour);
    if (result != nullptr) {
      caps.cursor_colour_on = without_padding(result);
      caps.cursor_colour_off = reset;
    }
    return;
  }
  // Entries that lack Cs although the terminal takes OSC 12; the Linux console and the
  // multiplexers without it would print the request or keep it from the terminal.
  const std::string on = std::string(kSetCursorColour) + kCursorColour + "\007";
  if (in_family({"vte", "gnome", "xterm-kitty", "kitty"})) {
    caps.cursor_colour_on = on;
    caps.cursor_colour_off = kResetCursorColour;
  } else if (in_rxvt_family()) {
    // Only where the foreground it goes back to is known.
    caps.cursor_colour_off = rxvt_foreground_colour();
    if (!caps.cursor_colour_off.empty()) caps.cursor_colour_on = on;
  }
}

void set_cursor_shapes(TerminalCapabilities& caps) {
  if (caps.Ss.empty() && takes_cursor_styles()) caps.Ss = kDecscusr;
  if (!caps.Ss.empty()) {
    caps.cursor_underline = format_capability(caps.Ss, kStyleBlinkingUnderline);
    caps.cursor_block = format_capability(caps.Ss, kStyleBlinkingBlock);
    caps.cursor_default = format_capability(caps.Ss, kStyleDefault);
  } else if (caps.cnorm.find(kConsoleDefaultSize) != std::string::npos) {
    caps.cursor_underline = "\033[?2c";
    caps.cursor_block = "\033[?4c";  // the lower half
    caps.cursor_default = kConsoleDefaultSize;
  }
  constexpr std::string_view kHide = "\033[?25l";
  constexpr std::string_view kShow = "\033[?25h";
  if (caps.civis.find(kHide) != std::string::npos && caps.cnorm.find(kShow) != std::string::npos) {
    caps.cursor_hide = kHide;
    caps.cursor_show = kShow;
  }
}

// Whether the locale that LC_ALL, LC_CTYPE or LANG names is known to be UTF-8 or plain ASCII
// from its name alone: loading it costs the start its files, and its glyphs are the table's.
// A name whose codeset part is UTF-8 has that set wherever it is installed, and is the C locale
// where it is not.
bool named_utf8_or_ascii() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr || *name == '\0') return true;
  const std::string_view locale(name);
  if (locale == "C" || locale == "POSIX") return true;
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  for (const char character : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
    if (std::isalnum(static_cast<unsigned char>(character))) {
      codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
  }
  return codeset == "utf8";
}

}  // namespace

std::optional<std::string_view> terminfo_string(const char* name) {
  // tigetstr takes a non-const name for historical reasons; it does not write to it. It answers
  // (char*)-1 for a name that is not a string capability.
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::nullopt;
  return std::string_view(value);
}

std::optional<std::string> load_terminfo(int fd) {
  drop_loaded_entry();
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set";
  int status = 0;
  if (setupterm(term, fd, &status) == OK) return std::nullopt;
  const std::string named = terminal_type_named(term);
  if (status == 1) return named + " is a hard-copy terminal";
  // Each entry is a file named after its terminal: a longer name can be no entry, whatever the
  // library answers for it.
  if (status == 0 || std::strlen(term) > NAME_MAX) return named + " is not known to terminfo";
  return "the terminfo database cannot be found";
}

std::string terminal_type_named(std::string_view term) {
  return "the terminal type \"" + shown_value(term) + "\" (TERM)";
}

bool load_terminfo_entry(const char* term_name) {
  drop_loaded_entry();
  int status = 0;
  return setupterm(term_name, -1, &status) == OK;
}

TerminalCapabilities read_terminal_capabilities() {
  TerminalCapabilities caps;
  // The standard capabilities straight from the loaded entry (term.h's names); looking each up
  // by its name would search the entry's whole list every time.
  caps.clear = entry_string(clear_screen);
  caps.cup = entry_string(cursor_address);
  caps.home = entry_string(cursor_home);
  caps.cr = entry_string(carriage_return);
  caps.cud1 = entry_string(cursor_down);
  caps.cuu1 = entry_string(cursor_up);
  caps.ri = entry_string(scroll_reverse);
  caps.cuf1 = entry_string(cursor_right);
  caps.cub1 = entry_string(cursor_left);
  caps.cud = entry_string(parm_down_cursor);
  caps.cuu = entry_string(parm_up_cursor);
  caps.cuf = entry_string(parm_right_cursor);
  caps.cub = entry_string(parm_left_cursor);
  caps.hpa = entry_string(column_address);
  caps.vpa = entry_string(row_address);
  caps.el = entry_string(clr_eol);
  caps.ed = entry_string(clr_eos);
  caps.ech = entry_string(erase_chars);
  caps.rep = entry_string(repeat_char);
  caps.setaf = entry_string(set_a_foreground);
  caps.setab = entry_string(set_a_background);
  caps.sgr0 = entry_string(exit_attribute_mode);
  caps.bold = entry_string(enter_bold_mode);
  caps.blink = entry_string(enter_blink_mode);
  caps.rev = entry_string(enter_reverse_mode);
  caps.civis = entry_string(cursor_invisible);
  caps.cnorm = entry_string(cursor_normal);
  caps.cvvis = entry_string(cursor_visible);
  caps.Ss = string_capability("Ss");
  caps.smkx = keypad_mode_on();
  caps.rmkx = keypad_mode_off();
  caps.bel = entry_string(bell);
  caps.colors = tigetnum(const_cast<char*>("colors"));
  caps.rows = tigetnum(const_cast<char*>("lines"));
  caps.cols = tigetnum(const_cast<char*>("cols"));
  caps.am = flag_capability("am");
  caps.xenl = flag_capability("xenl");
  caps.bce = flag_capability("bce");
  caps.XT = flag_capability("XT");
  if (caps.XT) {
    caps.meta_escape_on = kMetaEscapeOn;
    caps.meta_escape_off = kMetaEscapeOff;
  }
  set_cursor_shapes(caps);
  set_cursor_colour(caps);
  if (caps.XT || takes_cursor_styles()) caps.questions = kQuestions;
  for (int code = 0; code < 256; ++code) {
    caps.glyphs[code] =
        charset::utf8_bytes(charset::cp437_to_unicode(static_cast<std::uint8_t>(code)));
  }
  return caps;
}

bool keypad_forms_edit() {
  // zutty runs under xterm's entry as well, which only its variable tells; a multiplexer started
  // in it inherits the variable, but not the entry.
  return is_named({"mlterm", "st", "zutty"}) ||
         (std::getenv("ZUTTY_VERSION") != nullptr && in_family({"xterm"}));
}

std::string keypad_mode_on() {
  if (in_rxvt_family()) return "\x1b>";
  const std::string entry = string_capability("smkx");
  return entry.empty() ? std::string("\x1b=") : entry;
}

std::string keypad_mode_off() {
  const std::string entry = string_capability("rmkx");
  return entry.empty() ? std::string("\x1b>") : entry;
}

void apply_locale_glyphs(TerminalCapabilities& capabilities) {
  if (named_utf8_or_ascii()) return;
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) {
    return;
  }
  const std::string_view codeset = nl_langinfo_l(CODESET, user);
  if (codeset != "UTF-8" && codeset != "ANSI_X3.4-1968") {
    const locale_t previous = uselocale(user);
    for (int code = 0; code < 256; ++code) {
      char bytes[MB_LEN_MAX] = {};
      std::mbstate_t state{};
      const wchar_t wide =
          static_cast<wchar_t>(charset::cp437_to_unicode(static_cast<std::uint8_t>(code)));
      const std::size_t count = std::wcrtomb(bytes, wide, &state);
      capabilities.glyphs[code] =
          count == static_cast<std::size_t>(-1) ? std::string("?") : std::string(bytes, count);
    }
    uselocale(previous);
  }
  freelocale(user);
}

void set_cursor_style(TerminalCapabilities& capabilities, std::string_view style) {
  capabilities.Ss = style;
  capabilities.cursor_underline.clear();
  capabilities.cursor_block.clear();
  capabilities.cursor_default.clear();
  set_cursor_shapes(capabilities);
}

std::string format_capability(const std::string& capability, int p1, int p2) {
  if (capability.empty()) {
    return {};
  }
  const char* result = tiparm(capability.c_str(), p1, p2);
  return result == nullptr ? std::string() : without_padding(result);
}

}  // namespace clacker::platform
