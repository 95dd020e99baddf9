// Steps through the typewriter's screens the way a user does, for tests that need to reach a
// given state: past the opening screen to the typing prompt, and out again through "/".
#pragma once

#include <string_view>

#include "harness/session.hpp"

namespace e2e {

// What the opening screen shows while it waits for a key (row 20, from column 23).
inline constexpr std::string_view opening_key_hint = "Press the  Return  key when ready...";
// The typing loop's prompt (row 16).
inline constexpr std::string_view typing_prompt = "Enter line to be typed onto your printer.";
// Where line input echoes and waits, with the cursor shown.
inline constexpr Position input_position{.row = 14, .column = 1};

// The typing loop waits for a line: its prompt is up and the cursor is shown at row 14.
bool waiting_for_line(const Terminal& screen);

// Waits for the opening screen's key hint, presses Return and waits for the typing loop's
// first prompt. False (with a test failure) if either does not come.
bool pass_opening_screen(Session& session, Here here = Here::current());

// After a stop and a resume: waits until the program has drawn its typing screen again over the
// shell's notice, with `typed` so far on the input row.
bool redrawn_after_resume(Session& session, std::string_view typed, Here here = Here::current());

// Types the end command "/" and Return and waits for the program to end.
ExitStatus end_typing(Session& session, Here here = Here::current());

}  // namespace e2e
