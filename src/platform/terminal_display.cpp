#include "platform/terminal_display.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/signals.hpp"

namespace clacker::platform {
namespace {

// A window dragged by its corner sends a resize every frame or so; a program that resizes it
// sends them as fast as it can. Drawing for each would only keep the terminal busy.
constexpr std::chrono::milliseconds kResizesQuietFor{10};
constexpr std::chrono::milliseconds kResizesSettleAtMost{100};

// Waits until no redraw request has come for kResizesQuietFor, so that a burst of resizes costs
// one redraw, at the size it ends with; an endless one still gets one every
// kResizesSettleAtMost. It sleeps rather than polls: it waits for no input meanwhile.
void let_resizes_settle() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kResizesSettleAtMost;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    std::this_thread::sleep_for(std::min(left, kResizesQuietFor));
    if (!take_redraw_request()) return;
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
  }
  if (!session_.can_draw()) {
    return;
  }
  const console::DisplaySize size = session_.size();
  session_.write_all(renderer_.render(frame, size));
  session_.set_screen_rows(std::min(frame.rows, size.rows));
}

void TerminalDisplay::bell() {
  if (session_.can_draw()) {
    session_.write_all(session_.capabilities().bel);
  }
}

}  // namespace clacker::platform
