#include "harness/typing_lines.hpp"

#include <string>

#include "harness/typewriter.hpp"

namespace e2e {

bool type_line(Session& session, const ByteLog& printer, std::string_view line,
               std::size_t total_bytes, std::string_view row_13, Here here) {
  session.send(std::string(line) + "\r", here);
  if (!printer.wait_for_size(total_bytes, default_timeout, here)) return false;
  return session.wait_until(
      [&](const Terminal& screen) {
        std::string redrawn = screen.row_text(13, 78);
        redrawn.erase(redrawn.find_last_not_of(' ') + 1);
        return waiting_for_line(screen) && redrawn == row_13;
      },
      "the next cycle with \"" + std::string(row_13) + "\" on row 13", default_timeout, here);
}

}  // namespace e2e
