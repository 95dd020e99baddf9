/*
 * Passes the typewriter's calls on to the screen, keyboard, printer, tone and clock services. The
 * operations that can fail run through one wrapper, which ends any run of pauses or empty polls
 * and stamps a failure with the caller's place. Polling and pausing carry state from call to call,
 * so they read it before the wrapper clears it and set it again afterwards. The actions registered
 * with the frame open the services at the start and close them at the end.
 */
#include "console/console.hpp"

#include "frame/fault_location.hpp"

namespace clacker::console {

Console::Console(ConsoleServices services) : services_(services) {
  // The gate keeps a pointer to this Console, so the Console must outlive any use the screen makes
  // of it. Deleted copying keeps its address fixed.
  services_.screen.set_beep_gate([this] { services_.tones.wait_until_silent(); });
}

template <typename Operation>
decltype(auto) Console::at_site(const Site& site, Operation&& operation) {
  // Cleared before the operation runs, so any other operation, or one that fails, ends a run of
  // passes or polls.
  in_pause_ = false;
  empty_polls_ = 0;
  try {
    return operation();
  } catch (frame::ProgramEnd& end) {
    // Only a missing location is filled in, so a place recorded closer to the failure is kept. The
    // exception is caught by reference and rethrown as the same object, so the location travels
    // with it.
    if (!end.location) end.location = frame::location_of(site);
    throw;
  }
}

void Console::register_actions(frame::Program& program) {
  using frame::ActionList;
  program.register_action(ActionList::start, [this, &program] {
    services_.screen.open_screen();
    // Reports go to the screen only once it has opened; if opening throws, this line is not
    // reached.
    program.set_report_output(&services_.screen);
  });
  program.register_action(ActionList::start, [this] { services_.printer.reset_channel(); });
  register_tone_player(program, services_.tones);
  program.register_action(ActionList::close, [this] {
    // Closing may wait for the printer as long as its time-out: the screen is current meanwhile.
    if (services_.printer.state().printer_opened) services_.screen.present();
    services_.printer.close_printer();
  });
  program.register_action(ActionList::terminate, [this, &program] {
    const frame::Redirection& redirection = program.redirection();
    // The prompt is for someone at the terminal: after an orderly end, or with input or output
    // redirected, the screen closes without waiting for a key. It must come before the closing
    // because it writes to the screen.
    if (program.end_cause() != frame::kEndCauseOrderly && !redirection.input_redirected &&
        !redirection.output_redirected) {
      key_prompt();
    }
    services_.screen.close_screen();
  });
  // The report is written as plain text, never as an echo of line input.
  program.register_action(ActionList::reset, [this] {
    services_.screen.end_echo();
    services_.screen.hide_cursor();
  });
}

void Console::key_prompt() {
  TextScreen& screen = services_.screen;
  screen.write_report_line_end();
  screen.write_report_text(frame::kKeyPrompt);
  screen.present();
  // Keys struck during this quarter of a second, or earlier, are flushed next, so typing that was
  // under way does not answer the prompt before it is noticed.
  services_.clock.sleep_until(services_.clock.now() + kKeyPromptPause);
  services_.keyboard.flush_keys();
  services_.keyboard.wait_for_any_key();
  screen.write_report_line_end();
}

void Console::set_screen_mode(const ScreenMode& mode, Site site) {
  at_site(site, [&] {
    services_.screen.set_screen_mode(mode.mode, mode.colour_switch, mode.active_page,
                                     mode.display_page);
  });
}

void Console::set_colours(const Colours& colours, Site site) {
  at_site(site, [&] {
    services_.screen.set_colours(colours.foreground, colours.background, colours.border);
  });
}

void Console::set_key_line(int setting, Site site) {
  at_site(site, [&] { services_.screen.set_key_line(setting); });
}

void Console::clear_screen(Arg kind, Site site) {
  at_site(site, [&] { services_.screen.clear_screen(kind); });
}

void Console::move_cursor(const CursorPlace& place, Site site) {
  at_site(site, [&] {
    services_.screen.move_cursor(place.row, place.column, place.visible, place.first_line,
                                 place.last_line);
  });
}

void Console::write_text(const ByteString& text, bool line_end, Site site) {
  at_site(site, [&] { services_.screen.write_text(text, line_end); });
}

ByteString Console::poll_key(Site site) {
  // Must be read before at_site sets the count to zero. The first empty poll passes false and
  // leaves 1, the next passes true and leaves 2; a key leaves 0, so the poll after it does not
  // wait.
  const int empty_before = empty_polls_;
  ByteString key = at_site(site, [&] {
    services_.screen.present();
    // A caller that polls again after an empty poll is waiting for a key: sleep until one comes
    // rather than answer empty again and again.
    return services_.keyboard.poll_key(empty_before > 0);
  });
  if (key.empty()) empty_polls_ = empty_before + 1;
  return key;
}

ByteString Console::read_line(const ByteString& prompt, bool stay_on_row, Site site) {
  return at_site(site, [&] { return services_.keyboard.read_line(prompt, stay_on_row); });
}

void Console::print_line(const ByteString& text, Site site) {
  at_site(site, [&] {
    // The printer may block for as long as its time-out: show the screen as it is first.
    services_.screen.present();
    services_.printer.print_line(text);
  });
}

void Console::sound_tone(std::int16_t frequency_hz, float duration_ticks, Site site) {
  at_site(site, [&] { services_.tones.sound_tone(frequency_hz, duration_ticks); });
}

void Console::pause_pass(Site site) {
  const bool continuing = in_pause_;
  at_site(site, [&] {
    Clock& clock = services_.clock;
    if (!continuing) {
      services_.screen.present();
      pause_deadline_ = clock.now();
    }
    // The deadline grows from the previous deadline, not from the present time, so a sleep that
    // runs long is made up by later passes. If the passes themselves took no time, 16 of them
    // would put it 960 microseconds ahead without sleeping, and the 17th, at 1020, would sleep.
    pause_deadline_ += kPausePassDuration;
    // Sleeping a few microseconds at a time would cost more than the pause itself.
    if (pause_deadline_ - clock.now() >= std::chrono::milliseconds(1)) {
      clock.sleep_until(pause_deadline_);
    }
  });
  // Set after at_site, which clears it; a pass that throws leaves it false, and the next pass
  // starts a new run.
  in_pause_ = true;
}

ByteString Console::char_string(int code, Site site) {
  // The qualifier selects the free function; the bare name would find this member, which would
  // call itself without end.
  return at_site(site, [&] { return console::char_string(code); });
}

void Console::assign_string(ByteString& target, const ByteString& source, Site site) {
  at_site(site, [&] { console::assign_string(target, source); });
}

// Comparing raises no error, so it needs no call site, and it leaves a run of pauses or polls
// unbroken.
bool Console::strings_equal(const ByteString& first, const ByteString& second) const {
  return console::strings_equal(first, second);
}

}  // namespace clacker::console
