#include "frame/program_end.hpp"

#include <utility>

namespace clacker::frame {

void end_program() {
  throw ProgramEnd{EndKind::orderly, 0, {}, {}};
}

void raise_error(int n) {
  throw ProgramEnd{EndKind::error, n, {}, {}};
}

void break_program() {
  throw ProgramEnd{EndKind::breaking, 0, {}, {}};
}

void raise_internal_failure(std::string text) {
  throw ProgramEnd{EndKind::internal_failure, 0, std::move(text), {}};
}

void raise_startup_failure(std::string text) {
  throw ProgramEnd{EndKind::startup_failure, 0, std::move(text), {}};
}

}  // namespace clacker::frame
