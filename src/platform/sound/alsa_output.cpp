#include "platform/sound/alsa_output.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>

namespace clacker::platform {
namespace {

constexpr unsigned kBufferLatencyUs = 100'000;

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// The library, loaded the first time a sound card is tried: linked in, it cost every start a
// fifth of a millisecond, on every route. The functions keep the names of the library's own.
struct Alsa {
  decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
  decltype(&::snd_pcm_open) snd_pcm_open = nullptr;
  decltype(&::snd_pcm_set_params) snd_pcm_set_params = nullptr;
  decltype(&::snd_pcm_sw_params_malloc) snd_pcm_sw_params_malloc = nullptr;
  decltype(&::snd_pcm_sw_params_current) snd_pcm_sw_params_current = nullptr;
  decltype(&::snd_pcm_sw_params_set_start_threshold) snd_pcm_sw_params_set_start_threshold =
      nullptr;
  decltype(&::snd_pcm_sw_params) snd_pcm_sw_params = nullptr;
  decltype(&::snd_pcm_sw_params_free) snd_pcm_sw_params_free = nullptr;
  decltype(&::snd_pcm_close) snd_pcm_close = nullptr;
  decltype(&::snd_pcm_drop) snd_pcm_drop = nullptr;
  decltype(&::snd_pcm_prepare) snd_pcm_prepare = nullptr;
  decltype(&::snd_pcm_writei) snd_pcm_writei = nullptr;
  decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
};

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Null where the library is not installed: there is then no sound card to play on.
const Alsa* alsa() {
  static const Alsa* const loaded = []() -> const Alsa* {
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Alsa functions;
    Alsa& f = functions;
    const bool all = look_up(library, "snd_lib_error_set_handler", f.snd_lib_error_set_handler) &&
                     look_up(library, "snd_pcm_open", f.snd_pcm_open) &&
                     look_up(library, "snd_pcm_set_params", f.snd_pcm_set_params) &&
                     look_up(library, "snd_pcm_sw_params_malloc", f.snd_pcm_sw_params_malloc) &&
                     look_up(library, "snd_pcm_sw_params_current", f.snd_pcm_sw_params_current) &&
                     look_up(library, "snd_pcm_sw_params_set_start_threshold",
                             f.snd_pcm_sw_params_set_start_threshold) &&
                     look_up(library, "snd_pcm_sw_params", f.snd_pcm_sw_params) &&
                     look_up(library, "snd_pcm_sw_params_free", f.snd_pcm_sw_params_free) &&
                     look_up(library, "snd_pcm_close", f.snd_pcm_close) &&
                     look_up(library, "snd_pcm_drop", f.snd_pcm_drop) &&
                     look_up(library, "snd_pcm_prepare", f.snd_pcm_prepare) &&
                     look_up(library, "snd_pcm_writei", f.snd_pcm_writei) &&
                     look_up(library, "snd_pcm_recover", f.snd_pcm_recover);
    return all ? &functions : nullptr;
  }();
  return loaded;
}

}  // namespace

std::unique_ptr<AlsaOutput> AlsaOutput::open(const char* device_name, std::uint32_t rate_hz) {
  const Alsa* library = alsa();
  if (library == nullptr) return nullptr;
  const Alsa& a = *library;
  a.snd_lib_error_set_handler(&ignore_alsa_message);
  snd_pcm_t* pcm = nullptr;
  // Without waiting: a busy device is refused at once instead of holding up the start.
  if (a.snd_pcm_open(&pcm, device_name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return nullptr;
  }
  const bool set_up = a.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                           1, rate_hz, 1, kBufferLatencyUs) >= 0;
  snd_pcm_sw_params_t* software = nullptr;
  bool started_early = false;
  if (set_up && a.snd_pcm_sw_params_malloc(&software) >= 0) {
    // Playing starts as soon as the lead is written, not when the buffer is full.
    started_early =
        a.snd_pcm_sw_params_current(pcm, software) >= 0 &&
        a.snd_pcm_sw_params_set_start_threshold(
            pcm, software, static_cast<snd_pcm_uframes_t>(rate_hz) * kLeadMs / 1000) >= 0 &&
        a.snd_pcm_sw_params(pcm, software) >= 0;
    a.snd_pcm_sw_params_free(software);
  }
  if (!started_early) {
    a.snd_pcm_close(pcm);
    return nullptr;
  }
  return std::unique_ptr<AlsaOutput>(new AlsaOutput(pcm, rate_hz));
}

AlsaOutput::AlsaOutput(snd_pcm_t* pcm, std::uint32_t rate_hz) : pcm_(pcm), wave_(rate_hz) {}

AlsaOutput::~AlsaOutput() {
  alsa()->snd_pcm_drop(pcm_);
  alsa()->snd_pcm_close(pcm_);
}

void AlsaOutput::speaker_on() {
  gate_on_ = true;
  if (failed_) return;
  // Whatever is left of an earlier run goes; the stream starts afresh.
  alsa()->snd_pcm_drop(pcm_);
  if (alsa()->snd_pcm_prepare(pcm_) < 0) {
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
    alsa()->snd_pcm_drop(pcm_);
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
    const snd_pcm_sframes_t written = alsa()->snd_pcm_writei(pcm_, next, left);
    if (written >= 0) {
      next += written;
      left -= static_cast<snd_pcm_uframes_t>(written);
    } else if (written == -EAGAIN) {
      return;  // the buffer is full: these samples are lost, the timing is not
    } else if (alsa()->snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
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
