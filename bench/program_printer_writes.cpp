// Write calls per printer byte, from strace's logs, beside cat's.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "program_measures.hpp"

namespace bench::program {
namespace {

// Calls and bytes are kept apart because they differ as soon as a call writes several bytes or
// fails.
struct WriteCount {
  std::size_t calls = 0;
  std::size_t bytes = 0;
};

// Adds the write calls on `in` whose descriptor strace shows as `target` ("<PATH>").
void count_writes(std::istream& in, const std::string& target, WriteCount& count) {
  std::string line;
  while (std::getline(in, line)) {
    // The name must stand before the first parenthesis, which accepts write, writev and pwrite64
    // alike but passes over a line that has the word only in its arguments.
    const std::size_t call = line.find("write");
    const std::size_t open = line.find('(');
    if (call == std::string::npos || open == std::string::npos || call > open) continue;
    // The descriptor is the first argument, so only the text from the parenthesis to the first
    // comma is searched. For write(1</dev/pts/3>, "a", 1) = 1 that is (1</dev/pts/3>, and a path
    // within the written data cannot match.
    const std::size_t fd_end = line.find(',', open);
    if (fd_end == std::string::npos ||
        line.substr(open, fd_end - open).find(target) == std::string::npos) {
      continue;
    }
    // Searched from the right, since the written data may itself contain an equals sign between
    // blanks. A line without a result is not counted.
    const std::size_t equals = line.rfind(" = ");
    if (equals == std::string::npos) continue;
    const long result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
    // A failed call, with a result of -1, still counts as a call but adds no bytes.
    ++count.calls;
    if (result > 0) count.bytes += static_cast<std::size_t>(result);
  }
}

// The write calls to `device` in the strace logs written with -y and -ff: one file for each
// thread, LOG.PID, so that no call is split over two lines by another thread's.
WriteCount writes_to(const std::filesystem::path& log, const std::string& device) {
  WriteCount count;
  // The angle brackets make the match exact: </dev/pts/3> is not found in </dev/pts/31>.
  const std::string target = "<" + device + ">";
  // The logs of the typewriter and of cat lie in the same directory, and this prefix, with its
  // dot, tells them apart.
  const std::string prefix = log.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(log.parent_path())) {
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    std::ifstream in(entry.path());
    count_writes(in, target, count);
  }
  return count;
}

// Returns the first path that may be executed, or an empty string, which the caller takes as
// strace missing.
std::string find_strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

}  // namespace

void measure_printer_writes(const std::filesystem::path& work, std::vector<Row>& rows) {
  const std::string strace = find_strace();
  if (strace.empty()) {
    // The row is added even so, to let the table show that the measurement was left out.
    rows.push_back(
        {"Write calls per printer byte", "(strace missing)", "", "", "exactly 1", "not measured"});
    return;
  }
  // The option -o must stay last, because each user of this list appends the log's path right
  // after it and then the command to trace. The option -y prints the descriptor paths that
  // count_writes looks for.
  const std::vector<std::string> trace = {
      strace, "-ff", "-qq", "-y", "-e", "trace=write,writev,pwrite64,pwritev,pwritev2", "-o"};
  e2e::PtyPrinter printer;
  const std::filesystem::path clacker_log = work / "clacker.strace";
  ProgramOptions options = typewriter_options({{"LPT1", printer.path()}});
  std::vector<std::string> command = trace;
  command.push_back(clacker_log.string());
  command.push_back(e2e::clacker_program);
  // Only the command is replaced, so strace starts the typewriter with the printer and the other
  // options unchanged.
  options.command = command;
  {
    // The program lives in a block of its own, so it has been ended and destroyed before its logs
    // are read.
    PtyProgram typewriter(options);
    pass_opening_screen(typewriter);
    const std::string line = long_line(200);
    type_line(typewriter, line);
    typewriter.send("\r");
    require(
        printer.received().wait_until(
            [&](const std::string& bytes) { return bytes.ends_with(line.substr(190) + "\r\n"); },
            bench::kPatience, "a printed line"),
        "the line did not reach the printer", typewriter);
    require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after printing",
            typewriter);
    typewriter.send("=\r");
    require(printer.received().wait_for_size(2 * printer.received().size()),
            "the repeated line did not reach the printer", typewriter);
    require(typewriter.wait_until(waiting_for_line).has_value(), "no prompt after printing",
            typewriter);
    end_typing(typewriter);
  }
  const WriteCount clacker = writes_to(clacker_log, printer.path());
  // Taken before cat prints into the same printer, so these are the typewriter's bytes alone.
  const std::size_t clacker_bytes = printer.bytes().size();

  // This function does not write the file: measure_printer_throughput leaves it in the same work
  // directory and has to run first, or file_size throws.
  const std::filesystem::path file = work / "printer-bytes";
  const std::filesystem::path cat_log = work / "cat.strace";
  std::vector<std::string> cat = trace;
  cat.push_back(cat_log.string());
  cat.push_back("/bin/cat");
  cat.push_back(file.string());
  // The printer already holds the typewriter's lines, so cat's arrival is awaited as growth from
  // this size.
  const std::size_t before = printer.received().size();
  const std::size_t cat_size = std::filesystem::file_size(file);
  if (run_into(cat, printer.path()) != 0 || !printer.received().wait_for_size(before + cat_size)) {
    throw std::runtime_error("cat into the printer failed");
  }
  const WriteCount baseline = writes_to(cat_log, printer.path());

  const double clacker_per_byte =
      static_cast<double>(clacker.calls) / static_cast<double>(clacker_bytes);
  const double cat_per_byte = static_cast<double>(baseline.calls) / static_cast<double>(cat_size);
  // The verdict compares whole numbers, not the rounded quotient: 405 calls for 404 bytes show as
  // 1.002 and miss. The bytes strace reports must also equal those that arrived. The figure for
  // cat gets six decimals because one call carries many bytes.
  rows.push_back(
      {"Write calls per printer byte",
       fixed(clacker_per_byte, 3) + " (" + std::to_string(clacker.calls) + " for " +
           std::to_string(clacker_bytes) + ")",
       fixed(cat_per_byte, 6) + " (cat: " + std::to_string(baseline.calls) + " for " +
           std::to_string(cat_size) + ")",
       "", "exactly 1",
       clacker.calls == clacker_bytes && clacker.bytes == clacker_bytes ? "met" : "missed"});
}

}  // namespace bench::program
