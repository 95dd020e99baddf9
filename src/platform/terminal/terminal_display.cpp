#include "platform/terminal/terminal_display.hpp"

#include <algorithm>
#include <chrono>

#include "platform/io/signals.hpp"
#include "platform/io/system_clock.hpp"

namespace clacker::platform {
namespace {

// A window dragged by its corner sends a resize every frame or so; a program that resizes it
// sends them as fast as it can. Drawing for each would only keep the terminal busy.
constexpr std::chrono::milliseconds kResizesQuietFor{10};
constexpr std::chrono::milliseconds kResizesSettleAtMost{100};

// Waits until no redraw request has come for kResizesQuietFor, so that a burst of resizes costs
// one redraw, at the size it ends with; an endless one still gets one every kResizesSettleAtMost.
// It sleeps rather than polls, since it waits for no input meanwhile, and to absolute times: a
// relative sleep that signals keep interrupting and restarting never ends while they come.
void let_resizes_settle() {
  SystemClock clock;
  SystemClock::time_point now = clock.now();
  const SystemClock::time_point deadline = now + kResizesSettleAtMost;
  while (now < deadline) {
    clock.sleep_until(std::min(now + kResizesQuietFor, deadline));
    if (!take_redraw_request()) return;
    now = clock.now();
  }
}

}  // namespace

TerminalDisplay::TerminalDisplay(TerminalSession& session)
    : session_(session), renderer_(session.capabilities()) {}

console::DisplaySize TerminalDisplay::size() {
  return session_.size();
}

void TerminalDisplay::present(const console::ScreenFrame& frame) {
  if (take_redraw_request()) {
    let_resizes_settle();
    renderer_.invalidate();
    window_size_.reset();
  }
  if (!session_.can_draw()) {
    return;
  }
  if (session_.take_cursor_shapes_change()) renderer_.set_cursor_shapes(session_.capabilities());
  // A window changes size only with a redraw request (SIGWINCH): asked again only after one.
  if (!window_size_) window_size_ = session_.size();
  const console::DisplaySize size = *window_size_;
  session_.write_all(renderer_.render(frame, size));
  session_.set_screen_rows(std::min(frame.rows, size.rows));
}

void TerminalDisplay::bell() {
  if (session_.can_draw()) {
    session_.write_all(session_.capabilities().bel);
  }
}

void TerminalDisplay::end_on_a_fresh_row() {
  if (session_.can_draw()) session_.write_all(renderer_.fresh_row_below());
}

}  // namespace clacker::platform
