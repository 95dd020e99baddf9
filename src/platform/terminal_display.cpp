#include "platform/terminal_display.hpp"

#include <algorithm>

#include "platform/signals.hpp"

namespace clacker::platform {

TerminalDisplay::TerminalDisplay(TerminalSession& session)
    : session_(session), renderer_(session.capabilities()) {}

console::DisplaySize TerminalDisplay::size() {
  return session_.size();
}

void TerminalDisplay::present(const console::ScreenFrame& frame) {
  if (take_redraw_request()) {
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
