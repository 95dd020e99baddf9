// The pages on their way to a print destination: each page is one job; a page that the printing
// system refuses, or whose job ends aborted or canceled, waits to be sent again at the next
// chance its owner gives (the next page completing, the end). A page that a busy printer puts
// off ("not now") is tried again on its own, spaced further apart each time, and the pages after
// it wait behind it, so that the sheets come out in order. A job that was accepted is never sent
// twice while it may still print, so a page comes out once. Pure logic over the destination's
// two operations and the times its owner passes in; what did not print stays named until the end.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "paper/print/print_destination.hpp"

namespace clacker::paper {

using QueueClock = std::chrono::steady_clock;

// Where a page that has not printed stands.
enum class Unprinted {
  not_sent,  // refused, or its job failed: the printing system does not have it
  put_off,   // the printer was still busy when last tried
  waiting,   // its job is held, pending or printing
  unknown,   // its job was taken, but the printing system cannot be asked about it now
};

// A page that has not printed, as the end tells it.
struct UnprintedPage {
  int number = 0;
  std::string first_line;
  std::string reason;
  Unprinted where = Unprinted::not_sent;
  int job_id = 0;  // the job that may still print it, when waiting or unknown
};

// How a page that the printer put off is tried again: after first, then each time twice as
// long, never longer than longest.
struct RetrySpacing {
  std::chrono::milliseconds first{500};
  std::chrono::milliseconds longest{8000};
};

class PageQueue {
 public:
  explicit PageQueue(PrintDestination& destination, RetrySpacing spacing = {})
      : destination_(destination), spacing_(spacing) {}

  // A page drawn and ready to send, with the title of its job.
  void add(int number, std::string title, std::string first_line, std::string pdf);

  // A chance to send: every page that waits to be sent, oldest first, up to one that the
  // printer put off and that is not yet due.
  void send_waiting(QueueClock::time_point now);
  // Between chances: the pages put off whose time has come, and the pages behind them.
  void send_due(QueueClock::time_point now);
  // Asks after every job that may still print; a job that failed puts its page back in line.
  void follow();

  // Some job may still print: following it has a point.
  bool following() const;
  // Some job was still on its way when last asked after (not merely out of reach).
  bool jobs_on_their_way() const;
  // When the first page that the printer put off is to be tried again, if there is one.
  std::optional<QueueClock::time_point> next_try() const;
  int printed() const;
  // How many times a page that the printer had put off was tried again.
  int retries() const { return retries_; }
  // The printing system has the page's job, printed or on its way: its sheet is out.
  bool taken(int number) const;
  // Every page that has not printed (yet), by number.
  std::vector<UnprintedPage> unprinted() const;

 private:
  enum class Stage { to_send, sent, printed };
  struct Entry {
    int number = 0;
    std::string title;
    std::string first_line;
    std::string pdf;  // kept until printed, for sending again
    Stage stage = Stage::to_send;
    int job_id = 0;
    bool tried = false;         // sent at least once
    bool out_of_reach = false;  // the last question about its job went unanswered
    bool put_off = false;       // the printer said "not now": try again at try_at
    QueueClock::time_point try_at{};
    std::chrono::milliseconds spacing{0};  // between the last two tries, while put off
    std::string reason;                    // why it has not printed so far
  };

  void send(QueueClock::time_point now, bool at_a_chance);

  PrintDestination& destination_;
  RetrySpacing spacing_;
  std::vector<Entry> entries_;  // by number
  int retries_ = 0;
};

}  // namespace clacker::paper
