// The pages on their way to a print destination: each page is one job; a page that the printing
// system refuses, or whose job ends aborted or canceled, waits to be sent again at the next
// chance its owner gives (the next page completing, the end). A job that was accepted is never
// sent twice while it may still print, so a page comes out once. Pure logic over the
// destination's two operations; what did not print stays named until the end.
#pragma once

#include <string>
#include <vector>

#include "paper/print/print_destination.hpp"

namespace clacker::paper {

// Where a page that has not printed stands.
enum class Unprinted {
  not_sent,  // refused, or its job failed: the printing system does not have it
  waiting,   // its job is held, pending or printing
  unknown,   // its job was taken, but the printing system cannot be asked about it now
};

// A page that has not printed, as the end tells it.
struct UnprintedPage {
  int number = 0;
  std::string first_line;
  std::string reason;
  Unprinted where = Unprinted::not_sent;
  int job_id = 0;  // the job that may still print it, unless not_sent
};

class PageQueue {
 public:
  explicit PageQueue(PrintDestination& destination) : destination_(destination) {}

  // A page drawn and ready to send, with the title of its job.
  void add(int number, std::string title, std::string first_line, std::string pdf);
  // A page that could not even be drawn: it is told at the end, never sent.
  void add_undrawn(int number, std::string first_line, std::string reason);

  // Sends every page that waits to be sent, oldest first.
  void send_waiting();
  // Asks after every job that may still print; a job that failed puts its page back in line.
  void follow();

  // Some job may still print: following it has a point.
  bool following() const;
  // Some job was still on its way when last asked after (not merely out of reach).
  bool jobs_on_their_way() const;
  int printed() const;
  // Every page that has not printed (yet), by number.
  std::vector<UnprintedPage> unprinted() const;

 private:
  enum class Stage { to_send, sent, printed, undrawn };
  struct Entry {
    int number = 0;
    std::string title;
    std::string first_line;
    std::string pdf;  // kept until printed, for sending again
    Stage stage = Stage::to_send;
    int job_id = 0;
    bool out_of_reach = false;  // the last question about its job went unanswered
    std::string reason;         // why it has not printed so far
  };

  PrintDestination& destination_;
  std::vector<Entry> entries_;  // by number
};

}  // namespace clacker::paper
