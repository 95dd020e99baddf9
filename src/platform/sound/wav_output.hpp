// The speaker's signal written to a WAV file (mono, 16-bit), sample-exact, from the first tone to
// the stop, so that pitch and length can be measured. Runs of the player follow one another in
// the file without the time between them. The header is brought up to date with every tick, so
// the file is whole however the program ends. A write that fails ends the recording, not the
// program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/square_wave.hpp"
#include "ports/tone_port.hpp"

namespace clacker::platform {

class WavOutput final : public console::ToneGenerator {
 public:
  static constexpr std::uint32_t kDefaultRateHz = 48000;

  // Creates or truncates the file; nothing when it cannot be created or written at an offset
  // (a FIFO, a terminal). Never waits for a reader.
  static std::unique_ptr<WavOutput> create(const std::string& path,
                                           std::uint32_t rate_hz = kDefaultRateHz);
  ~WavOutput() override;
  WavOutput(const WavOutput&) = delete;
  WavOutput& operator=(const WavOutput&) = delete;

  void speaker_on() override;
  void set_divisor(std::uint16_t divisor) override;
  void speaker_off(console::SpeakerStop how) override;
  void tick_passed() override;

 private:
  WavOutput(int fd, std::uint32_t rate_hz);
  void write_header();
  void write_at(std::uint64_t offset, const void* bytes, std::size_t count);

  int fd_ = -1;
  bool failed_ = false;
  bool gate_on_ = false;
  bool sounding_ = false;
  SquareWave wave_;
  std::uint64_t data_bytes_ = 0;
  std::vector<std::int16_t> samples_;
};

}  // namespace clacker::platform
