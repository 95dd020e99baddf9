// How a call ended, for tests of code that ends the program (frame::ProgramEnd).
#pragma once

#include <functional>
#include <optional>

#include "frame/program_end.hpp"

namespace clacker::fakes {

// The ending the call raised; nullopt when it returned.
inline std::optional<frame::ProgramEnd> ending_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const frame::ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// The number of the run-time error the call raised: 0 when it returned, -1 when it ended the
// program another way.
inline int error_number_of(const std::function<void()>& call) {
  const std::optional<frame::ProgramEnd> end = ending_of(call);
  if (!end) return 0;
  return end->kind == frame::EndKind::error ? static_cast<int>(end->error_number) : -1;
}

}  // namespace clacker::fakes
