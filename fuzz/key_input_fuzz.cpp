// Terminal input bytes, typed in bursts, through the key sequence decoder into read_line over the
// real text screen, with a line editor of its own alongside that replays the same keys, and a
// reference model of the editing rules (reference_line.hpp) that must agree with both.
//
// Input: byte 0 says how the bytes come: bits 0-4 bytes per burst (0: all at once), bit 5 the
// Linux console's key strings in place of xterm's, bit 6 standard input redirected (the bytes are
// then its bytes), bit 7 standard output redirected. Byte 1 says where every line starts: on row
// 1 + (b % 25) * R / 25, in column 1 + (b / 25) * C / 10, or past the end of the row for b / 25 =
// 10. Byte 2 picks the display, 80 x 25, 40 x 25, 80 x 43 or 80 x 50 (bits 0-1), and how long the
// typist pauses before each burst (bits 2-7, p): 2 (p - 1) ms for p up to 31, 960 + 2 (p - 32) ms
// above, or for p = 0 long enough for anything begun to settle. The rest is what is typed.
//
// Checked whenever the program waits for a key: the cursor stands at the line's start plus the
// insertion point, and the cells from the start show the text. After every key: the replayed
// editor and the reference model hold the same text, insertion point, pending group and mode.
// After every line: the text is the replayed one and at most 255 bytes; the screen stays within
// its invariants throughout.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "checks.hpp"
#include "console/byte_string.hpp"
#include "console/key_actions.hpp"
#include "console/keyboard.hpp"
#include "console/line_editor.hpp"
#include "console/text_screen.hpp"
#include "fake_byte_output.hpp"
#include "frame/program_end.hpp"
#include "platform/keys/key_sequence_decoder.hpp"
#include "platform/keys/terminal_input.hpp"
#include "platform/terminal/terminal_capabilities.hpp"
#include "reference_line.hpp"

namespace clacker::fuzz {
namespace {

using console::DecodedKey;
using console::EditAction;
using console::KeyKind;

// Ctrl+G, whose action is the bell.
constexpr std::uint8_t kBellKey = 7;

// Thrown when the typist has nothing left to type and the program waits for a key.
struct InputRanOut {};

// The keys of read_line applied to a line editor the way read_line applies them.
class ReplayedLine {
 public:
  void start() {
    editor_ = console::LineEditor{};
    reference_.start();
    active_ = true;
  }
  void stop() { active_ = false; }
  bool active() const { return active_; }
  const console::LineEditor& editor() const { return editor_; }

  // No key waits: read_line puts the pending group into the text.
  void keys_ran_dry() {
    if (!active_) return;
    editor_.put_pending_group();
    reference_.keys_ran_dry();
    check();
  }

  // Redirected input has ended: read_line moves to the end of the text before its error.
  void input_ended() {
    if (!active_) return;
    editor_.put_pending_group();
    editor_.act(EditAction::end_of_line);
    reference_.input_ended();
    check();
  }

  void key(DecodedKey key) {
    if (!active_) return;
    reference_.key(key);
    const std::optional<EditAction> action = console::line_action(key);
    if (!action) return;
    if (*action == EditAction::type) {
      editor_.type_character(key.code);
    } else {
      editor_.put_pending_group();
      editor_.act(*action == EditAction::break_line ? EditAction::end_of_line : *action);
    }
    check();
  }

 private:
  void check() const {
    const console::LineEditorState& s = editor_.state();
    require(s.line_length >= 0 && s.line_length <= console::kMaxLineLength,
            "line length in 0..255");
    require(s.insertion_point >= 0 && s.insertion_point <= s.line_length,
            "insertion point in 0..length");
    require(s.pending_length >= 0 && s.pending_length <= console::kPendingGroupSize,
            "pending group of at most 16");
    const std::span<const std::uint8_t> text = editor_.text();
    require(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()) ==
                    reference_.text() &&
                static_cast<std::size_t>(s.insertion_point) == reference_.point(),
            "the text and the insertion point follow the editing rules");
    require(static_cast<std::size_t>(s.pending_length) == reference_.pending() &&
                s.insert_mode == reference_.insert_mode(),
            "the pending group and insert mode follow the editing rules");
  }

  console::LineEditor editor_;
  ReferenceLine reference_;
  bool active_ = false;
};

// The terminal as the keyboard sees it: bytes come in bursts and decode into a type-ahead
// buffer. A burst arrives only while the program waits for a key, after a pause; an unfinished
// sequence that the pause did not settle goes on with the burst. At the end of the bytes every
// unfinished sequence settles.
class BurstKeySource : public console::KeySource {
 public:
  BurstKeySource(platform::KeySequenceDecoder decoder, std::span<const std::uint8_t> bytes,
                 std::size_t burst_bytes, int pause_ms, std::function<void(DecodedKey)> taken,
                 std::function<void()> ran_dry, std::function<void()> waits)
      : decoder_(std::move(decoder)),
        bytes_(bytes),
        burst_bytes_(burst_bytes == 0 ? bytes.size() : burst_bytes),
        pause_ms_(pause_ms),
        taken_(std::move(taken)),
        ran_dry_(std::move(ran_dry)),
        waits_(std::move(waits)) {}

  bool key_waiting() override {
    collect();
    if (type_ahead_.empty()) ran_dry_();
    return !type_ahead_.empty();
  }

  console::TakenKey take_key() override {
    waits_();
    bool paused = false;
    for (;;) {
      collect();
      if (!type_ahead_.empty()) {
        const console::TakenKey taken = type_ahead_.front();
        type_ahead_.pop_front();
        if (taken.outcome == console::InputOutcome::key) taken_(console::decode_key(taken.event));
        // A refusal acts as the bell key does: what was typed before it goes in first.
        if (taken.outcome == console::InputOutcome::refused) {
          taken_({console::KeyKind::character, kBellKey});
        }
        return taken;
      }
      if (decoder_.waiting() && !paused) {
        require(
            decoder_.settles_in_ms() > 0 && decoder_.settles_in_ms() <= platform::kSequenceDelayMs,
            "an unfinished sequence settles within the sequence delay");
        decoder_.elapse(pause_ms_);
        paused = true;
      } else if (next_ < bytes_.size()) {
        const std::size_t count = std::min(burst_bytes_, bytes_.size() - next_);
        const auto burst = bytes_.subspan(next_, count);
        decoder_.feed({reinterpret_cast<const char*>(burst.data()), burst.size()});
        next_ += count;
        fed_ += count;
        paused = false;
      } else if (decoder_.waiting()) {
        decoder_.elapse(platform::kSequenceDelayMs);
        require(!decoder_.waiting(), "nothing waits once the sequence delay has passed");
      } else {
        throw InputRanOut{};
      }
    }
  }

  // What the terminal holds goes too: the rest of the burst was fed already.
  void flush_keys() override {
    decoder_.reset();
    type_ahead_.clear();
  }

 private:
  void collect() {
    while (const std::optional<console::TakenKey> key = decoder_.take()) {
      require(++decoded_ <= fed_, "no more keys decoded than bytes came");
      type_ahead_.push_back(*key);
    }
  }

  platform::KeySequenceDecoder decoder_;
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  std::size_t burst_bytes_ = 1;
  int pause_ms_ = platform::kSequenceDelayMs;
  std::size_t fed_ = 0;
  std::size_t decoded_ = 0;  // keys and refusals; a flush forgets keys, not the count
  std::deque<console::TakenKey> type_ahead_;
  std::function<void(DecodedKey)> taken_;
  std::function<void()> ran_dry_;
  std::function<void()> waits_;
};

// Redirected standard input: the bytes one at a time, each replayed as read_line takes it.
class ReplayedInput : public console::ByteInput {
 public:
  ReplayedInput(std::span<const std::uint8_t> bytes, ReplayedLine& line,
                std::function<void()> waits)
      : bytes_(bytes), line_(line), waits_(std::move(waits)) {}

  console::TakenByte read_byte() override {
    if (line_.editor().state().pending_length == 0) waits_();
    if (next_ == bytes_.size()) {
      line_.input_ended();
      return {console::InputOutcome::no_more_input, 0};
    }
    const std::uint8_t byte = bytes_[next_++];
    // The byte 0 types the character 254; bytes with no action (253) are skipped.
    if (byte == 0) {
      line_.key({KeyKind::character, 254});
    } else if (console::character_action(byte)) {
      line_.key({KeyKind::character, byte});
    }
    return {console::InputOutcome::key, byte};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  ReplayedLine& line_;
  std::function<void()> waits_;
};

struct Bindings {
  std::vector<platform::KeyBinding> xterm;
  std::vector<platform::KeyBinding> linux_console;
};

const Bindings& bindings() {
  static const Bindings loaded = [] {
    Bindings b;
    if (platform::load_terminfo_entry("xterm-256color")) {
      b.xterm = platform::key_bindings_from_terminfo();
    }
    if (platform::load_terminfo_entry("linux")) {
      b.linux_console = platform::key_bindings_from_terminfo();
    }
    require(!b.xterm.empty() && !b.linux_console.empty(), "terminfo knows xterm and linux");
    return b;
  }();
  return loaded;
}

constexpr std::array<console::DisplaySize, 4> kDisplays{{{25, 80}, {25, 40}, {43, 80}, {50, 80}}};

struct Layout {
  std::size_t burst_bytes = 0;
  bool linux_console = false;
  bool input_redirected = false;
  bool output_redirected = false;
  console::DisplaySize display;
  int pause_ms = platform::kSequenceDelayMs;
  int start_row = 1;
  int start_column = 1;  // C + 1: past the end of the row
};

Layout layout_of(std::uint8_t how, std::uint8_t where, std::uint8_t display) {
  Layout layout;
  layout.burst_bytes = how & 0x1Fu;
  layout.linux_console = (how & 0x20u) != 0;
  layout.input_redirected = (how & 0x40u) != 0;
  layout.output_redirected = (how & 0x80u) != 0;
  layout.display = kDisplays[display & 0x03u];
  const int pause = display >> 2;
  // Around the lone Esc's delay, or around the second a begun sequence waits.
  layout.pause_ms = pause == 0   ? platform::kSequenceDelayMs
                    : pause < 32 ? (pause - 1) * 2
                                 : platform::kSequenceDelayMs - 40 + (pause - 32) * 2;
  layout.start_row = 1 + (where % 25) * layout.display.rows / 25;
  const int tenth = where / 25;
  layout.start_column =
      tenth < 10 ? 1 + tenth * layout.display.columns / 10 : layout.display.columns + 1;
  return layout;
}

// Puts the cursor where a line starts: past the end of the row by a glyph in the last column,
// written as the echo writes it, so that it reaches the screen even with output redirected. The
// label row is out of reach while the label line is on.
void go_to_start(console::TextScreen& screen, const Layout& layout) {
  const console::ScreenState& state = screen.screen_state();
  const int row =
      state.key_line_on ? std::min<int>(layout.start_row, state.window_bottom) : layout.start_row;
  if (layout.start_column <= state.columns) {
    screen.move_cursor(row, layout.start_column);
    return;
  }
  screen.move_cursor(row, state.columns);
  screen.begin_echo();
  screen.put_char('-');
  screen.end_echo();
}

// Where a line being read starts, and whether its echo is checked cell by cell: set for a line
// whose 255 characters and the cursor after them fit into the text window from where it starts,
// so that its echo cannot scroll and its text stays in the cells from its start.
struct LineCheck {
  int start = 0;
  bool echo_checked = false;
};

// At every wait for a key: the screen's state holds, and the echo shows the edited line.
void check_echo(console::TextScreen& screen, ReplayedLine& replay, const LineCheck& line) {
  check_screen_state(screen.screen_state());
  if (!replay.active() || !line.echo_checked) return;
  const console::LineEditorState& s = replay.editor().state();
  require(linear_position(screen.screen_state()) == line.start + s.insertion_point,
          "the cursor stands on the insertion point");
  screen.present();
  const std::vector<console::Cell>& cells = screen.frame().cells;
  for (int i = 0; i < s.line_length; ++i) {
    require(cells[static_cast<std::size_t>(line.start + i)].code ==
                s.line_text[static_cast<std::size_t>(i)],
            "the screen shows the text from where the line starts");
  }
}

// One read_line from the layout's start, checked against the replayed editor.
void read_one_line(console::TextScreen& screen, console::Keyboard& keyboard, ReplayedLine& replay,
                   const Layout& layout, LineCheck& line, const fakes::FakeByteOutput& output,
                   std::string& expected_output) {
  go_to_start(screen, layout);
  // From past the end of a row, read_line's wrap step starts the line on the next row: the
  // same linear position.
  line.start = linear_position(screen.screen_state());
  const console::ScreenState& state = screen.screen_state();
  line.echo_checked =
      !(layout.input_redirected && layout.output_redirected) &&
      (line.start + console::kMaxLineLength + 1) / state.columns < state.window_bottom;
  replay.start();
  const console::ByteString text = keyboard.read_line(console::ByteString());
  replay.stop();
  check_screen_state(screen.screen_state());
  require(text.size() <= 255, "a line of at most 255 bytes");
  require(
      text.view() == std::string_view(reinterpret_cast<const char*>(replay.editor().text().data()),
                                      replay.editor().text().size()),
      "read_line returns the text that was edited");
  if (layout.output_redirected) {
    expected_output.append(text.view());
    expected_output += "\r\n";
    require(output.bytes == expected_output, "redirected output gets every accepted line whole");
  }
  // The typing loop's discard of type-ahead; redirected input it would read to the end.
  if (!layout.input_redirected) {
    while (!keyboard.poll_key().empty()) {
    }
  }
}

void check_end(const frame::ProgramEnd& end, console::TextScreen& screen, ReplayedLine& replay,
               const LineCheck& line) {
  require(end.kind == frame::EndKind::breaking ||
              (end.kind == frame::EndKind::error &&
               end.error_number == frame::ErrorNumber::input_past_end_of_file),
          "line input ends only by the break key or the end of redirected input");
  check_screen_state(screen.screen_state());
  require(!screen.screen_state().echo_mode, "echo mode off once line input has ended");
  if (line.echo_checked && replay.active()) {
    require(
        linear_position(screen.screen_state()) == line.start + replay.editor().state().line_length,
        "the cursor at the end of the text when line input ends");
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const Layout layout = layout_of(data[0], data[1], data[2]);
  const std::span<const std::uint8_t> typed(data + 3, size - 3);

  CheckingDisplay display(layout.display);
  fakes::FakeByteOutput standard_output;
  const frame::Redirection redirection{layout.input_redirected, layout.output_redirected};
  console::TextScreen screen(display, standard_output, redirection);
  screen.open_screen();
  screen.set_screen_mode(0);
  screen.clear_screen();

  ReplayedLine replay;
  LineCheck line;
  const auto waits = [&] { check_echo(screen, replay, line); };
  BurstKeySource keys(
      platform::KeySequenceDecoder(
          layout.linux_console ? bindings().linux_console : bindings().xterm, 0x7F),
      typed, layout.burst_bytes, layout.pause_ms, [&](DecodedKey k) { replay.key(k); },
      [&] { replay.keys_ran_dry(); }, waits);
  ReplayedInput standard_input(typed, replay, waits);
  console::Keyboard keyboard(screen, keys, standard_input, redirection);

  std::string expected_output;
  try {
    for (;;) {
      read_one_line(screen, keyboard, replay, layout, line, standard_output, expected_output);
    }
  } catch (const InputRanOut&) {
  } catch (const frame::ProgramEnd& end) {
    check_end(end, screen, replay, line);
  }
  screen.close_screen();
  check_screen_state(screen.screen_state());
}

}  // namespace
}  // namespace clacker::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  clacker::fuzz::run(data, size);
  return 0;
}
