// What the terminal answers to the session's questions (terminal_capabilities: questions). The
// answers come in among the keys, whenever the terminal sends them, and the key decoder hands
// them on; a terminal that does not answer sends nothing, and nothing changes.
#pragma once

#include <string>

namespace clacker::platform {

struct TerminalAnswer {
  enum class Kind {
    keyboard_protocol,  // CSI ? flags u: kitty's keyboard protocol is there
    version,            // DCS > | name(version) ST: text is "name(version)"
    cursor_style,       // DCS 1 + r 5373 = hex ST: text is the terminal's own Ss
    device_attributes,  // CSI ? ... c: asked last, which every terminal answers, so no more come
  };
  Kind kind = Kind::keyboard_protocol;
  std::string text;
};

}  // namespace clacker::platform
