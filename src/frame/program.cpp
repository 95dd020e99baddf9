#include "frame/program.hpp"

#include <new>
#include <string>

#include "frame/fault_location.hpp"
#include "frame/messages.hpp"

namespace clacker::frame {

Program::Program(HostPort& host) : host_(host) {}

void Program::register_action(ActionList list, Action action) {
  lists_.register_action(list, std::move(action));
}

void Program::set_report_output(ReportOutput* output) {
  report_output_ = output;
}

int Program::start_program(const std::function<void()>& run_typewriter) {
  bool started = false;
  try {
    try {
      lists_.run(ActionList::start);
      redirection_.output_redirected = !host_.standard_output_is_console();
      redirection_.input_redirected = !host_.standard_input_is_console();
      host_.switch_break_checking_off();
      break_checking_saved_ = true;
      started = true;
      run_typewriter();
      end_program();  // reaching the end of the typewriter's code is the orderly end
    } catch (const std::bad_alloc&) {
      // Memory short before the typewriter ran is the start-up failure, with no location.
      if (!started) raise_startup_failure(std::string(error_message(ErrorNumber::out_of_memory)));
      raise_error(ErrorNumber::out_of_memory);
    }
  } catch (const ProgramEnd& end) {
    report(end);
  }
  end_sequence();
  return refusal_ ? kExitRefused : kExitRan;
}

void Program::report(const ProgramEnd& end) {
  switch (end.kind) {
    case EndKind::orderly:
      end_cause_ = kEndCauseOrderly;
      return;
    case EndKind::breaking:
      end_cause_ = kEndCauseBreak;
      host_.discard_keystrokes();
      write_text("*Break*");
      return;
    case EndKind::error:
      end_cause_ = static_cast<std::uint16_t>(end.error_number);
      break;
    case EndKind::startup_failure:
      end_cause_ = kEndCauseStartupFailure;
      refusal_ = end.text;
      return;
  }
  try {
    lists_.run(ActionList::reset);
  } catch (const ProgramEnd&) {
    // A reset step that fails must not keep the report from being written.
  }
  write_line_end();
  write_text(error_message(end.error_number));
  std::string tail = " in module ";
  tail += kModuleName;
  tail += " at address ";
  tail += format_location(end.location.value_or(FaultLocation{}));
  write_text(tail);
  write_line_end();
}

void Program::end_sequence() {
  // An ending step that fails again ends that step only; the rest of the end still runs.
  auto run_guarded = [this](ActionList list) {
    try {
      lists_.run(list);
    } catch (const ProgramEnd&) {
    }
  };
  run_guarded(ActionList::close);
  if (end_cause_ != kEndCauseStartupFailure) run_guarded(ActionList::terminate);
  if (break_checking_saved_) host_.restore_break_checking();
}

void Program::write_text(std::string_view text) {
  if (report_output_ != nullptr) {
    report_output_->write_report_text(text);
  } else {
    host_.write_standard_output(text);
  }
}

void Program::write_line_end() {
  if (report_output_ != nullptr) {
    report_output_->write_report_line_end();
  } else {
    host_.write_standard_output("\r\n");
  }
}

}  // namespace clacker::frame
