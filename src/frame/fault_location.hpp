// One fixed location per call site of a console operation in the typewriter's code.
#pragma once

#include <source_location>
#include <string>

#include "frame/program_end.hpp"

namespace clacker::frame {

// Segment: a checksum of the calling file's name (one per code file, as a load paragraph);
// offset: the call's line and, in the low four bits, its column.
FaultLocation location_of(const std::source_location& call);

// "SSSS:OOOO", upper-case hexadecimal.
std::string format_location(FaultLocation location);

}  // namespace clacker::frame
