// The console operations as the typewriter calls them.
//
// Each operation is one call into the services below. A failure inside it ends the program
// through the frame, stamped with the typewriter's call site, so reports name the failing call.
#pragma once

#include <cstdint>
#include <source_location>

#include "console/byte_string.hpp"
#include "console/keyboard.hpp"
#include "console/printer_channel.hpp"
#include "console/text_screen.hpp"
#include "console/tone_player.hpp"
#include "frame/program.hpp"
#include "ports/clock_port.hpp"

namespace clacker::console {

// The operations' optional arguments, by name: an argument left out keeps the current value.
// Written as designated initializers, so that a row is never taken for a column:
// move_cursor({.row = 20, .column = 1}).
struct ScreenMode {
  Arg mode = {};
  Arg colour_switch = {};
  Arg active_page = {};
  Arg display_page = {};
};
struct Colours {
  Arg foreground = {};
  Arg background = {};
  Arg border = {};
};
struct CursorPlace {
  Arg row = {};
  Arg column = {};
  Arg visible = {};
  Arg first_line = {};
  Arg last_line = {};
};

struct ConsoleServices {
  TextScreen& screen;
  Keyboard& keyboard;
  PrinterChannel& printer;
  TonePlayer& tones;
  Clock& clock;
};

class Console {
 public:
  using Site = std::source_location;

  explicit Console(ConsoleServices services);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Registers the services' start and end steps in the frame's lists.
  void register_actions(frame::Program& program);

  void set_screen_mode(const ScreenMode& mode, Site site = Site::current());
  void set_colours(const Colours& colours, Site site = Site::current());
  void set_key_line(int setting, Site site = Site::current());
  void clear_screen(Arg kind = {}, Site site = Site::current());
  void move_cursor(const CursorPlace& place, Site site = Site::current());
  void write_text(const ByteString& text, bool line_end, Site site = Site::current());

  ByteString poll_key(Site site = Site::current());
  ByteString read_line(const ByteString& prompt, bool stay_on_row = false,
                       Site site = Site::current());

  void print_line(const ByteString& text, Site site = Site::current());
  void sound_tone(std::int16_t frequency_hz, float duration_ticks, Site site = Site::current());

  // One pass of an empty pause loop. A run of passes lasts kPausePassDuration each, in time,
  // not in processor speed; the screen is brought up to date before the first pass of a run.
  void pause_pass(Site site = Site::current());

  ByteString char_string(int code, Site site = Site::current());
  void assign_string(ByteString& target, const ByteString& source, Site site = Site::current());
  bool strings_equal(const ByteString& first, const ByteString& second) const;

  static constexpr std::chrono::microseconds kPausePassDuration{60};
  static constexpr std::chrono::milliseconds kKeyPromptPause{250};

 private:
  template <typename Operation>
  decltype(auto) at_site(const Site& site, Operation&& operation);
  void key_prompt();

  ConsoleServices services_;
  bool in_pause_ = false;
  int empty_polls_ = 0;  // empty poll_key results since the last other operation
  Clock::time_point pause_deadline_{};
};

}  // namespace clacker::console
