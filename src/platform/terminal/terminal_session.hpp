// The controlling terminal for the whole run, and the one owner of its modes: raw mode, the
// signal keys, keypad transmit, xterm's "meta sends escape", the key mode that tells the
// modified keys apart, the cursor's shape and colour.
// Made, it only looks at the terminal, so that a refusal to start leaves it untouched;
// take_over() changes it, and it gives everything back as found at the end, and from the signal
// handlers on a fatal signal or a stop (taking it again on continuing).
//
// Without a controlling terminal (or with one whose type terminfo does not know, or that cannot
// place the cursor) the session has no display: size() is 0 by 0 and nothing is drawn. The key
// input reads from fd() whenever it is not -1; the terminfo entry is loaded by the session, so
// tigetstr() works for key strings once a session exists.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <termios.h>

#include "platform/host/signal_keys.hpp"
#include "platform/terminal/terminal_answer.hpp"
#include "platform/terminal/terminal_capabilities.hpp"
#include "ports/display_port.hpp"

namespace clacker::platform {

class TerminalSession : public SignalKeys {
 public:
  // Opens /dev/tty, reads its modes and loads its terminfo entry; writes nothing and changes no
  // mode. A missing terminal is not an error.
  TerminalSession();
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // True when there is a terminal to draw on.
  bool can_draw() const { return display_usable_; }
  // The terminal for key input, in raw mode once taken over (a read waits for one byte); -1
  // without a terminal.
  int fd() const { return fd_; }
  // The window size now; 0 by 0 without a display.
  console::DisplaySize size() const;
  const TerminalCapabilities& capabilities() const { return capabilities_; }

  // Why the screen cannot be shown here, for a start-up message; nullopt when it can, and when
  // there is no terminal at all (nothing is drawn then). A window smaller than needed is asked
  // once to grow, where the terminal takes xterm's window-size request, and given a moment to.
  std::optional<std::string> unusable_for(console::DisplaySize needed);

  // Writes every byte (short writes and EINTR retried); failures are dropped, since there is
  // nowhere left to report them.
  void write_all(std::string_view bytes) const;

  // Takes the terminal: raw mode (VMIN 1, VTIME 0, the signal keys left as they are) and the
  // program's modes, until restore(). Once; the signal hooks act only from here on.
  void take_over();
  // The modes the program runs in, until the end: keypad transmit (smkx, the mode the entry's
  // key strings are given for), Alt+letter as ESC and the letter where the terminal is an
  // xterm, and a cursor in the screen's light grey where the terminal takes a cursor colour.
  // Only once the terminal is taken over.
  void enter_program_modes();
  // An answer to the questions that entering the program modes asked: where the terminal tells
  // Ctrl+Enter and Ctrl+Backspace apart on request (kitty's keyboard protocol, or xterm itself
  // with its modifyOtherKeys), that key mode is asked for until the end; the terminal's own
  // cursor style replaces the entry's. Nothing before the modes are entered or after the end.
  void take_answer(const TerminalAnswer& answer);
  // The key mode asked for (take_answer); legacy until the terminal answered for one.
  enum class KeyMode { legacy, kitty_protocol, modify_other_keys };
  KeyMode key_mode() const { return key_mode_; }
  // True once after an answer changed the cursor's shapes in capabilities().
  bool take_cursor_shapes_change() { return std::exchange(cursor_shapes_changed_, false); }
  void switch_signal_keys_off() override;
  void restore_signal_keys() override;

  // The screen covers the terminal's top rows rows: an ending by a signal, and a stop, leave the
  // cursor at column 1 of a fresh row below them, where the shell goes on.
  void set_screen_rows(int rows);

  // Gives the terminal back as it was found: normal attributes, the cursor shown in the
  // terminal's own shape and colour, keypad transmit off, "meta sends escape" and the key mode
  // as they were, the saved modes; answers to the questions that have not come in yet are
  // awaited for a moment and dropped. Once; the destructor calls it.
  void restore();

 private:
  // What the signal handlers write: made in advance, since they can only write() it.
  struct HandlerBytes {
    std::array<char, 512> bytes{};
    std::size_t size = 0;
    // Made outside any handler; what does not fit is cut.
    void assign(std::string_view text) {
      size = std::min(text.size(), bytes.size());
      std::memcpy(bytes.data(), text.data(), size);
    }
  };
  // Two, so that a handler never reads the one being written: the spare is filled, then shown.
  struct HandlerBytesPair {
    std::array<HandlerBytes, 2> slots{};
    std::atomic<int> current = 0;
    HandlerBytes& spare() { return slots[static_cast<std::size_t>(1 - current.load())]; }
    void show_spare() { current = 1 - current.load(); }
    const HandlerBytes& shown() const { return slots[static_cast<std::size_t>(current.load())]; }
  };

  static void give_back(void* context);   // async-signal-safe
  static void take_again(void* context);  // async-signal-safe
  // The bytes that put back what the program changed; with the move below the screen or not.
  std::string give_back_text(bool move_below) const;
  std::string program_modes_text() const;
  void compose_give_back();
  void compose_take_again();
  // Reads and drops what the terminal still has to answer, so that the shell does not get it as
  // typed text; for a moment at most, and whatever else it sends meanwhile with it.
  void swallow_answers();
  const termios& raw_modes() const;

  int fd_ = -1;
  bool display_usable_ = false;
  bool modes_saved_ = false;
  // Until restore(): the signal hooks act only while the session holds the terminal.
  std::atomic<bool> active_ = false;
  std::atomic<bool> program_modes_ = false;
  std::atomic<bool> signal_keys_off_ = false;
  int screen_rows_ = 0;  // 0: nothing drawn yet
  std::string problem_;  // why there is no display, where there is a terminal
  termios saved_modes_{};
  termios raw_modes_{};        // the signal keys as found
  termios raw_quiet_modes_{};  // and without them
  TerminalCapabilities capabilities_;
  HandlerBytesPair give_back_bytes_;
  HandlerBytesPair take_again_bytes_;
  // The key mode asked for after the terminal answered, and what puts it back; empty before.
  std::string key_mode_on_;
  std::string key_mode_off_;
  KeyMode key_mode_ = KeyMode::legacy;
  bool answers_awaited_ = false;  // asked, and the last answer not in yet
  bool cursor_shapes_changed_ = false;
};

}  // namespace clacker::platform
