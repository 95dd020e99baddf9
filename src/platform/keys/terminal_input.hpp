// Key input from the controlling terminal: its bytes become PC key events in a bounded type-ahead
// buffer, read from the terminal only while there is room.
//
// The key sequences are first the terminal's own, read from its terminfo entry (loaded by the
// terminal session) and mapped to PC scan codes by one data table, then those that common
// terminals send (known_key_sequences); the session puts the terminal into keypad transmit mode,
// the mode the entry's strings are given for. Backspace is the terminal's erase
// character. Alt+Ctrl+C (ESC then Ctrl+C) stands for Ctrl+Break, which a terminal does not have.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/keys/key_sequence_decoder.hpp"
#include "platform/keys/key_trace.hpp"
#include "ports/key_port.hpp"

namespace clacker::platform {

// The key sequences of the terminfo entry loaded last, each with its PC key event. Keys the
// entry does not define, and strings that do not start with ESC, are left out.
std::vector<KeyBinding> key_bindings_from_terminfo();

// The terminal's erase character (VERASE); DEL when the terminal has none.
std::uint8_t erase_character_of(int fd);

class TerminalKeyInput : public console::KeySource {
 public:
  // fd is the terminal in raw mode, or -1 when there is none: then no key ever waits, and taking
  // one answers no_more_input. redraw_fd, when not -1, is readable while a redraw is wanted
  // (signals.hpp); whoever draws drains it.
  TerminalKeyInput(int fd, KeySequenceDecoder decoder, int redraw_fd = -1);
  // The decoder is made when keys are first wanted, so that its table costs the start nothing
  // before the first frame; keys typed before then wait in the terminal.
  TerminalKeyInput(int fd, std::function<KeySequenceDecoder()> make_decoder, int redraw_fd = -1);
  TerminalKeyInput(const TerminalKeyInput&) = delete;
  TerminalKeyInput& operator=(const TerminalKeyInput&) = delete;

  // Never blocks, and asks the terminal only where no read has just found it empty. A lone Esc
  // counts once no byte has followed it for the escape delay.
  bool key_waiting() override;
  // Sleeps in poll() on the terminal and the redraw fd, waking only when bytes come, a redraw is
  // wanted, a signal arrives or an unfinished sequence settles, and reads only what poll says is
  // there: a key costs its wait and its read. Once the terminal has hung up and what was read
  // before is taken, answers no_more_input.
  console::TakenKey take_key() override;
  // Discards the type-ahead buffer, any unfinished sequence and the bytes the terminal holds.
  void flush_keys() override;
  // Who takes the terminal's answers to the session's questions as they come in among the keys
  // (the session, handed over by main); without one they are dropped.
  void set_answer_handler(std::function<void(const TerminalAnswer&)> handler) {
    answer_handler_ = std::move(handler);
  }
  // See KeySequenceDecoder::set_bs_is_ctrl_backspace.
  void set_bs_is_ctrl_backspace(bool is) { decoder().set_bs_is_ctrl_backspace(is); }

  // Every read from here on, and what it was taken as, goes to the trace, which must outlive
  // this input. Without one nothing is noted.
  void trace_to(const KeyTrace& trace);

 private:
  using Clock = std::chrono::steady_clock;

  // Reads once what the terminal holds, with poll's revents for it, while the type-ahead buffer
  // has room, and moves the keys decoded into the buffer.
  void read_ready(short revents);
  // Lets the time since the last byte pass for the decoder and moves what settled.
  void let_time_pass();
  void move_decoded_keys();
  bool found_empty_just_now() const;
  void lose_terminal();
  KeySequenceDecoder& decoder();

  int fd_ = -1;
  std::function<KeySequenceDecoder()> make_decoder_;
  std::optional<KeySequenceDecoder> decoder_;
  int redraw_fd_ = -1;
  std::function<void(const TerminalAnswer&)> answer_handler_;
  std::deque<console::TakenKey> type_ahead_;
  Clock::time_point last_step_ = Clock::now();
  std::optional<Clock::time_point> emptied_at_;  // when a read last took all the terminal held
  const KeyTrace* trace_ = nullptr;
  Clock::time_point last_read_at_ = Clock::now();  // for the trace
  bool terminal_lost_ = false;                     // hung up: the keys read before still count
};

}  // namespace clacker::platform
