/*
 * Checks a bounded first-in, first-out queue of five-byte tone records: how many fit, whether
 * order and content survive the ring's end, and that an emptied queue pops nullopt.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "console/tone_player.hpp"

namespace clacker::console {
namespace {

// 257 is 0x101, so both bytes of the second field change with n and a misplaced byte shows up.
ToneRecord record_number(int n) {
  return {static_cast<std::uint8_t>(n % 2), static_cast<std::uint16_t>(0x1234 + 257 * n),
          static_cast<std::uint16_t>(0xFEDC - 3 * n)};
}

// 38 records take 190 of the ring's 192 bytes; a 39th would need 195.
TEST(ToneQueue, HoldsThirtyEightRecordsAndRefusesTheNext) {
  ToneQueue queue;
  for (int n = 0; n < 38; ++n) ASSERT_TRUE(queue.push(record_number(n))) << "record " << n;
  EXPECT_FALSE(queue.push(record_number(38)));
  ASSERT_EQ(queue.pop(), record_number(0));
  EXPECT_TRUE(queue.push(record_number(38)));
  EXPECT_FALSE(queue.push(record_number(39)));
}

TEST(ToneQueue, GivesRecordsBackInOrderAcrossTheRingsEnd) {
  // 192 is not a multiple of 5, so records soon straddle the end of the ring.
  ToneQueue queue;
  int next_in = 0;
  int next_out = 0;
  for (int round = 0; round < 100; ++round) {
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(queue.push(record_number(next_in++)));
    for (int k = 0; k < 2; ++k) ASSERT_EQ(queue.pop(), record_number(next_out++));
    // Each round leaves one record more, so this drains 17 at a time and the queue never fills.
    if (round % 17 == 16) {
      while (const auto record = queue.pop()) ASSERT_EQ(*record, record_number(next_out++));
    }
  }
  while (const auto record = queue.pop()) ASSERT_EQ(*record, record_number(next_out++));
  EXPECT_EQ(next_out, next_in);
  EXPECT_TRUE(queue.empty());
}

TEST(ToneQueue, ClearDropsEverything) {
  ToneQueue queue;
  ASSERT_TRUE(queue.push(record_number(1)));
  queue.clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.pop(), std::nullopt);
}

}  // namespace
}  // namespace clacker::console
