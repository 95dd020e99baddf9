#include "platform/alsa_output.hpp"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>

namespace clacker::platform {
namespace {

constexpr unsigned kBufferLatencyUs = 100'000;

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_alsa_messages() {
  snd_lib_error_set_handler(&ignore_alsa_message);
}

std::unique_ptr<AlsaOutput> AlsaOutput::open(const char* device_name, std::uint32_t rate_hz) {
  silence_alsa_messages();
  snd_pcm_t* pcm = nullptr;
  // Without waiting: a busy device is refused at once instead of holding up the start.
  if (snd_pcm_open(&pcm, device_name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return nullptr;
  }
  const bool set_up = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                         rate_hz, 1, kBufferLatencyUs) >= 0;
  snd_pcm_sw_params_t* software = nullptr;
  bool started_early = false;
  if (set_up && snd_pcm_sw_params_malloc(&software) >= 0) {
    // Playing starts as soon as the lead is written, not when the buffer is full.
    started_early =
        snd_pcm_sw_params_current(pcm, software) >= 0 &&
        snd_pcm_sw_params_set_start_threshold(
            pcm, software, static_cast<snd_pcm_uframes_t>(rate_hz) * kLeadMs / 1000) >= 0 &&
        snd_pcm_sw_params(pcm, software) >= 0;
    snd_pcm_sw_params_free(software);
  }
  if (!started_early) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::unique_ptr<AlsaOutput>(new AlsaOutput(pcm, rate_hz));
}

AlsaOutput::AlsaOutput(snd_pcm_t* pcm, std::uint32_t rate_hz) : pcm_(pcm), wave_(rate_hz) {}

AlsaOutput::~AlsaOutput() {
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

void AlsaOutput::speaker_on() {
  gate_on_ = true;
  if (failed_) return;
  // Whatever is left of an earlier run goes; the stream starts afresh.
  snd_pcm_drop(pcm_);
  if (snd_pcm_prepare(pcm_) < 0) {
    failed_ = true;
    return;
  }
  write_lead();
}

void AlsaOutput::set_divisor(std::uint16_t divisor) {
  wave_.set_divisor(divisor);
  sounding_ = gate_on_;
}

void AlsaOutput::speaker_off(console::SpeakerStop how) {
  gate_on_ = false;
  sounding_ = false;
  if (failed_) return;
  if (how == console::SpeakerStop::cut_off) {
    snd_pcm_drop(pcm_);
  } else {
    // What is written is the tone up to its end; a lead of silence after it lets it play out
    // before the stream runs dry.
    write_lead();
  }
}

void AlsaOutput::tick_passed() {
  if (!sounding_ || failed_) return;
  samples_.clear();
  wave_.add_tick(samples_);
  write_samples();
}

void AlsaOutput::write_lead() {
  samples_.clear();
  SquareWave::add_silence(samples_, wave_.rate_hz(), kLeadMs);
  write_samples();
}

void AlsaOutput::write_samples() {
  const std::int16_t* next = samples_.data();
  auto left = static_cast<snd_pcm_uframes_t>(samples_.size());
  while (left > 0 && !failed_) {
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, next, left);
    if (written >= 0) {
      next += written;
      left -= static_cast<snd_pcm_uframes_t>(written);
    } else if (written == -EAGAIN) {
      return;  // the buffer is full: these samples are lost, the timing is not
    } else if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
      failed_ = true;
    } else if (written == -EPIPE) {
      // Ran dry and was set up again: give it a new lead before the rest.
      std::vector<std::int16_t> rest(next, next + left);
      write_lead();
      samples_ = std::move(rest);
      next = samples_.data();
    }
  }
}

}  // namespace clacker::platform
