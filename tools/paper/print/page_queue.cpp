/*
 * Keeps one entry per page and moves it from to_send through sent to printed, or back to to_send
 * when its job fails. Sending walks the entries in the order they were added, and following asks
 * after each sent job; both wait for the destination's answers. No entry is ever removed, so the
 * counts and the list of unprinted pages come straight from the entries.
 */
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

void PageQueue::send_waiting(QueueClock::time_point now) {
  send(now, true);
}

void PageQueue::send_due(QueueClock::time_point now) {
  send(now, false);
}

void PageQueue::send(QueueClock::time_point now, bool at_a_chance) {
  for (Entry& entry : entries_) {
    if (entry.stage != Stage::to_send) continue;
    if (entry.put_off && now < entry.try_at) return;  // the pages after it wait behind it
    // Between chances a page that was refused, or whose job failed, is passed over and later pages
    // may go first; a page never tried still goes.
    if (!at_a_chance && entry.tried && !entry.put_off) continue;
    if (entry.put_off) ++retries_;
    entry.tried = true;
    const Submission submission = destination_.submit(entry.title, entry.pdf);
    entry.reason = submission.reason;
    if (submission.accepted) {
      entry.stage = Stage::sent;
      entry.job_id = submission.job_id;
      entry.put_off = false;
      entry.spacing = {};
    } else if (submission.not_now) {
      entry.put_off = true;
      // With the default spacing the waits run 500, 1000, 2000, 4000 and then 8000 ms for as long
      // as the printer puts the page off. An accepted or refused try starts the count afresh.
      entry.spacing = entry.spacing.count() == 0 ? spacing_.first
                                                 : std::min(2 * entry.spacing, spacing_.longest);
      entry.try_at = now + entry.spacing;
      return;
    } else {
      // A refusal, unlike being put off, does not end the walk: the next page is tried right away.
      entry.put_off = false;
      entry.spacing = {};
    }
  }
}

void PageQueue::follow() {
  for (Entry& entry : entries_) {
    if (entry.stage != Stage::sent) continue;
    const JobProgress progress = destination_.progress(entry.job_id);
    entry.reason = progress.reason;
    // Set anew at each question, so a job counts as on its way again once the printing system
    // answers.
    entry.out_of_reach = progress.state == JobState::unknown;
    switch (progress.state) {
      case JobState::completed:
        entry.stage = Stage::printed;
        entry.pdf = {};
        entry.reason.clear();
        break;
      case JobState::failed:
        // The page stays marked as tried, so it waits for send_waiting() and is not resent by
        // send_due().
        entry.stage = Stage::to_send;
        entry.job_id = 0;
        entry.put_off = false;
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

std::optional<QueueClock::time_point> PageQueue::next_try() const {
  for (const Entry& entry : entries_) {
    // The first one is enough, since send() stops there and reaches no later page before its time.
    if (entry.stage == Stage::to_send && entry.put_off) return entry.try_at;
  }
  return std::nullopt;
}

bool PageQueue::taken(int number) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.number == number && (entry.stage == Stage::sent || entry.stage == Stage::printed);
  });
}

int PageQueue::printed() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) {
    return entry.stage == Stage::printed;
  }));
}

std::vector<UnprintedPage> PageQueue::unprinted() const {
  std::vector<UnprintedPage> pages;
  int put_off_before = 0;  // the page that those never tried after it waited behind
  for (const Entry& entry : entries_) {
    if (entry.stage == Stage::printed) continue;
    const Unprinted where = entry.stage != Stage::sent
                                ? (entry.put_off ? Unprinted::put_off : Unprinted::not_sent)
                            : entry.out_of_reach ? Unprinted::unknown
                                                 : Unprinted::waiting;
    std::string reason = entry.reason;
    // If page 4 was put off and 5 and 6 were never tried, both name page 4; they have no reason of
    // their own.
    if (entry.stage == Stage::to_send && !entry.tried && put_off_before != 0) {
      reason =
          "it waited behind page " + std::to_string(put_off_before) + ", which the printer put off";
    }
    if (where == Unprinted::put_off && put_off_before == 0) put_off_before = entry.number;
    pages.push_back({entry.number, entry.first_line, std::move(reason), where,
                     entry.stage == Stage::sent ? entry.job_id : 0});
  }
  std::sort(pages.begin(), pages.end(),
            [](const UnprintedPage& a, const UnprintedPage& b) { return a.number < b.number; });
  return pages;
}

}  // namespace clacker::paper
