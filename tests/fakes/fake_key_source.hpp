// A keyboard whose events a test types in advance, with pauses where the typist waits.
//
// key_waiting() is false at a pause and at the end; take_key() goes on past a pause as a person
// would after waiting. Taking a key when none is left is a test fault: it throws KeysRanOut
// instead of waiting for ever.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>

#include "console/key_port.hpp"

namespace clacker::fakes {

struct KeysRanOut : std::logic_error {
  KeysRanOut() : std::logic_error("a key was awaited but none is left") {}
};

class FakeKeySource : public console::KeySource {
 public:
  // Keys typed together: they all wait at once.
  void type(std::initializer_list<console::KeyEvent> events) {
    for (const console::KeyEvent& event : events) entries_.push_back({event, false});
  }
  // The typist stops here until the program waits for a key.
  void pause() { entries_.push_back({{}, true}); }

  bool key_waiting() override { return !entries_.empty() && !entries_.front().pause; }
  console::KeyEvent take_key() override {
    pass_pauses();
    if (entries_.empty()) throw KeysRanOut();
    const console::KeyEvent event = entries_.front().event;
    entries_.pop_front();
    ++taken;
    return event;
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
  void pass_pauses() {
    while (!entries_.empty() && entries_.front().pause) {
      entries_.pop_front();
      ++waits;
      if (on_wait) on_wait();
    }
  }

  struct Entry {
    console::KeyEvent event;
    bool pause = false;
  };
  std::deque<Entry> entries_;
};

}  // namespace clacker::fakes
