// The display on the controlling terminal: each presented frame becomes one write of only what
// changed (terminal_renderer.hpp).
//
// A resize or a continue after a stop (signals.hpp: a redraw request) makes the next present()
// clear the terminal and draw the whole frame, so whoever waits on redraw_wakeup_fd() only has
// to call the screen's present(); it drains the request. Resizes that follow each other within
// a few milliseconds make one redraw, at the last size, once they stop (and one every tenth of
// a second while they go on). The window's size is read for the first frame and after each
// request, never in between. What is drawn and remembered is the frame's size at most, however
// large the window. Without a display nothing is written.
#pragma once

#include <optional>

#include "platform/terminal/terminal_renderer.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "ports/display_port.hpp"

namespace clacker::platform {

class TerminalDisplay : public console::Display {
 public:
  explicit TerminalDisplay(TerminalSession& session);

  console::DisplaySize size() override;
  void present(const console::ScreenFrame& frame) override;
  void bell() override;
  // After the last frame: leaves the cursor on a fresh row with nothing below it, for the
  // shell and for what is said after the end (FrameRenderer::fresh_row_below).
  void end_on_a_fresh_row();

 private:
  TerminalSession& session_;
  FrameRenderer renderer_;
  std::optional<console::DisplaySize> window_size_;  // as last read; none before the first frame
};

}  // namespace clacker::platform
