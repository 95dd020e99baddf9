// The queue of page jobs: a refused page is sent again at the next chance, a job that ended
// aborted or canceled puts its page back, and a job that may still print is never sent twice.
#include "paper/print/page_queue.hpp"

#include <gtest/gtest.h>

#include "fake_destination.hpp"

namespace clacker::paper {
namespace {

TEST(PageQueue, ARefusedPageIsSentAgainAtTheNextChanceAndPrintsOnce) {
  FakeDestination destination;
  destination.refuse_next({"Destination is not accepting jobs."});
  PageQueue queue(destination);
  queue.add(1, "title 1", "first", "pdf 1");
  queue.send_waiting();
  ASSERT_EQ(destination.jobs().size(), 0U);
  ASSERT_EQ(queue.unprinted().size(), 1U);
  EXPECT_EQ(queue.unprinted()[0].reason, "Destination is not accepting jobs.");
  EXPECT_EQ(queue.unprinted()[0].where, Unprinted::not_sent);

  queue.add(2, "title 2", "second", "pdf 2");
  queue.send_waiting();
  queue.follow();
  queue.send_waiting();  // nothing left to send: no page goes twice
  ASSERT_EQ(destination.jobs().size(), 2U);
  EXPECT_EQ(destination.jobs()[0].title, "title 1") << "the older page first";
  EXPECT_EQ(destination.jobs()[0].pdf, "pdf 1");
  EXPECT_EQ(destination.jobs()[1].pdf, "pdf 2");
  EXPECT_EQ(queue.printed(), 2);
  EXPECT_TRUE(queue.unprinted().empty());
  EXPECT_FALSE(queue.following());
}

TEST(PageQueue, AJobThatFailedPutsItsPageBackWithTheServersReason) {
  for (const char* how : {"aborted", "canceled"}) {
    SCOPED_TRACE(how);
    FakeDestination destination;
    destination.set_progress(1, {JobState::failed, std::string("job-state-message ") + how});
    PageQueue queue(destination);
    queue.add(1, "t", "first line", "pdf");
    queue.send_waiting();
    EXPECT_TRUE(queue.following());
    queue.follow();
    EXPECT_FALSE(queue.following());
    ASSERT_EQ(queue.unprinted().size(), 1U);
    EXPECT_EQ(queue.unprinted()[0].reason, std::string("job-state-message ") + how);
    EXPECT_EQ(queue.unprinted()[0].first_line, "first line");

    queue.send_waiting();
    queue.follow();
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
    queue.send_waiting();
    queue.follow();
    queue.send_waiting();
    EXPECT_EQ(destination.tries(), 1);
    EXPECT_TRUE(queue.following());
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
  queue.add_undrawn(3, "third", "could not be drawn: disk full");
  queue.add(1, "t1", "one", "p1");
  queue.add(2, "t2", "two", "p2");
  queue.send_waiting();
  queue.follow();
  const std::vector<UnprintedPage> unprinted = queue.unprinted();
  ASSERT_EQ(unprinted.size(), 3U);
  EXPECT_EQ(unprinted[0].number, 1);
  EXPECT_EQ(unprinted[0].reason, "aborted by the printer");
  EXPECT_EQ(unprinted[1].number, 2);
  EXPECT_EQ(unprinted[1].reason, "server gone");
  EXPECT_EQ(unprinted[2].number, 3);
  EXPECT_EQ(unprinted[2].reason, "could not be drawn: disk full");
  queue.send_waiting();
  EXPECT_EQ(destination.tries(), 4) << "pages 1 and 2 again, never the undrawn one";
}

}  // namespace
}  // namespace clacker::paper
