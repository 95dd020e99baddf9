// The opening tones' lengths, to the sample, from a WAV recording.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/typewriter.hpp"
#include "program_measures.hpp"
#include "wav_tones.hpp"

namespace bench::program {

using namespace std::chrono_literals;

// The typewriter records its opening tones itself. Their lengths are then compared in samples, not
// in clock time, so the load of the machine does not enter the result.
void measure_tones(const std::filesystem::path& work, std::vector<Row>& rows) {
  const std::filesystem::path wav = work / "tones.wav";
  PtyProgram typewriter(typewriter_options({{"CLACKER_AUDIO", "wav:" + wav.string()}}));
  require(typewriter
              .wait_until(
                  [](const PtyProgram& p) { return p.screen().contains(e2e::opening_key_hint); })
              .has_value(),
          "no opening screen", typewriter);
  // The tones play in the background: done once the file stops growing.
  std::uintmax_t size = 0;
  int steady = 0;
  // At most 200 looks 50 ms apart, 10 seconds in all. A size first seen sets steady to 0 and six
  // equal looks after it bring it to 6, so the file must stand still for about 300 ms.
  for (int wait = 0; wait < 200 && steady < 6; ++wait) {
    std::this_thread::sleep_for(50ms);
    std::error_code error;
    const std::uintmax_t now = std::filesystem::file_size(wav, error);
    // A file of 44 bytes or fewer is never steady, so a recording that has hardly begun cannot end
    // the wait. An error sets both the count and the remembered size back to 0.
    steady = !error && now > 44 && now == size ? steady + 1 : 0;
    size = error ? 0 : now;
  }
  typewriter.send("\r");
  require(typewriter.wait_until(waiting_for_line).has_value(), "no typing prompt", typewriter);
  end_typing(typewriter);

  const std::optional<bench::Recording> recording = bench::read_wav(wav.string());
  if (!recording) throw std::runtime_error("no WAV recording at " + wav.string());
  const std::vector<bench::Tone> tones = bench::find_tones(recording->samples, recording->rate_hz);
  const double sample_ms = 1000.0 / recording->rate_hz;
  // The wave's own rule: after k player ticks, round(k x rate x 2048 / 1193180) samples.
  const auto samples_after = [&](int ticks) {
    // At 44100 Hz, 99 ticks give 7493.73, so 7494 samples, and 297 ticks give 22481.
    return static_cast<std::size_t>(
        std::llround(static_cast<double>(ticks) * recording->rate_hz * 2048.0 / 1193180.0));
  };
  // Pitch in Hz and length in player ticks, in playing order.
  const std::vector<std::pair<double, int>> expected = {{800, 99}, {600, 198}};
  int ticks_before = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto [hz, ticks] = expected[i];
    const std::string name =
        "Tone " + std::to_string(i + 1) + " (" + fixed(hz, 0) + " Hz) length, ms";
    // The length is the difference of two rounded totals, so rounding errors do not add up from
    // tone to tone. At 44100 Hz the second tone is 22481 - 7494 = 14987 samples.
    const std::size_t intended = samples_after(ticks_before + ticks) - samples_after(ticks_before);
    ticks_before += ticks;
    if (i >= tones.size()) {
      rows.push_back({name, "missing", "", "", "", "missed"});
      continue;
    }
    const bench::Tone& tone = tones[i];
    const auto in_ms = [&](std::size_t samples) {
      return fixed(static_cast<double>(samples) * sample_ms, 2) + " (" + std::to_string(samples) +
             " samples)";
    };
    // The pitch the timer makes of the requested one: its divisor is 1193180 div hz.
    const double timer_hz = 1193180.0 / std::floor(1193180.0 / hz);
    // For 800 Hz the divisor is 1491 and the intended pitch 800.25 Hz; for 600 Hz they are 1988
    // and 600.19 Hz. The row shows the ratio of the lengths but gives no verdict.
    rows.push_back(
        {name, in_ms(tone.sample_count) + " at " + fixed(tone.frequency_hz, 2) + " Hz",
         in_ms(intended) + " at " + fixed(timer_hz, 2) + " Hz (" + std::to_string(ticks) +
             " player ticks)",
         fixed(static_cast<double>(tone.sample_count) / static_cast<double>(intended), 4) + "x", "",
         ""});
  }
  // The second tone must follow the first without a single silent sample.
  if (tones.size() >= 2) {
    rows.push_back({"Gap between the tones, ms",
                    fixed(static_cast<double>(tones[1].silence_before) * sample_ms, 2) + " (" +
                        std::to_string(tones[1].silence_before) + " samples)",
                    "0", "", "none", tones[1].silence_before == 0 ? "met" : "missed"});
  }
  // This row appears only when the count is wrong. Its "2" is written out and has to follow the
  // size of expected.
  if (tones.size() != expected.size()) {
    rows.push_back({"Tones in the recording", std::to_string(tones.size()), "2", "", "", "missed"});
  }
}

}  // namespace bench::program
