/*
 * Opens the controlling terminal, switches it to raw mode and gives it back through restore() or
 * the signal hooks. The constructor saves the modes, loads the terminfo entry and composes the
 * bytes for both directions before it registers the hooks. The atomic active_ is shared by all of
 * these paths and decides whether they still act.
 */
#include "platform/terminal_session.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/signals.hpp"
#include "platform/write_all.hpp"

namespace clacker::platform {
namespace {

termios raw_from(const termios& found) {
  termios raw = found;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

TerminalSession::TerminalSession() {
  fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    fd_ = -1;
    problem_ = "there is no terminal";
    return;
  }
  // Modes that could not be read are not changed either; modes_saved_ keeps the later paths from
  // applying an empty termios.
  if (tcgetattr(fd_, &saved_modes_) == 0) {
    modes_saved_ = true;
    raw_modes_ = raw_from(saved_modes_);
    tcsetattr(fd_, TCSANOW, &raw_modes_);
  }
  if (const auto failure = load_terminfo(fd_)) {
    problem_ = *failure;
  } else {
    capabilities_ = read_terminal_capabilities();
    apply_locale_glyphs(capabilities_);
    if (capabilities_.cup.empty()) {
      problem_ = "the terminal cannot place the cursor";
    } else {
      display_usable_ = true;
    }
  }
  // Joined now because a signal handler must not allocate memory.
  give_back_bytes_ =
      capabilities_.sgr0 + capabilities_.Se + capabilities_.cnorm + capabilities_.rmkx;
  take_again_bytes_ = capabilities_.smkx;
  // Set after the bytes are ready and before the hooks are registered. The early return above
  // leaves it false, so restore() then does nothing.
  active_ = true;
  add_emergency_step(&TerminalSession::give_back, this);
  set_suspend_hooks(&TerminalSession::give_back, &TerminalSession::take_again, this);
}

TerminalSession::~TerminalSession() {
  restore();
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

console::DisplaySize TerminalSession::size() const {
  if (!display_usable_) {
    return {};
  }
  winsize window{};
  // A zero in either direction counts as unknown, and the fallback below then replaces both.
  if (ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    return {window.ws_row, window.ws_col};
  }
  // No window size and none in the entry: take the size the screen wants.
  const int rows = capabilities_.rows > 0 ? capabilities_.rows : 25;
  const int columns = capabilities_.cols > 0 ? capabilities_.cols : 80;
  return {rows, columns};
}

void TerminalSession::write_all(std::string_view bytes) const {
  if (fd_ >= 0) {
    static_cast<void>(platform::write_all(fd_, bytes));
  }
}

void TerminalSession::restore() {
  // The exchange lets one call through, so an explicit restore() followed by the destructor writes
  // the bytes once.
  if (!active_.exchange(false)) {
    return;
  }
  write_all(give_back_bytes_);
  if (modes_saved_) {
    // TCSADRAIN lets the bytes just written go out before the modes change.
    tcsetattr(fd_, TCSADRAIN, &saved_modes_);
  }
}

// Leaves active_ set, so that take_again() can act after a stop and restore() still runs at the
// end.
void TerminalSession::give_back(void* context) {
  auto* session = static_cast<TerminalSession*>(context);
  if (!session->active_.load() || session->fd_ < 0) {
    return;
  }
  static_cast<void>(platform::write_all(session->fd_, session->give_back_bytes_));
  if (session->modes_saved_) {
    tcsetattr(session->fd_, TCSANOW, &session->saved_modes_);
  }
}

void TerminalSession::take_again(void* context) {
  auto* session = static_cast<TerminalSession*>(context);
  if (!session->active_.load() || session->fd_ < 0 || !session->modes_saved_) {
    return;
  }
  tcsetattr(session->fd_, TCSANOW, &session->raw_modes_);
  static_cast<void>(platform::write_all(session->fd_, session->take_again_bytes_));
}

}  // namespace clacker::platform
