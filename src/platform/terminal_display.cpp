#include "platform/terminal_display.hpp"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals.hpp"

namespace clacker::platform {
namespace {

// A window dragged by its corner sends a resize every frame or so; a program that resizes it
// sends them as fast as it can. Drawing for each would only keep the terminal busy.
constexpr long kResizesQuietForNs = 10'000'000;
constexpr long kResizesSettleAtMostNs = 100'000'000;
constexpr long kNanosecondsPerSecond = 1'000'000'000;

timespec later(const timespec& from, long nanoseconds) {
  timespec at = from;
  at.tv_nsec += nanoseconds;
  at.tv_sec += at.tv_nsec / kNanosecondsPerSecond;
  at.tv_nsec %= kNanosecondsPerSecond;
  return at;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until no redraw request has come for kResizesQuietForNs, so that a burst of resizes
// costs one redraw, at the size it ends with; an endless one still gets one every
// kResizesSettleAtMostNs. It sleeps rather than polls, since it waits for no input meanwhile,
// and to absolute times: a relative sleep that signals keep interrupting and restarting never
// ends while they come.
void let_resizes_settle() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec deadline = later(now, kResizesSettleAtMostNs);
  while (before(now, deadline)) {
    timespec until = later(now, kResizesQuietForNs);
    if (before(deadline, until)) until = deadline;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    if (!take_redraw_request()) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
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

void TerminalDisplay::end_on_a_fresh_row() {
  if (session_.can_draw()) session_.write_all(renderer_.fresh_row_below());
}

}  // namespace clacker::platform
