// Where the speaker's sound goes, chosen by the value of CLACKER_AUDIO:
//   auto (also empty or unset): the PC speaker through the virtual console's tone ioctl
//        when the program runs on its own virtual console, else the PC speaker's event device
//        when it is writable, else the sound card through ALSA's default device, else silence;
//   none: silence;
//   wav:PATH: the speaker's signal written to the WAV file PATH (silence when it cannot be made).
// Any other value is refused at start, so that a typing mistake is not taken for silence.
// Every route keeps the same timing; a device that is missing, busy or fails while playing gives
// silence, never an error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io/signals.hpp"
#include "platform/sound/tick_thread.hpp"
#include "ports/tone_port.hpp"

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

// What CLACKER_AUDIO asks for.
struct SoundChoice {
  enum class Kind { automatic, none, wav_file };
  Kind kind = Kind::automatic;
  std::string wav_path;  // for wav_file: never empty
};

// Nothing when the value is none of the accepted forms; an unset variable is nullptr.
std::optional<SoundChoice> parse_clacker_audio(const char* value);

// The start-up message for a value that parse_clacker_audio refuses: the value and the forms.
std::string clacker_audio_problem(std::string_view value);

using EmergencyRegistrar = void (*)(EmergencyStep step, void* context, StepKind kind);

// Chooses and opens the output. The PC-speaker routes register an async-signal-safe silence that
// also runs when the process is stopped.
std::unique_ptr<SoundOutput> make_sound_output(
    const SoundChoice& choice, EmergencyRegistrar register_step = add_emergency_step);

// The chosen output, opened when the first tone starts rather than at start: probing the devices
// (the sound card's library and configuration above all) would hold up the first frame. Until
// then it is silent; stopping or releasing what never started does nothing. The tick thread is
// its own and starts with start_tick_thread, at start, so that it is had then or not at all.
// Keep it alive as SoundOutput. It opens from the program's thread (the first tone), before any
// tick runs.
class SoundOnFirstTone final : public console::ToneGenerator, public console::TickSource {
 public:
  explicit SoundOnFirstTone(SoundChoice choice,
                            EmergencyRegistrar register_step = add_emergency_step)
      : choice_(std::move(choice)), register_step_(register_step) {}

  console::ToneGenerator& generator() { return *this; }
  console::TickSource& ticks() { return *this; }
  // Nothing before the first tone.
  const SoundOutput* opened() const { return opened_.get(); }
  // False when the host cannot give the thread (memory short).
  bool start_tick_thread() { return ticks_.start_thread(); }

  void speaker_on() override { output().generator().speaker_on(); }
  void set_divisor(std::uint16_t divisor) override { output().generator().set_divisor(divisor); }
  void speaker_off(console::SpeakerStop how) override;
  void tick_passed() override;
  void start_ticks(console::TickHandler& handler) override {
    output();  // opened before the first tick
    ticks_.start_ticks(handler);
  }
  void stop_ticks() override { ticks_.stop_ticks(); }
  void wait_for_tick() override { ticks_.wait_for_tick(); }
  void release(console::TickHandler& handler) override { ticks_.release(handler); }

 private:
  SoundOutput& output();

  SoundChoice choice_;
  EmergencyRegistrar register_step_;
  std::unique_ptr<SoundOutput> opened_;
  TickThread ticks_;  // after the output: it ends first, and no tick then reaches the output
};

}  // namespace clacker::platform
