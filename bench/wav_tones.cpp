#include "wav_tones.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {
namespace {

// Two lengths of a half period that differ by less than this are the same pitch: the wave's
// halves are whole samples, so one pitch gives lengths one sample apart.
constexpr std::size_t kSamePitchSamples = 3;

std::uint32_t little_endian(const char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

struct Run {
  int sign = 0;  // +1 high, -1 low, 0 silence
  std::size_t start = 0;
  std::size_t length = 0;
};

std::vector<Run> runs_of(const std::vector<std::int16_t>& samples) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int sign = samples[i] > 0 ? 1 : samples[i] < 0 ? -1 : 0;
    if (runs.empty() || runs.back().sign != sign) {
      runs.push_back({.sign = sign, .start = i, .length = 0});
    }
    ++runs.back().length;
  }
  return runs;
}

bool same_pitch(std::size_t a, std::size_t b) {
  return (a > b ? a - b : b - a) < kSamePitchSamples;
}

// The pitch from the rising edges inside [first, end): whole periods over their span.
double frequency_of(const std::vector<Run>& runs, std::size_t first, std::size_t end,
                    std::uint32_t rate_hz) {
  std::size_t first_rise = 0;
  std::size_t last_rise = 0;
  std::size_t rises = 0;
  for (const Run& run : runs) {
    if (run.sign != 1 || run.start < first || run.start >= end) continue;
    if (rises == 0) first_rise = run.start;
    last_rise = run.start;
    ++rises;
  }
  // A fresh period starts high, so the tone's first sample is a rising edge too.
  if (rises == 0 || first_rise != first) {
    first_rise = first;
    ++rises;
  }
  if (rises < 2 || last_rise <= first_rise) return 0;
  return static_cast<double>(rate_hz) * static_cast<double>(rises - 1) /
         static_cast<double>(last_rise - first_rise);
}

}  // namespace

std::optional<Recording> read_wav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return std::nullopt;
  }
  Recording recording;
  bool format_ok = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = little_endian(bytes.data() + at + 4, 4);
    const std::size_t body = at + 8;
    const std::size_t available = std::min(size, bytes.size() - body);
    if (id == "fmt " && available >= 16) {
      const std::uint32_t format = little_endian(bytes.data() + body, 2);
      const std::uint32_t channels = little_endian(bytes.data() + body + 2, 2);
      const std::uint32_t bits = little_endian(bytes.data() + body + 14, 2);
      recording.rate_hz = little_endian(bytes.data() + body + 4, 4);
      format_ok = format == 1 && channels == 1 && bits == 16;
    } else if (id == "data" && format_ok) {
      recording.samples.resize(available / 2);
      std::memcpy(recording.samples.data(), bytes.data() + body, recording.samples.size() * 2);
      return recording;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

std::vector<Tone> find_tones(const std::vector<std::int16_t>& samples, std::uint32_t rate_hz) {
  const std::vector<Run> runs = runs_of(samples);
  std::vector<Tone> tones;
  std::size_t silence = 0;
  bool in_tone = false;
  std::size_t low_length = 0;  // the current tone's low half; 0 until its first one
  const auto finish = [&](std::size_t end) {
    Tone& tone = tones.back();
    tone.sample_count = end - tone.first_sample;
    tone.frequency_hz = frequency_of(runs, tone.first_sample, end, rate_hz);
  };
  const auto begin = [&](std::size_t start) {
    tones.push_back({.first_sample = start,
                     .sample_count = 0,
                     .frequency_hz = 0,
                     .silence_before = tones.empty() ? 0 : silence});
    silence = 0;
    in_tone = true;
    low_length = 0;
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    if (run.sign == 0) {
      if (in_tone) finish(run.start);
      in_tone = false;
      silence += run.length;
      continue;
    }
    if (!in_tone) {
      begin(run.start);
    }
    if (run.sign != -1) continue;
    if (low_length == 0) {
      low_length = run.length;
      continue;
    }
    if (same_pitch(run.length, low_length)) continue;
    // A new pitch only when the next low half agrees: a tone cut short ends in a short half.
    const Run* next_low = i + 2 < runs.size() && runs[i + 2].sign == -1 ? &runs[i + 2] : nullptr;
    if (next_low == nullptr || !same_pitch(next_low->length, run.length) ||
        run.start < run.length) {
      continue;
    }
    const std::size_t start = run.start - run.length;
    finish(start);
    begin(start);
    low_length = run.length;
  }
  if (in_tone) finish(samples.size());
  return tones;
}

}  // namespace bench
