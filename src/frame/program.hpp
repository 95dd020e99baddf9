// The program frame: start-up, the orderly end, the fatal report and the break.
//
// Console services register their start and end steps before start_program runs. Every ending
// arrives here as a ProgramEnd (program_end.hpp); start_program writes its report, runs the end
// sequence and returns the exit status: 0 once the typewriter has run, whatever ended it, and 1
// for a refusal to start, which writes no report: its message is the caller's to say.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frame/action_lists.hpp"
#include "frame/program_end.hpp"
#include "frame/redirection.hpp"
#include "ports/host_port.hpp"

namespace clacker::frame {

// end_cause values besides the error numbers 1 to 255.
inline constexpr std::uint16_t kEndCauseOrderly = 0;
inline constexpr std::uint16_t kEndCauseBreak = 0x0100;
inline constexpr std::uint16_t kEndCauseStartupFailure = 0x0300;

// Exit statuses.
inline constexpr int kExitRan = 0;
inline constexpr int kExitRefused = 1;

inline constexpr std::string_view kModuleName = "X       ";
inline constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

class Program {
 public:
  explicit Program(HostPort& host);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void register_action(ActionList list, Action action);
  // Without one, reports go to the host's standard output as plain bytes.
  void set_report_output(ReportOutput* output);

  // Runs start-up, then run_typewriter, then whatever ending it reached. Returns the exit status.
  int start_program(const std::function<void()>& run_typewriter);

  std::uint16_t end_cause() const { return end_cause_; }
  // Why the start was refused (raise_startup_failure's message); nullopt when it was not.
  const std::optional<std::string>& refusal() const { return refusal_; }
  // Filled in by start-up once the start list has run; the same record for the whole run, so
  // that the screen and the keyboard can hold on to it from their construction.
  const Redirection& redirection() const { return redirection_; }

 private:
  void report(const ProgramEnd& end);
  void end_sequence();
  void write_text(std::string_view text);
  void write_line_end();

  HostPort& host_;
  ReportOutput* report_output_ = nullptr;
  ActionLists lists_;
  std::uint16_t end_cause_ = kEndCauseOrderly;
  Redirection redirection_;
  bool break_checking_saved_ = false;
  std::optional<std::string> refusal_;
};

}  // namespace clacker::frame
