#include "platform/terminal_display.hpp"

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
  session_.write_all(renderer_.render(frame, session_.size()));
}

void TerminalDisplay::bell() {
  if (session_.can_draw()) {
    session_.write_all(session_.capabilities().bel);
  }
}

}  // namespace clacker::platform
