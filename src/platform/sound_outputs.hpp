// Where the speaker's sound goes, chosen by the value of CLACKER_AUDIO:
//   auto (also empty, unset or unknown): the PC speaker through the virtual console's tone ioctl
//        when the program runs on its own virtual console, else the PC speaker's event device
//        when it is writable, else the sound card through ALSA's default device, else silence;
//   none: silence;
//   wav:PATH: the speaker's signal written to the WAV file PATH (silence when it cannot be made).
// Every route keeps the same timing; a device that is missing, busy or fails while playing gives
// silence, never an error.
#pragma once

#include <memory>
#include <string_view>

#include "console/tone_port.hpp"
#include "platform/signals.hpp"
#include "platform/tick_thread.hpp"

namespace clacker::platform {

enum class SoundRoute { console_speaker, evdev_speaker, alsa, wav_file, none };

// The tone generator of the chosen route and the tick thread that times it. Keep it alive until
// the process ends: its emergency silence is registered with the signal handlers. The tone player
// that drives it must be destroyed first.
class SoundOutput {
 public:
  SoundOutput(SoundRoute route, std::unique_ptr<console::ToneGenerator> generator);

  SoundRoute route() const { return route_; }
  console::ToneGenerator& generator() { return *generator_; }
  console::TickSource& ticks() { return ticks_; }

 private:
  SoundRoute route_ = SoundRoute::none;
  std::unique_ptr<console::ToneGenerator> generator_;
  TickThread ticks_;
};

using EmergencyRegistrar = void (*)(EmergencyStep step, void* context, StepKind kind);

// Chooses and opens the output. The PC-speaker routes register an async-signal-safe silence that
// also runs when the process is stopped.
std::unique_ptr<SoundOutput> make_sound_output(
    std::string_view clacker_audio_value, EmergencyRegistrar register_step = add_emergency_step);

}  // namespace clacker::platform
