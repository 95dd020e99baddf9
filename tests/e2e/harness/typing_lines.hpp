// Typing lines into the typing loop and waiting for them at the printer, one cycle at a time:
// keys typed while a cycle is drawn are thrown away, so each line waits for the cycle before.
#pragma once

#include <cstddef>
#include <string_view>

#include "harness/byte_log.hpp"
#include "harness/session.hpp"
#include "harness/tcp_printer.hpp"

namespace e2e {

// Types `line` and Return, waits until `printer` has received `total_bytes` in all, and then until
// the next cycle waits for a line with `row_13` in the part of row 13 that each cycle redraws,
// columns 1 to 78 (trimmed; columns 79 and 80 keep what a long line left). The printer's bytes come
// before the redraw and the row-13 check after it, so the screen of the cycle before cannot pass
// for the next one. False (with a test failure) if either does not come.
bool type_line(Session& session, const ByteLog& printer, std::string_view line,
               std::size_t total_bytes, std::string_view row_13, Here here = Here::current());

// Types lines of 78 letters, one per cycle, to a network printer that has stopped reading once it
// received `stopped_at` bytes, until one of them waits for good because the printer's kernel has
// stopped acknowledging it. False (with a test failure) if none does within a few hundred lines.
bool type_until_a_line_waits(Session& session, TcpPrinter& printer, std::size_t stopped_at,
                             Here here = Here::current());

}  // namespace e2e
