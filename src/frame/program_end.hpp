// The one way the program ends: every ending is a ProgramEnd thrown up to start_program,
// which writes the report and runs the end sequence. On the way up only the console's
// operations catch it, to stamp the typewriter's call site on it, and throw it on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/messages.hpp"

namespace clacker::frame {

// A place in the typewriter's code, written as SSSS:OOOO in reports.
struct FaultLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool operator==(const FaultLocation&) const = default;
};

enum class EndKind {
  orderly,          // end_program()
  error,            // raise_error(n)
  breaking,         // break_program()
  startup_failure,  // a refusal to start: raise_startup_failure
};

struct ProgramEnd {
  EndKind kind = EndKind::orderly;
  ErrorNumber error_number{};  // for EndKind::error
  std::string text;            // for a refusal to start
  // Filled in by the outermost console operation the typewriter called.
  std::optional<FaultLocation> location;
};

[[noreturn]] void end_program();
[[noreturn]] void raise_error(ErrorNumber n);
[[noreturn]] void break_program();
// Refuses to start, before the typewriter runs: the program ends with exit status 1 without
// touching the terminal, and `message` (one sentence, without the program's name or a line end)
// is said on standard error as "clacker: MESSAGE". For what keeps the program from running here
// (the terminal, the environment's settings), never for a failure while it runs.
[[noreturn]] void raise_startup_failure(std::string message);

}  // namespace clacker::frame
