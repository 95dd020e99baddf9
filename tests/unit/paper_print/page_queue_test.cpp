// The queue of page jobs: a refused page is sent again at the next chance, a page that a busy
// printer put off is tried again on a backing-off schedule of its own (the test moves the time),
// a job that ended aborted or canceled puts its page back, and a job that may still print is
// never sent twice.
#include "paper/print/page_queue.hpp"

#include <gtest/gtest.h>

#include "fake_destination.hpp"

namespace clacker::paper {
namespace {

using std::chrono::milliseconds;
// The clock's epoch serves as a base for offsets. The tests pass every time in by hand, so none of
// them sleeps.
const QueueClock::time_point start{};

TEST(PageQueue, ARefusedPageIsSentAgainAtTheNextChanceAndPrintsOnce) {
  FakeDestination destination;
  destination.refuse_next({"Destination is not accepting jobs."});
  PageQueue queue(destination);
  queue.add(1, "title 1", "first", "pdf 1");
  queue.send_waiting(start);
  // jobs() holds what the destination accepted, while tries() also counts the sendings it turned
  // down. The size is asserted before unprinted()[0] is read, since an empty list would make that
  // index invalid.
  ASSERT_EQ(destination.jobs().size(), 0U);
  ASSERT_EQ(queue.unprinted().size(), 1U);
  EXPECT_EQ(queue.unprinted()[0].reason, "Destination is not accepting jobs.");
  EXPECT_EQ(queue.unprinted()[0].where, Unprinted::not_sent);

  queue.add(2, "title 2", "second", "pdf 2");
  queue.send_waiting(start);
  // A page that was sent counts as printed only after follow() has learned how its job ended. The
  // fake reports a job as completed unless set_progress says otherwise.
  queue.follow();
  queue.send_waiting(start);  // nothing left to send: no page goes twice
  ASSERT_EQ(destination.jobs().size(), 2U);
  EXPECT_EQ(destination.jobs()[0].title, "title 1") << "the older page first";
  EXPECT_EQ(destination.jobs()[0].pdf, "pdf 1");
  EXPECT_EQ(destination.jobs()[1].pdf, "pdf 2");
  EXPECT_EQ(queue.printed(), 2);
  EXPECT_TRUE(queue.unprinted().empty());
  EXPECT_FALSE(queue.following());
}

TEST(PageQueue, AJobThatFailedPutsItsPageBackWithTheServersReason) {
  // Both endings arrive as JobState::failed and differ only in the message, which must come
  // through unchanged.
  for (const char* how : {"aborted", "canceled"}) {
    SCOPED_TRACE(how);
    FakeDestination destination;
    // Progress is set by job id before the job exists. The first accepted job gets id 1, so only
    // the first sending fails; the second job keeps the fake's default and completes.
    destination.set_progress(1, {JobState::failed, std::string("job-state-message ") + how});
    PageQueue queue(destination);
    queue.add(1, "t", "first line", "pdf");
    queue.send_waiting(start);
    EXPECT_TRUE(queue.following());
    queue.follow();
    EXPECT_FALSE(queue.following());
    ASSERT_EQ(queue.unprinted().size(), 1U);
    EXPECT_EQ(queue.unprinted()[0].reason, std::string("job-state-message ") + how);
    EXPECT_EQ(queue.unprinted()[0].first_line, "first line");

    queue.send_waiting(start);
    queue.follow();
    // The failed job stays in the fake's list, so two jobs stand for one page, and printed()
    // counts that page once.
    ASSERT_EQ(destination.jobs().size(), 2U) << "sent again as a new job";
    EXPECT_EQ(queue.printed(), 1);
    EXPECT_TRUE(queue.unprinted().empty());
  }
}

TEST(PageQueue, AJobThatMayStillPrintIsFollowedNotSentAgain) {
  for (const JobState state : {JobState::waiting, JobState::unknown}) {
    FakeDestination destination;
    destination.set_progress(1, {state, "printer-state-reasons offline-report"});
    PageQueue queue(destination);
    queue.add(1, "t", "first", "pdf");
    queue.send_waiting(start);
    queue.follow();
    queue.send_waiting(start);
    // The second send_waiting must leave the page alone. A new try here could put the same page on
    // paper twice.
    EXPECT_EQ(destination.tries(), 1);
    EXPECT_TRUE(queue.following());
    // Both states keep following() true, but only a waiting job counts as on its way. A caller
    // that waits for jobs_on_their_way() to turn false is therefore not held up by an unknown
    // state.
    EXPECT_EQ(queue.jobs_on_their_way(), state == JobState::waiting)
        << "a server out of reach is no reason to wait at the end";
    const std::vector<UnprintedPage> unprinted = queue.unprinted();
    ASSERT_EQ(unprinted.size(), 1U);
    EXPECT_EQ(unprinted[0].where,
              state == JobState::waiting ? Unprinted::waiting : Unprinted::unknown);
    EXPECT_EQ(unprinted[0].job_id, 1);
    EXPECT_EQ(unprinted[0].reason, "printer-state-reasons offline-report");

    destination.set_progress(1, {JobState::completed, {}});
    queue.follow();
    EXPECT_EQ(queue.printed(), 1);
    EXPECT_FALSE(queue.following());
  }
}

TEST(PageQueue, WhatDidNotPrintIsListedByPageNumber) {
  FakeDestination destination;
  destination.refuse_next({"", "server gone", "server gone"});
  destination.set_progress(1, {JobState::failed, "aborted by the printer"});
  PageQueue queue(destination);
  queue.add(1, "t1", "one", "p1");
  queue.add(2, "t2", "two", "p2");
  queue.send_waiting(start);
  queue.follow();
  const std::vector<UnprintedPage> unprinted = queue.unprinted();
  // Page 2 is refused during sending, and page 1 fails only later, in follow(). The list still
  // starts with page 1, so it is ordered by number and not by when the trouble came.
  ASSERT_EQ(unprinted.size(), 2U);
  EXPECT_EQ(unprinted[0].number, 1);
  EXPECT_EQ(unprinted[0].reason, "aborted by the printer");
  EXPECT_EQ(unprinted[1].number, 2);
  EXPECT_EQ(unprinted[1].reason, "server gone");
  queue.send_waiting(start);
  // Two tries came from the first sending and two come from this one. Page 1 is refused this time,
  // yet page 2 is still tried: unlike a put-off page, a refused one does not hold back those
  // behind it.
  EXPECT_EQ(destination.tries(), 4) << "pages 1 and 2 again";
}

TEST(PageQueue, APageABusyPrinterPutsOffIsTriedAgainFurtherApartUntilTaken) {
  FakeDestination destination;
  destination.busy_for(4);
  // The first delay is 500 ms and the longest is 2000 ms.
  PageQueue queue(destination, {milliseconds(500), milliseconds(2000)});
  queue.add(1, "t", "first", "pdf");
  queue.send_waiting(start);
  ASSERT_EQ(queue.next_try(), start + milliseconds(500));
  // Each try as it falls due and not before: 500, then 1000, then 2000 and no longer.
  struct Step {
    int at_ms;
    int tries;
    int next_at_ms;  // 0: nothing more to try
  };
  // Each delay runs from the time of the try that met a busy printer: 0 + 500 = 500, 500 + 1000 =
  // 1500, 1500 + 2000 = 3500. Doubling again would give 4000, but the limit keeps it at 2000,
  // hence 5500. At 499 and 1499 nothing is due, so the count of tries stays.
  for (const Step& step : {Step{499, 1, 500}, Step{500, 2, 1500}, Step{1499, 2, 1500},
                           Step{1500, 3, 3500}, Step{3500, 4, 5500}, Step{5500, 5, 0}}) {
    SCOPED_TRACE(step.at_ms);
    queue.send_due(start + milliseconds(step.at_ms));
    EXPECT_EQ(destination.tries(), step.tries);
    if (step.next_at_ms == 0) {
      EXPECT_FALSE(queue.next_try().has_value());
    } else {
      EXPECT_EQ(queue.next_try(), start + milliseconds(step.next_at_ms));
    }
  }
  // Five tries were made, and the first is not a retry.
  EXPECT_EQ(queue.retries(), 4);
  queue.follow();
  EXPECT_EQ(queue.printed(), 1);
  EXPECT_TRUE(queue.unprinted().empty());
}

TEST(PageQueue, PagesBehindAPutOffPageWaitForItWhileEarlierJobsPrint) {
  FakeDestination destination;
  destination.set_progress(1, {JobState::waiting, "job-state-message \"printing\""});
  PageQueue queue(destination, {milliseconds(500), milliseconds(8000)});
  queue.add(1, "t1", "one", "p1");
  queue.send_waiting(start);
  // Set only after page 1 was taken, so that the single busy answer falls to page 2.
  destination.busy_for(1);
  queue.add(2, "t2", "two", "p2");
  queue.send_waiting(start);
  queue.add(3, "t3", "three", "p3");
  queue.send_waiting(start + milliseconds(100));  // a chance, but page 2 is not due
  EXPECT_EQ(destination.tries(), 2) << "page 3 waits behind page 2";
  const std::vector<UnprintedPage> unprinted = queue.unprinted();
  ASSERT_EQ(unprinted.size(), 3U);
  EXPECT_EQ(unprinted[1].where, Unprinted::put_off);
  EXPECT_EQ(unprinted[1].reason, "server-error-busy: Currently printing another job.");
  EXPECT_EQ(unprinted[2].where, Unprinted::not_sent);
  EXPECT_EQ(unprinted[2].reason, "it waited behind page 2, which the printer put off");

  queue.follow();  // page 1 is still printing
  // One call sends page 2, now due, and then page 3, which was waiting only for page 2.
  queue.send_due(start + milliseconds(500));
  const std::vector<FakeDestination::Job> jobs = destination.jobs();
  ASSERT_EQ(jobs.size(), 3U);
  EXPECT_EQ(jobs[1].title, "t2");
  EXPECT_EQ(jobs[2].title, "t3");
  // Only page 2 was tried again; page 3's first sending does not count.
  EXPECT_EQ(queue.retries(), 1);
  // Taken means accepted by the destination, not printed: page 1's job is still waiting.
  EXPECT_TRUE(queue.taken(1));
  EXPECT_TRUE(queue.taken(3));
}

TEST(PageQueue, ARefusedPageWaitsForTheNextChanceNotForTheClock) {
  FakeDestination destination;
  destination.refuse_next({"Destination is not accepting jobs."});
  PageQueue queue(destination);
  queue.add(1, "t", "first", "pdf");
  queue.send_waiting(start);
  EXPECT_FALSE(queue.next_try().has_value());
  // send_due acts only on pages with a scheduled try. A refused page has none, so even a minute
  // later it stays until send_waiting is called.
  queue.send_due(start + std::chrono::minutes(1));
  EXPECT_EQ(destination.tries(), 1);
  EXPECT_FALSE(queue.taken(1));
  EXPECT_EQ(queue.retries(), 0) << "a refusal is not a busy printer";
  queue.send_waiting(start + std::chrono::minutes(1));
  EXPECT_TRUE(queue.taken(1));
}

}  // namespace
}  // namespace clacker::paper
