// The message catalogue of run-time errors.
#pragma once

#include <string_view>

namespace clacker::frame {

// The catalogue text for error n, or "Unprintable error" for a number without one.
std::string_view error_message(int n);

}  // namespace clacker::frame
