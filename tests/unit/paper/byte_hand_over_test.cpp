#include "paper/handover/byte_hand_over.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// Allocations of at least this many bytes fail, as when memory runs out.
std::atomic<std::size_t> refused_from{std::numeric_limits<std::size_t>::max()};

}  // namespace

// GCC takes the replaced operators, once inlined into the library's own new and delete pairs, for
// a free() of what new gave: the two below do belong together.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (size >= refused_from) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace clacker::paper {
namespace {

bool readable(int fd) {
  pollfd ended{fd, POLLIN, 0};
  return poll(&ended, 1, 0) == 1;
}

// Bytes without a wake wait for the next wake, or for the end: every byte reaches the thread in
// order, the last take says so, and the loop can poll for the thread's end.
TEST(ByteHandOver, EveryByteReachesTheThreadInOrderAndItsEndIsPolled) {
  ByteHandOver hand_over;
  std::vector<ByteHandOver::Taken> takes;
  ASSERT_EQ(hand_over.start([&] {
    do {
      takes.push_back(hand_over.take());
    } while (!takes.back().last);
  }),
            "");
  hand_over.add("ab", false);
  hand_over.add("c\n", true);
  hand_over.add("d", false);
  hand_over.finish();
  std::string all;
  for (const ByteHandOver::Taken& taken : takes) {
    EXPECT_NE(taken.bytes, "ab") << "bytes without a wake woke the thread";
    all += taken.bytes;
  }
  EXPECT_EQ(all, "abc\nd");
  EXPECT_TRUE(takes.back().last);
  EXPECT_TRUE(readable(hand_over.ended()));
}

TEST(ByteHandOver, AWakeTakesWhatCameBeforeItAndTheEndIsTheLastTake) {
  ByteHandOver hand_over;
  EXPECT_FALSE(readable(hand_over.ended()));
  hand_over.add("ab", false);
  hand_over.add("c", true);
  ByteHandOver::Taken taken = hand_over.take();
  EXPECT_EQ(taken.bytes, "abc");
  EXPECT_FALSE(taken.last);
  hand_over.add("d", false);
  hand_over.end();
  taken = hand_over.take();
  EXPECT_EQ(taken.bytes, "d");
  EXPECT_TRUE(taken.last);
}

// Memory that runs out while the loop adds never reaches the loop: the thread's next take ends
// the work, and nothing more is kept.
TEST(ByteHandOver, MemoryThatRunsOutInAddStopsTheThreadNotTheLoop) {
  ByteHandOver hand_over;
  hand_over.add("kept", false);
  const std::string large(1 << 20, 'x');
  refused_from = large.size();
  hand_over.add(large, false);
  refused_from = std::numeric_limits<std::size_t>::max();
  hand_over.add("more", true);
  EXPECT_THROW(hand_over.take(), std::bad_alloc);
  EXPECT_THROW(hand_over.take_now(), std::bad_alloc);
}

TEST(ByteHandOver, AStoppedThreadIsHandedNothingMore) {
  ByteHandOver hand_over;
  hand_over.add("dropped", true);
  hand_over.stop();
  hand_over.add("never kept", true);
  hand_over.end();
  const ByteHandOver::Taken taken = hand_over.take();
  EXPECT_EQ(taken.bytes, "");
  EXPECT_TRUE(taken.last);
  EXPECT_FALSE(hand_over.given_up());
  hand_over.give_up();
  EXPECT_TRUE(hand_over.given_up());
}

}  // namespace
}  // namespace clacker::paper
