// Wires the Linux layer into the console services and starts the program frame.
#include <getopt.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "frame/messages.hpp"
#include "frame/program.hpp"
#include "platform/host/host.hpp"
#include "platform/host/process_limits.hpp"
#include "platform/host/standard_streams.hpp"
#include "platform/io/shown_value.hpp"
#include "platform/io/signals.hpp"
#include "platform/io/system_clock.hpp"
#include "platform/keys/input_charset.hpp"
#include "platform/keys/key_trace.hpp"
#include "platform/keys/terminal_input.hpp"
#include "platform/printer/printer_devices.hpp"
#include "platform/sound/sound_outputs.hpp"
#include "platform/terminal/after_the_end.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "typewriter/driver.hpp"

namespace {

using namespace clacker;

// A refusal that comes before there is a terminal session to speak after.
int refuse_before_the_start(std::string_view why) {
  std::fprintf(stderr, "clacker: %.*s\n", static_cast<int>(why.size()), why.data());
  return frame::kExitRefused;
}

std::string out_of_memory() {
  return std::string(frame::error_message(frame::ErrorNumber::out_of_memory));
}

// What the typewriter needs from the host is had first, or the start is refused with the
// terminal untouched: nothing short can cut the run off later. The exit status of a refusal.
std::optional<int> refusal_of_the_host() {
  // Memory first, and without an exception: with almost none, not even one could be thrown.
  if (!platform::reserve_working_memory()) return refuse_before_the_start(out_of_memory());
  if (const auto shortage = platform::descriptor_shortage()) {
    return refuse_before_the_start(*shortage);
  }
  return std::nullopt;
}

platform::KeySequenceDecoder decoder_for(const platform::TerminalSession& session) {
  return platform::KeySequenceDecoder(
      platform::key_bindings_from_terminfo(), platform::erase_character_of(session.fd()),
      platform::locale_codeset(), platform::escape_delay_from(std::getenv("ESCDELAY")));
}

// A terminal that is there but cannot show the screen would leave the user before a blank or
// broken one.
void refuse_an_unusable_terminal(frame::Program& program, platform::TerminalSession& session) {
  program.register_action(frame::ActionList::start, [&session] {
    if (const auto problem = session.unusable_for({.rows = 25, .columns = 80})) {
      frame::raise_startup_failure("Cannot use this terminal: " + *problem);
    }
  });
}

// The key trace's file, where one is asked for, opened at the start: one that cannot be opened
// refuses it.
void open_key_trace_at_start(frame::Program& program, platform::KeyTrace& key_trace,
                             const char* path) {
  program.register_action(frame::ActionList::start, [&key_trace, path] {
    if (path == nullptr || *path == '\0') return;
    if (const auto problem = key_trace.open(path)) frame::raise_startup_failure(*problem);
  });
}

// The terminal's answers to the session's questions: the key mode it takes decides what BS is.
void follow_answers(platform::TerminalKeyInput& keys, platform::TerminalSession& session) {
  keys.set_answer_handler([&session, &keys](const platform::TerminalAnswer& answer) {
    session.take_answer(answer);
    keys.set_bs_is_ctrl_backspace(session.key_mode() ==
                                  platform::TerminalSession::KeyMode::modify_other_keys);
  });
}

// Said where the screen no longer is, so that the shell's scrollback keeps it.
std::vector<std::string> lines_after_the_end(const frame::Program& program,
                                             const platform::LinuxPrinterDevice& printer_device) {
  std::vector<std::string> lines;
  if (const auto& refusal = program.refusal()) lines.push_back("clacker: " + *refusal);
  if (const auto& trouble = printer_device.trouble()) {
    // The system's messages are wanted only here, in the locale's language and character set;
    // the glyphs and the keys take the locale's character set on their own.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    lines.push_back(platform::describe_printer_trouble(*trouble));
  }
  if (const auto note = printer_device.replacement_note()) lines.push_back(*note);
  return lines;
}

int run() {
  if (const std::optional<int> refused = refusal_of_the_host()) return *refused;
  platform::install_signal_handlers();

  // The sound output outlives the player, and the session outlives everything that draws.
  const char* audio = std::getenv("CLACKER_AUDIO");
  const std::optional<platform::SoundChoice> sound_choice = platform::parse_clacker_audio(audio);
  platform::SoundOnFirstTone sound(sound_choice.value_or(
      platform::SoundChoice{.kind = platform::SoundChoice::Kind::none, .wav_path = {}}));
  platform::TerminalSession session;
  platform::TerminalKeyInput keys(
      session.fd(), [&session] { return decoder_for(session); }, platform::redraw_wakeup_fd());
  follow_answers(keys, session);

  // Off unless asked for: then the key input notes nothing.
  platform::KeyTrace key_trace;
  const char* key_trace_path = std::getenv("CLACKER_KEYTRACE");
  if (key_trace_path != nullptr && *key_trace_path != '\0') keys.trace_to(key_trace);

  platform::LinuxHost host(session.fd(), session, [&keys] { keys.flush_keys(); });
  frame::Program program(host);

  platform::TerminalDisplay display(session);
  platform::StandardOutput standard_output;
  console::TextScreen screen(display, standard_output, program.redirection());
  platform::StandardInput standard_input(platform::redraw_wakeup_fd());
  console::Keyboard keyboard(screen, keys, standard_input, program.redirection());

  platform::PrinterDeviceOptions printer_options;
  printer_options.lpt1 = platform::lpt1_from_environment();
  platform::LinuxPrinterDevice printer_device(printer_options);
  console::PrinterChannel printer(printer_device);

  console::TonePlayer tones(sound.generator(), sound.ticks());
  platform::SystemClock clock;
  console::Console console({screen, keyboard, printer, tones, clock});
  refuse_an_unusable_terminal(program, session);
  program.register_action(frame::ActionList::start, [&sound_choice, audio] {
    if (!sound_choice) frame::raise_startup_failure(platform::clacker_audio_problem(audio));
  });
  program.register_action(frame::ActionList::start, [&sound] {
    if (!sound.start_tick_thread()) frame::raise_startup_failure(out_of_memory());
  });
  open_key_trace_at_start(program, key_trace, key_trace_path);
  program.register_action(frame::ActionList::start, [&printer_device] {
    if (const auto refusal = printer_device.name_refusal()) frame::raise_startup_failure(*refusal);
  });
  console.register_actions(program);
  // Last, once nothing can refuse the start any more: a refusal leaves the terminal untouched.
  program.register_action(frame::ActionList::start, [&session] { session.take_over(); });
  typewriter::Typewriter typewriter(console);
  const int status = program.start_program([&] { typewriter.run_typewriter(); });

  const std::vector<std::string> said_after_the_end = lines_after_the_end(program, printer_device);
  // The shell's prompt, and the lines said, start below what the report left, on a fresh row
  // with nothing under it; the orderly end leaves the screen as the typewriter did.
  if (program.end_cause() != frame::kEndCauseOrderly || !said_after_the_end.empty()) {
    display.end_on_a_fresh_row();
  }
  session.restore();
  for (const std::string& line : said_after_the_end) platform::say_after_the_end(session, line);
  return status;
}

// What --help says; every line fits an 80-column terminal.
constexpr std::string_view kHelp =
    "Usage: clacker [OPTION]\n"
    "A typewriter: each line typed goes to the printer when Enter is pressed.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  LPT1           the printer: a device path, parallel:, serial:, file: or\n"
    "                 socket://HOST[:PORT]; unset: /dev/usb/lp0, then /dev/lp0\n"
    "  CLACKER_AUDIO  where the tones go: auto (the default), none or wav:PATH\n"
    "  CLACKER_KEYTRACE\n"
    "                 a file that gets a trace of the keys read, for a bug report\n"
    "\n"
    "Exit status: 0 when the typewriter ran, whatever ended it; 1 when it refused\n"
    "to start (standard error says why); 2 for a wrong command line.\n"
    "See clacker(1) for the keys and everything else.\n";

constexpr std::string_view kVersion =
    "clacker " CLACKER_VERSION
    "\n"
    "Copyright (c) 2026 The Clacker developers\n"
    "License MIT: the LICENSE file, or /usr/share/doc/clacker/copyright\n";

// Writes what --help or --version asked for; a standard output that does not take it all is a
// failure, as GNU programs treat it.
int print_and_exit(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    const int error_code = errno;
    std::fprintf(stderr, "clacker: write error: %s\n", std::strerror(error_code));
    return 1;
  }
  return 0;
}

// The command line as GNU programs read it. Returns the exit status when it says to end at once.
std::optional<int> follow_command_line(int argc, char** argv) {
  if (argc <= 1) return std::nullopt;
  enum : int { help = 'h', version = 'V' };
  static constexpr option kOptions[] = {{"help", no_argument, nullptr, help},
                                        {"version", no_argument, nullptr, version},
                                        {nullptr, 0, nullptr, 0}};
  // getopt names the program by argv[0] in its messages: by its name, not its path.
  std::vector<char*> arguments(argv, argv + argc);
  std::string name = "clacker";
  arguments[0] = name.data();
  const auto usage_error = [] {
    std::fputs("Try 'clacker --help' for more information.\n", stderr);
    return 2;
  };
  // getopt_long kept quiet: its words are said here, with what was typed shown safely.
  opterr = 0;
  for (;;) {
    switch (getopt_long(argc, arguments.data(), "hV", kOptions, nullptr)) {
      case -1:
        if (optind < argc) {
          std::fprintf(stderr, "clacker: extra operand '%s'\n",
                       platform::shown_whole(arguments[optind]).c_str());
          return usage_error();
        }
        return std::nullopt;
      case help:
        return print_and_exit(kHelp);
      case version:
        return print_and_exit(kVersion);
      default: {
        const std::string_view typed = arguments[optind - 1];
        std::string problem;
        if (optopt != 0 && typed.starts_with("--")) {
          problem = "option '" + std::string(typed.substr(0, typed.find('='))) +
                    "' doesn't allow an argument";
        } else if (optopt != 0) {
          problem = "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
        } else {
          problem = "unrecognized option '" + std::string(typed) + "'";
        }
        std::fprintf(stderr, "clacker: %s\n", platform::shown_whole(problem).c_str());
        return usage_error();
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  clacker::platform::fill_closed_standard_descriptors();
  if (const auto status = follow_command_line(argc, argv)) return *status;
  try {
    return run();
  } catch (const std::bad_alloc&) {
    // Short while the pieces are made, before the frame runs: nothing has touched the terminal.
    return refuse_before_the_start(out_of_memory());
  }
}
