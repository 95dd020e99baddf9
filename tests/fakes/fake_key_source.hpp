// A keyboard whose events a test types in advance, with pauses where the typist waits.
//
// key_waiting() is false at a pause and at the end; take_key() goes on past a pause as a person
// would after waiting. Taking a key when none is left is a test fault: it throws KeysRanOut
// instead of waiting for ever, unless the test has hung the terminal up.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>

#include "ports/key_port.hpp"

namespace clacker::fakes {

struct KeysRanOut : std::logic_error {
  KeysRanOut() : std::logic_error("a key was awaited but none is left") {}
};

class FakeKeySource : public console::KeySource {
 public:
  // Keys typed together: they all wait at once.
  void type(std::initializer_list<console::KeyEvent> events) {
    for (const console::KeyEvent& event : events) {
      entries_.push_back({{console::InputOutcome::key, event}, false});
    }
  }
  // Input that stands for no key, waiting in line with the keys.
  void refuse() { entries_.push_back({{console::InputOutcome::refused, {}}, false}); }
  // The typist stops here until the program waits for a key.
  void pause() { entries_.push_back({{}, true}); }
  // A wait at this point ends with a redraw request (a resize while the program waits).
  void want_redraw() { entries_.push_back({{console::InputOutcome::redraw_wanted, {}}, true}); }
  // Once the keys typed so far are taken, no key can come any more.
  void hang_up() { hung_up_ = true; }

  bool key_waiting() override { return !entries_.empty() && !entries_.front().pause; }
  console::TakenKey take_key() override {
    for (;;) {
      if (entries_.empty()) {
        if (hung_up_) return {console::InputOutcome::no_more_input, {}};
        throw KeysRanOut();
      }
      const Entry entry = entries_.front();
      entries_.pop_front();
      if (entry.pause) {
        ++waits;
        if (on_wait) on_wait();
        if (entry.taken.outcome == console::InputOutcome::redraw_wanted) return entry.taken;
        continue;
      }
      if (entry.taken.outcome == console::InputOutcome::key) ++taken;
      return entry.taken;
    }
  }
  // Discards the keys that wait now; what the typist types after the next pause still comes.
  void flush_keys() override {
    while (!entries_.empty() && !entries_.front().pause) entries_.pop_front();
    ++flushes;
  }

  bool empty() const { return entries_.empty(); }

  int taken = 0;
  int waits = 0;  // pauses the program waited through
  int flushes = 0;
  // Runs while the program waits at a pause, to look at what it shows meanwhile.
  std::function<void()> on_wait;

 private:
  struct Entry {
    console::TakenKey taken;
    bool pause = false;
  };
  std::deque<Entry> entries_;
  bool hung_up_ = false;
};

}  // namespace clacker::fakes
