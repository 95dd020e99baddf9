#include "platform/terminal/terminal_session.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/io/signals.hpp"
#include "platform/io/write_all.hpp"
#include "platform/terminal/window_place.hpp"
#include "platform/terminal/window_size.hpp"

namespace clacker::platform {
namespace {

// How long a handler waits for a terminal that takes no output before it lets the process end
// (or stop) all the same.
constexpr int kGiveBackBudgetMs = 200;
// How long a terminal asked to grow has to do it: a window manager answers within a frame or two.
constexpr std::chrono::milliseconds kResizeWait{500};

termios raw_from(const termios& found) {
  termios raw = found;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The signal keys are the break checking's, switched on their own.
  raw.c_lflag |= found.c_lflag & ISIG;
  return raw;
}

int elapsed_ms_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                          (now.tv_nsec - start.tv_nsec) / 1000000);
}

// Writes what the terminal takes within budget_ms and drops the rest. Async-signal-safe.
void write_within(int fd, const char* bytes, std::size_t count, int budget_ms) {
  const int flags = fcntl(fd, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const int left_ms = budget_ms - elapsed_ms_since(start);
    if (written < 0 && errno == EAGAIN && left_ms > 0) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, left_ms);
      continue;
    }
    break;
  }
  if (blocking) fcntl(fd, F_SETFL, flags);
}

// kitty's keyboard protocol with its first flag alone: the modified keys told apart, every
// other key as before.
constexpr std::string_view kKittyDisambiguateOn = "\033[>1u";
constexpr std::string_view kKittyDisambiguateOff = "\033[<u";
// xterm's modifyOtherKeys at level 2, and back to its own setting.
constexpr std::string_view kModifyOtherKeysOn = "\033[>4;2m";
constexpr std::string_view kModifyOtherKeysOff = "\033[>4m";

// A cursor style string that the terminal gave, to be sent back to it: taken only where it is a
// control sequence of the DECSCUSR kind, which shows nothing.
bool is_cursor_style(std::string_view style) {
  if (!style.starts_with("\033[") || !style.ends_with(" q")) return false;
  return std::all_of(style.begin() + 1, style.end(), [](char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code >= 0x20 && code < 0x7F;
  });
}

// How long the end waits for answers still to come (a key input that never read them, with
// standard input redirected): a terminal nearby answers within milliseconds.
constexpr int kAnswersWaitMs = 150;

// Whether the bytes hold the device attributes' answer (CSI ? ... c), the last to come.
bool ends_with_device_attributes(std::string_view bytes) {
  for (std::size_t at = bytes.find("\033[?"); at != std::string_view::npos;
       at = bytes.find("\033[?", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 3);
    if (end != std::string_view::npos && bytes[end] == 'c') return true;
  }
  return false;
}

}  // namespace

TerminalSession::TerminalSession() {
  fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    fd_ = -1;
    return;
  }
  if (tcgetattr(fd_, &saved_modes_) == 0) {
    modes_saved_ = true;
    raw_modes_ = raw_from(saved_modes_);
    raw_quiet_modes_ = raw_modes_;
    raw_quiet_modes_.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  if (const auto failure = load_terminfo(fd_)) {
    problem_ = *failure;
  } else {
    capabilities_ = read_terminal_capabilities();
    apply_locale_glyphs(capabilities_);
    if (capabilities_.cup.empty()) {
      const char* term = std::getenv("TERM");
      problem_ = terminal_type_named(term != nullptr ? term : "") + " cannot place the cursor";
    } else {
      display_usable_ = true;
    }
  }
}

void TerminalSession::take_over() {
  if (fd_ < 0 || active_) return;
  if (modes_saved_) tcsetattr(fd_, TCSANOW, &raw_modes_);
  compose_give_back();
  active_ = true;
  set_terminal_hooks(&TerminalSession::give_back, &TerminalSession::take_again, this);
  enter_program_modes();
}

TerminalSession::~TerminalSession() {
  restore();
  set_terminal_hooks(nullptr, nullptr, nullptr);
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

console::DisplaySize TerminalSession::size() const {
  if (!display_usable_) {
    return {};
  }
  winsize window{};
  if (ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    return {window.ws_row, window.ws_col};
  }
  // No window size and none in the entry: take the size the screen wants.
  const int rows = capabilities_.rows > 0 ? capabilities_.rows : 25;
  const int columns = capabilities_.cols > 0 ? capabilities_.cols : 80;
  return {rows, columns};
}

std::optional<std::string> TerminalSession::unusable_for(console::DisplaySize needed) {
  if (fd_ < 0) return std::nullopt;
  if (!display_usable_) return problem_;
  console::DisplaySize found = size();
  if (window_fits(found, needed)) return std::nullopt;
  if (capabilities_.XT && !inside_a_multiplexer()) {
    write_all(window_size_request(found, needed));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kResizeWait;
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
      // The resize comes with SIGWINCH; a short slice also covers one that went to nobody.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      pollfd resized{redraw_wakeup_fd(), POLLIN, 0};
      poll(&resized, resized.fd >= 0 ? 1 : 0,
           static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 50)));
      static_cast<void>(take_redraw_request());
      found = size();
      if (window_fits(found, needed)) return std::nullopt;
    }
  }
  return window_too_small_message(found, needed, find_window_place(capabilities_.XT));
}

void TerminalSession::write_all(std::string_view bytes) const {
  if (fd_ >= 0) {
    static_cast<void>(platform::write_all(fd_, bytes));
  }
}

std::string TerminalSession::program_modes_text() const {
  return capabilities_.smkx + capabilities_.meta_escape_on + capabilities_.cursor_colour_on +
         key_mode_on_;
}

void TerminalSession::enter_program_modes() {
  if (!display_usable_ || !active_ || program_modes_) return;
  compose_take_again();
  write_all(program_modes_text() + capabilities_.questions);
  answers_awaited_ = !capabilities_.questions.empty();
  program_modes_ = true;
  compose_give_back();
}

void TerminalSession::take_answer(const TerminalAnswer& answer) {
  if (!active_ || !program_modes_) return;
  switch (answer.kind) {
    case TerminalAnswer::Kind::device_attributes:
      answers_awaited_ = false;
      return;
    case TerminalAnswer::Kind::keyboard_protocol:
      // Pushed on the terminal's stack of modes, and popped: the mode found is the mode left.
      if (key_mode_ != KeyMode::legacy) return;
      key_mode_ = KeyMode::kitty_protocol;
      key_mode_on_ = kKittyDisambiguateOn;
      key_mode_off_ = kKittyDisambiguateOff;
      break;
    case TerminalAnswer::Kind::version:
      // Other terminals take xterm's request and tell Ctrl+Enter apart only in some cases; the
      // reset puts back the level of xterm's own settings.
      if (key_mode_ != KeyMode::legacy || !answer.text.starts_with("XTerm(")) return;
      key_mode_ = KeyMode::modify_other_keys;
      key_mode_on_ = kModifyOtherKeysOn;
      key_mode_off_ = kModifyOtherKeysOff;
      break;
    case TerminalAnswer::Kind::cursor_style:
      if (is_cursor_style(answer.text) && answer.text != capabilities_.Ss) {
        set_cursor_style(capabilities_, answer.text);
        cursor_shapes_changed_ = true;
        compose_give_back();
      }
      return;
  }
  compose_take_again();
  write_all(key_mode_on_);
  compose_give_back();
}

void TerminalSession::compose_take_again() {
  take_again_bytes_.spare().assign(program_modes_text());
  take_again_bytes_.show_spare();
}

void TerminalSession::switch_signal_keys_off() {
  if (!modes_saved_ || !active_ || signal_keys_off_) return;
  signal_keys_off_ = true;
  if (raw_modes_.c_lflag != raw_quiet_modes_.c_lflag) tcsetattr(fd_, TCSANOW, &raw_quiet_modes_);
}

void TerminalSession::restore_signal_keys() {
  if (!modes_saved_ || !active_ || !signal_keys_off_) return;
  signal_keys_off_ = false;
  if (raw_modes_.c_lflag != raw_quiet_modes_.c_lflag) tcsetattr(fd_, TCSANOW, &raw_modes_);
}

void TerminalSession::set_screen_rows(int rows) {
  if (rows == screen_rows_) return;
  screen_rows_ = rows;
  compose_give_back();
}

const termios& TerminalSession::raw_modes() const {
  return signal_keys_off_ ? raw_quiet_modes_ : raw_modes_;
}

std::string TerminalSession::give_back_text(bool move_below) const {
  const TerminalCapabilities& caps = capabilities_;
  std::string text = caps.sgr0;
  const bool drawn = screen_rows_ > 0;
  if (drawn && move_below) text += format_capability(caps.cup, screen_rows_ - 1, 0) + "\r\n";
  text += caps.cnorm;
  // Only the screen shows a cursor in shapes of its own.
  if (drawn) text += caps.cursor_default;
  if (program_modes_) {
    text += key_mode_off_ + caps.rmkx + caps.meta_escape_off + caps.cursor_colour_off;
  }
  return text;
}

void TerminalSession::compose_give_back() {
  HandlerBytes& slot = give_back_bytes_.spare();
  std::string text = give_back_text(true);
  if (text.size() > slot.bytes.size()) text = give_back_text(false);
  slot.assign(text);
  give_back_bytes_.show_spare();
}

void TerminalSession::restore() {
  if (!active_) {
    return;
  }
  write_all(give_back_text(false));
  if (answers_awaited_) swallow_answers();
  if (modes_saved_) {
    tcsetattr(fd_, TCSADRAIN, &saved_modes_);
  }
  active_ = false;
}

void TerminalSession::swallow_answers() {
  answers_awaited_ = false;
  std::string got;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int left_ms = kAnswersWaitMs; left_ms > 0 && !ends_with_device_attributes(got);
       left_ms = kAnswersWaitMs - elapsed_ms_since(start)) {
    pollfd readable{fd_, POLLIN, 0};
    const int ready = poll(&readable, 1, left_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (readable.revents & POLLIN) == 0) return;
    char bytes[256];
    const ssize_t count = ::read(fd_, bytes, sizeof bytes);
    if (count <= 0) return;
    got.append(bytes, static_cast<std::size_t>(count));
  }
}

void TerminalSession::give_back(void* context) {
  auto* session = static_cast<TerminalSession*>(context);
  if (!session->active_ || session->fd_ < 0) {
    return;
  }
  const HandlerBytes& bytes = session->give_back_bytes_.shown();
  write_within(session->fd_, bytes.bytes.data(), bytes.size, kGiveBackBudgetMs);
  if (session->modes_saved_) {
    tcsetattr(session->fd_, TCSANOW, &session->saved_modes_);
  }
}

void TerminalSession::take_again(void* context) {
  auto* session = static_cast<TerminalSession*>(context);
  if (!session->active_ || session->fd_ < 0 || !session->modes_saved_) {
    return;
  }
  tcsetattr(session->fd_, TCSANOW, &session->raw_modes());
  if (session->program_modes_) {
    const HandlerBytes& bytes = session->take_again_bytes_.shown();
    write_within(session->fd_, bytes.bytes.data(), bytes.size, kGiveBackBudgetMs);
  }
}

}  // namespace clacker::platform
