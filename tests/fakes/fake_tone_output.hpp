// A tone generator that records what the speaker did, each event stamped with the number of
// ticks that had passed. Safe to read from the test while a real tick thread plays.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ports/tone_port.hpp"

namespace clacker::fakes {

enum class SpeakerEvent { on, divisor, off_finished, off_cut };

struct ToneEvent {
  SpeakerEvent event = SpeakerEvent::on;
  std::uint16_t divisor = 0;  // for SpeakerEvent::divisor
  std::int64_t tick = 0;      // ticks passed before the event
  bool operator==(const ToneEvent&) const = default;
};

// A stretch of sound at one pitch, as the listener hears it.
struct SoundedTone {
  std::uint16_t divisor = 0;
  std::int64_t first_tick = 0;
  std::int64_t length_ticks = 0;
  bool operator==(const SoundedTone&) const = default;
};

class FakeToneOutput : public console::ToneGenerator {
 public:
  void speaker_on() override { record(SpeakerEvent::on, 0); }
  void set_divisor(std::uint16_t divisor) override { record(SpeakerEvent::divisor, divisor); }
  void speaker_off(console::SpeakerStop how) override {
    record(
        how == console::SpeakerStop::finished ? SpeakerEvent::off_finished : SpeakerEvent::off_cut,
        0);
  }
  void tick_passed() override {
    const std::lock_guard lock(mutex_);
    ++ticks_passed_;
  }

  std::vector<ToneEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  std::int64_t ticks_passed() const {
    const std::lock_guard lock(mutex_);
    return ticks_passed_;
  }
  // What sounded: from each divisor while the speaker is on to the next divisor or the off.
  std::vector<SoundedTone> sounded() const {
    const std::lock_guard lock(mutex_);
    std::vector<SoundedTone> tones;
    bool on = false;
    const auto close_last = [&](std::int64_t tick) {
      if (!tones.empty() && tones.back().length_ticks < 0) {
        tones.back().length_ticks = tick - tones.back().first_tick;
      }
    };
    for (const ToneEvent& e : events_) {
      if (e.event == SpeakerEvent::on) {
        on = true;
      } else if (e.event == SpeakerEvent::divisor) {
        close_last(e.tick);
        if (on) tones.push_back({e.divisor, e.tick, -1});
      } else {
        close_last(e.tick);
        on = false;
      }
    }
    return tones;
  }
  bool speaker_on_now() const {
    const std::lock_guard lock(mutex_);
    bool on = false;
    for (const ToneEvent& e : events_) {
      if (e.event == SpeakerEvent::on) {
        on = true;
      } else if (e.event != SpeakerEvent::divisor) {
        on = false;
      }
    }
    return on;
  }

 private:
  void record(SpeakerEvent event, std::uint16_t divisor) {
    const std::lock_guard lock(mutex_);
    events_.push_back({event, divisor, ticks_passed_});
  }

  mutable std::mutex mutex_;
  std::vector<ToneEvent> events_;
  std::int64_t ticks_passed_ = 0;
};

}  // namespace clacker::fakes
