// A display that keeps the frames it was given and counts bells.
#pragma once

#include <vector>

#include "ports/display_port.hpp"

namespace clacker::fakes {

class FakeDisplay : public console::Display {
 public:
  console::DisplaySize display_size{25, 80};
  std::vector<console::ScreenFrame> frames;
  int bells = 0;
  // Frames presented before each bell, to check that the screen was current when it rang.
  std::vector<std::size_t> frames_at_bell;

  console::DisplaySize size() override { return display_size; }
  void present(const console::ScreenFrame& frame) override { frames.push_back(frame); }
  void bell() override {
    ++bells;
    frames_at_bell.push_back(frames.size());
  }
};

}  // namespace clacker::fakes
