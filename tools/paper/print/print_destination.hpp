// Where finished pages are printed: a printing system's destination, as the page queue sees it.
// Two operations, each answered at once with what happened; a fake in the tests, the CUPS
// destination in the program. Called from one thread only.
#pragma once

#include <string>

namespace clacker::paper {

// What the printing system said to a new job.
struct Submission {
  bool accepted = false;
  int job_id = 0;        // when accepted
  std::string reason;    // when not: in the printing system's words
  bool not_now = false;  // when not: the printer is busy and asks to be tried again later
};

enum class JobState {
  waiting,    // held, pending or being printed: it may still print
  completed,  // printed
  failed,     // aborted or canceled: it will not print
  unknown,    // the printing system cannot be asked now
};

struct JobProgress {
  JobState state = JobState::unknown;
  std::string reason;  // job-state-message, else the printer's state reasons
};

class PrintDestination {
 public:
  virtual ~PrintDestination() = default;

  // Sends one document as a job of its own.
  virtual Submission submit(const std::string& title, const std::string& pdf) = 0;

  // Where a job that was accepted has got to.
  virtual JobProgress progress(int job_id) = 0;
};

}  // namespace clacker::paper
