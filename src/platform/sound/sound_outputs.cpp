/*
 * Turns the CLACKER_AUDIO value into an open tone generator, falling back to silence instead of
 * failing. parse_clacker_audio() only reads the text; make_sound_output() acts on the choice and,
 * for the automatic one, tries the devices in a fixed order. SoundOnFirstTone puts that work off
 * until a tone starts or ticks are asked for, then forwards to the opened output. Speaker routes
 * also register an emergency step that points at the generator itself.
 */
#include "platform/sound/sound_outputs.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/io/shown_value.hpp"
#include "platform/sound/alsa_output.hpp"
#include "platform/sound/pc_speaker.hpp"
#include "platform/sound/wav_output.hpp"

namespace clacker::platform {
namespace {

// Stands in where there is no device, so callers have a generator to call and need no null check.
class Silence final : public console::ToneGenerator {
 public:
  void speaker_on() override {}
  void set_divisor(std::uint16_t) override {}
  void speaker_off(console::SpeakerStop) override {}
  void tick_passed() override {}
};

constexpr std::string_view kWavPrefix = "wav:";

std::unique_ptr<SoundOutput> silence() {
  return std::make_unique<SoundOutput>(SoundRoute::none, std::make_unique<Silence>());
}

std::unique_ptr<SoundOutput> speaker_output(SoundRoute route, std::unique_ptr<PcSpeaker> speaker,
                                            EmergencyRegistrar register_step) {
  // Must come before the move below, after which speaker.get() would be null. The object stays at
  // the same address when its owner changes, so the registered pointer remains good as long as the
  // SoundOutput lives.
  register_step(&PcSpeaker::emergency_silence, speaker.get(), StepKind::on_fatal_signal_and_stop);
  return std::make_unique<SoundOutput>(route, std::move(speaker));
}

std::unique_ptr<SoundOutput> first_that_works(EmergencyRegistrar register_step) {
  // Without a speaker node both speaker routes are skipped, the console's too, and the sound card
  // is next.
  const std::optional<std::string> speaker_node = PcSpeaker::find_event_node();
  if (speaker_node) {
    // The console's ioctl reaches the speaker only where the kernel has one.
    if (auto speaker = PcSpeaker::open_console()) {
      return speaker_output(SoundRoute::console_speaker, std::move(speaker), register_step);
    }
    if (auto speaker = PcSpeaker::open_event_device(*speaker_node)) {
      return speaker_output(SoundRoute::evdev_speaker, std::move(speaker), register_step);
    }
  }
  if (auto card = AlsaOutput::open("default")) {
    return std::make_unique<SoundOutput>(SoundRoute::alsa, std::move(card));
  }
  return silence();
}

}  // namespace

SoundOutput::SoundOutput(SoundRoute route, std::unique_ptr<console::ToneGenerator> generator)
    : route_(route), generator_(std::move(generator)) {}

std::optional<SoundChoice> parse_clacker_audio(const char* value) {
  // A string_view must not be built from a null pointer, so an unset variable is read as empty
  // text.
  const std::string_view text = value != nullptr ? value : "";
  if (text.empty() || text == "auto") return SoundChoice{};
  if (text == "none") return SoundChoice{.kind = SoundChoice::Kind::none, .wav_path = {}};
  // The size check refuses a bare "wav:", which keeps wav_path from being empty for this kind.
  // "wav:out.wav" gives the path "out.wav".
  if (text.starts_with(kWavPrefix) && text.size() > kWavPrefix.size()) {
    return SoundChoice{.kind = SoundChoice::Kind::wav_file,
                       .wav_path = std::string(text.substr(kWavPrefix.size()))};
  }
  return std::nullopt;
}

std::string clacker_audio_problem(std::string_view value) {
  return "CLACKER_AUDIO=" + shown_whole(value) + " is not understood: use auto, none or wav:PATH";
}

std::unique_ptr<SoundOutput> make_sound_output(const SoundChoice& choice,
                                               EmergencyRegistrar register_step) {
  switch (choice.kind) {
    case SoundChoice::Kind::none:
      return silence();
    case SoundChoice::Kind::wav_file:
      if (auto file = WavOutput::create(choice.wav_path)) {
        return std::make_unique<SoundOutput>(SoundRoute::wav_file, std::move(file));
      }
      // A file that cannot be made gives silence; it does not fall through to the devices.
      return silence();
    case SoundChoice::Kind::automatic:
      break;
  }
  return first_that_works(register_step);
}

SoundOutput& SoundOnFirstTone::output() {
  // Whatever comes back is kept, silence included, so the devices are probed once and not again
  // for each tone.
  if (!opened_) opened_ = make_sound_output(choice_, register_step_);
  return *opened_;
}

void SoundOnFirstTone::speaker_off(console::SpeakerStop how) {
  // Goes past output() on purpose: a stop before any tone must not open a device.
  if (opened_) opened_->generator().speaker_off(how);
}

void SoundOnFirstTone::tick_passed() {
  if (opened_) opened_->generator().tick_passed();
}

}  // namespace clacker::platform
