// Wires the Linux layer into the console services and starts the program frame.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "console/console.hpp"
#include "frame/program.hpp"
#include "platform/host.hpp"
#include "platform/input_charset.hpp"
#include "platform/printer_devices.hpp"
#include "platform/signals.hpp"
#include "platform/sound_outputs.hpp"
#include "platform/standard_streams.hpp"
#include "platform/system_clock.hpp"
#include "platform/terminal_display.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_session.hpp"
#include "typewriter/driver.hpp"

namespace {

using namespace clacker;

int run() {
  // Only the character set (glyphs, keys) and the system's messages depend on the locale; the
  // other categories would cost their files at every start for nothing.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  platform::install_signal_handlers();

  // The sound output outlives the player, and the session outlives everything that draws.
  const char* audio = std::getenv("CLACKER_AUDIO");
  const std::optional<platform::SoundChoice> sound_choice = platform::parse_clacker_audio(audio);
  platform::SoundOnFirstTone sound(sound_choice.value_or(
      platform::SoundChoice{.kind = platform::SoundChoice::Kind::none, .wav_path = {}}));
  platform::TerminalSession session;
  platform::TerminalKeyInput keys(
      session.fd(),
      [&session] {
        return platform::KeySequenceDecoder(
            platform::key_bindings_from_terminfo(), platform::erase_character_of(session.fd()),
            platform::locale_codeset(), platform::escape_delay_from(std::getenv("ESCDELAY")));
      },
      platform::redraw_wakeup_fd());
  session.enter_program_modes();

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
  // A terminal that is there but cannot show the screen would leave the user before a blank or
  // broken one.
  program.register_action(frame::ActionList::start, [&session] {
    if (const auto problem = session.unusable_for({.rows = 25, .columns = 80})) {
      frame::raise_startup_failure("Cannot use this terminal: " + *problem);
    }
  });
  program.register_action(frame::ActionList::start, [&sound_choice, audio] {
    if (!sound_choice) frame::raise_startup_failure(platform::clacker_audio_problem(audio));
  });
  program.register_action(frame::ActionList::start, [&printer_device] {
    if (const auto refusal = printer_device.name_refusal()) frame::raise_startup_failure(*refusal);
  });
  console.register_actions(program);
  typewriter::Typewriter typewriter(console);
  const int status = program.start_program([&] { typewriter.run_typewriter(); });
  session.restore();
  // Said where the screen no longer is, so that the shell's scrollback keeps it.
  if (const auto& trouble = printer_device.trouble()) {
    std::fprintf(stderr, "%s\n", platform::describe_printer_trouble(*trouble).c_str());
  }
  if (const auto note = printer_device.replacement_note())
    std::fprintf(stderr, "%s\n", note->c_str());
  return status;
}

void print_usage(std::FILE* to) {
  std::fputs(
      "Usage: clacker [--help | --version]\n"
      "A typewriter: every line typed is sent to the printer when Enter is pressed.\n"
      "The printer is named by LPT1 (a device path, serial:, file: or socket://HOST), the sound\n"
      "output by CLACKER_AUDIO (auto, none or wav:PATH). See clacker(1).\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  clacker::platform::fill_closed_standard_descriptors();
  if (argc > 1) {
    const std::string_view option = argv[1];
    if (argc == 2 && option == "--help") {
      print_usage(stdout);
      return 0;
    }
    if (argc == 2 && option == "--version") {
      std::puts("clacker " CLACKER_VERSION);
      return 0;
    }
    print_usage(stderr);
    return 2;
  }
  return run();
}
