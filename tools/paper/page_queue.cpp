/*
 * Keeps pages in memory and carries them through stages: send_waiting submits those in to_send,
 * and follow asks the destination about those in sent. A completed job makes its page printed,
 * while a failed one puts it back in to_send for the next send_waiting. Pages added as undrawn
 * never change stage and are only listed by unprinted.
 */
#include "paper/page_queue.hpp"

#include <algorithm>
#include <utility>

namespace clacker::paper {

void PageQueue::add(int number, std::string title, std::string first_line, std::string pdf) {
  entries_.push_back(
      {number, std::move(title), std::move(first_line), std::move(pdf), Stage::to_send, 0, {}});
}

void PageQueue::add_undrawn(int number, std::string first_line, std::string reason) {
  entries_.push_back({number, {}, std::move(first_line), {}, Stage::undrawn, 0, std::move(reason)});
}

void PageQueue::send_waiting() {
  for (Entry& entry : entries_) {
    if (entry.stage != Stage::to_send) continue;
    const Submission submission = destination_.submit(entry.title, entry.pdf);
    if (submission.accepted) {
      entry.stage = Stage::sent;
      entry.job_id = submission.job_id;
      entry.reason.clear();
    } else {
      // The stage stays to_send, so the next call submits this page again; until then unprinted
      // shows why it was refused.
      entry.reason = submission.reason;
    }
  }
}

void PageQueue::follow() {
  for (Entry& entry : entries_) {
    if (entry.stage != Stage::sent) continue;
    const JobProgress progress = destination_.progress(entry.job_id);
    // Copied before the switch, so a job still waiting, or one that failed, shows its latest
    // reason.
    entry.reason = progress.reason;
    switch (progress.state) {
      case JobState::completed:
        entry.stage = Stage::printed;
        // The bytes are let go only now, since a failed job is submitted again from them.
        entry.pdf = {};
        entry.reason.clear();
        break;
      case JobState::failed:
        entry.stage = Stage::to_send;
        entry.job_id = 0;
        break;
      case JobState::waiting:
      case JobState::unknown:
        break;
    }
  }
}

bool PageQueue::following() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& entry) { return entry.stage == Stage::sent; });
}

int PageQueue::printed() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) {
    return entry.stage == Stage::printed;
  }));
}

std::vector<UnprintedPage> PageQueue::unprinted() const {
  std::vector<UnprintedPage> pages;
  for (const Entry& entry : entries_) {
    if (entry.stage == Stage::printed) continue;
    const bool waiting = entry.stage == Stage::sent;
    // The job id is given only while a job is being followed; other pages carry 0.
    pages.push_back(
        {entry.number, entry.first_line, entry.reason, waiting ? entry.job_id : 0, waiting});
  }
  std::sort(pages.begin(), pages.end(),
            [](const UnprintedPage& a, const UnprintedPage& b) { return a.number < b.number; });
  return pages;
}

}  // namespace clacker::paper
