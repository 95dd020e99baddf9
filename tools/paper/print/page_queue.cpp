#include "paper/print/page_queue.hpp"

#include <algorithm>
#include <utility>

namespace clacker::paper {

void PageQueue::add(int number, std::string title, std::string first_line, std::string pdf) {
  Entry& entry = entries_.emplace_back();
  entry.number = number;
  entry.title = std::move(title);
  entry.first_line = std::move(first_line);
  entry.pdf = std::move(pdf);
}

void PageQueue::add_undrawn(int number, std::string first_line, std::string reason) {
  Entry& entry = entries_.emplace_back();
  entry.number = number;
  entry.first_line = std::move(first_line);
  entry.stage = Stage::undrawn;
  entry.reason = std::move(reason);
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
      entry.reason = submission.reason;
    }
  }
}

void PageQueue::follow() {
  for (Entry& entry : entries_) {
    if (entry.stage != Stage::sent) continue;
    const JobProgress progress = destination_.progress(entry.job_id);
    entry.reason = progress.reason;
    entry.out_of_reach = progress.state == JobState::unknown;
    switch (progress.state) {
      case JobState::completed:
        entry.stage = Stage::printed;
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

bool PageQueue::jobs_on_their_way() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) {
    return entry.stage == Stage::sent && !entry.out_of_reach;
  });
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
    const Unprinted where = entry.stage != Stage::sent ? Unprinted::not_sent
                            : entry.out_of_reach       ? Unprinted::unknown
                                                       : Unprinted::waiting;
    pages.push_back({entry.number, entry.first_line, entry.reason, where,
                     where == Unprinted::not_sent ? 0 : entry.job_id});
  }
  std::sort(pages.begin(), pages.end(),
            [](const UnprintedPage& a, const UnprintedPage& b) { return a.number < b.number; });
  return pages;
}

}  // namespace clacker::paper
