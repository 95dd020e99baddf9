// The tones in a recording of the speaker's square wave: where each one starts, how long it
// lasts, its pitch, and the silence between neighbours, all to the sample.
//
// A tone is a stretch of one period. The wave is high for the first half of each period and a
// new pitch starts with a fresh period, so a change of pitch shows as the first low half of the
// new length; the new tone began one high half before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Recording {
  std::uint32_t rate_hz = 0;
  std::vector<std::int16_t> samples;  // mono
};

// A 16-bit mono PCM WAV file; nullopt when it is not one.
std::optional<Recording> read_wav(const std::string& path);

struct Tone {
  std::size_t first_sample = 0;
  std::size_t sample_count = 0;
  double frequency_hz = 0;
  std::size_t silence_before = 0;  // samples of silence between the previous tone and this one
};

std::vector<Tone> find_tones(const std::vector<std::int16_t>& samples, std::uint32_t rate_hz);

}  // namespace bench
