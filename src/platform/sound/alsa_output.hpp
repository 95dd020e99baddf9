// The speaker's signal made as samples and played through an ALSA device, sample-exact at
// 1193180 / divisor Hz. The samples of each tick are written as the tick passes, after a short
// lead of silence that rides out the tick thread's jitter. A finished tone plays out; a cut-off
// one is dropped at once. ALSA's own complaints are silenced: they would break the screen.
// A device that fails while playing goes silent; the player's timing goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound/square_wave.hpp"
#include "ports/tone_port.hpp"

struct _snd_pcm;

namespace clacker::platform {

class AlsaOutput final : public console::ToneGenerator {
 public:
  static constexpr std::uint32_t kDefaultRateHz = 48000;
  static constexpr std::uint32_t kLeadMs = 20;

  // Opens the device for playback without waiting; nothing when it is missing or busy.
  static std::unique_ptr<AlsaOutput> open(const char* device_name,
                                          std::uint32_t rate_hz = kDefaultRateHz);
  ~AlsaOutput() override;
  AlsaOutput(const AlsaOutput&) = delete;
  AlsaOutput& operator=(const AlsaOutput&) = delete;

  void speaker_on() override;
  void set_divisor(std::uint16_t divisor) override;
  void speaker_off(console::SpeakerStop how) override;
  void tick_passed() override;

  // False once the device failed; it stays silent from then on.
  bool working() const { return !failed_; }

 private:
  AlsaOutput(_snd_pcm* pcm, std::uint32_t rate_hz);
  void write_lead();
  void write_samples();

  _snd_pcm* pcm_ = nullptr;
  bool failed_ = false;
  bool gate_on_ = false;
  bool sounding_ = false;
  SquareWave wave_;
  std::vector<std::int16_t> samples_;
};

}  // namespace clacker::platform
