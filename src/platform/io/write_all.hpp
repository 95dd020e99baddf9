// The one write loop: every byte written, or the reason why not.
#pragma once

#include <string_view>

namespace clacker::platform {

// Writes all of bytes to fd, retrying short writes and EINTR. 0 once everything is written,
// else the errno of the write that failed (EIO for a write that took nothing). Async-signal-safe.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;

}  // namespace clacker::platform
