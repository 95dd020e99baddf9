/*
 * Each function throws a ProgramEnd holding its kind and at most one detail, with location left
 * empty.
 */
#include "frame/program_end.hpp"

#include <utility>

namespace clacker::frame {

void end_program() {
  throw ProgramEnd{EndKind::orderly, {}, {}, {}};
}

void raise_error(ErrorNumber n) {
  throw ProgramEnd{EndKind::error, n, {}, {}};
}

void break_program() {
  throw ProgramEnd{EndKind::breaking, {}, {}, {}};
}

void raise_startup_failure(std::string message) {
  // The by-value message is moved, so its text isn't copied again.
  throw ProgramEnd{EndKind::startup_failure, {}, std::move(message), {}};
}

}  // namespace clacker::frame
