// A print destination in memory: it keeps every document it takes, refuses or fails jobs as a
// test tells it, and lets a test wait until a number of jobs has arrived. Safe to use from the
// printing thread and the test at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "paper/print/print_destination.hpp"

namespace clacker::paper {

class FakeDestination final : public PrintDestination {
 public:
  struct Job {
    std::string title;
    std::string pdf;
  };

  // The next submissions' answers, in turn: "" accepts, any other text refuses with it.
  void refuse_next(std::vector<std::string> answers) {
    const std::lock_guard lock(mutex_);
    for (std::string& answer : answers) answers_.push_back(std::move(answer));
  }
  // The next submissions are put off as a busy printer puts them off, before any other answer.
  void busy_for(int submissions) {
    const std::lock_guard lock(mutex_);
    busy_ += submissions;
  }
  // What progress says of a job from now on; jobs are completed unless told.
  void set_progress(int job_id, JobProgress progress) {
    const std::lock_guard lock(mutex_);
    progress_[job_id] = std::move(progress);
  }

  Submission submit(const std::string& title, const std::string& pdf) override {
    const std::lock_guard lock(mutex_);
    ++tries_;
    arrived_.notify_all();
    if (busy_ > 0) {
      --busy_;
      return {false, 0, "server-error-busy: Currently printing another job.", true};
    }
    if (!answers_.empty()) {
      const std::string answer = answers_.front();
      answers_.pop_front();
      if (!answer.empty()) return {false, 0, answer};
    }
    jobs_.push_back({title, pdf});
    return {true, static_cast<int>(jobs_.size()), {}};
  }

  JobProgress progress(int job_id) override {
    const std::lock_guard lock(mutex_);
    const auto found = progress_.find(job_id);
    return found == progress_.end() ? JobProgress{JobState::completed, {}} : found->second;
  }

  // True once count jobs have been taken (a generous bound: only a fault makes it wait long).
  bool wait_for_jobs(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return jobs_.size() >= count; });
  }
  // True once count submissions have been tried, taken or not.
  bool wait_for_tries(int count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return tries_ >= count; });
  }
  std::vector<Job> jobs() {
    const std::lock_guard lock(mutex_);
    return jobs_;
  }
  int tries() {
    const std::lock_guard lock(mutex_);
    return tries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> answers_;
  std::map<int, JobProgress> progress_;
  std::vector<Job> jobs_;
  int tries_ = 0;
  int busy_ = 0;
};

}  // namespace clacker::paper
