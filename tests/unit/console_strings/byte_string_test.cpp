/*
 * Checks byte strings, which may hold NUL and high bytes, and the store that counts the bytes they
 * occupy. Refusals are observed as error numbers: 5 for a code or length out of range, 14 for a
 * full store, 0 for none. All strings share the one store, so the tests that shrink its budget
 * save it first and put it back.
 */
#include "console/byte_string.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "ending.hpp"
#include "frame/program_end.hpp"

namespace clacker::console {
namespace {

ByteString filled(std::size_t n, char c = 'x') {
  return ByteString(std::string(n, c));
}

TEST(StringsEqual, ComparesLengthAndEveryByte) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"/", "/", true},
      {"/", "/ ", false},
      {"/", "", false},
      {"", "", true},
      {"=", "/", false},
      {"ab", "ba", false},
      {"\x80", "\x00", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
      {"\xff\x01", "\xff\x01", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings_equal(ByteString(c.a), ByteString(c.b)), c.equal) << '"' << c.a << '"';
    EXPECT_EQ(strings_equal(ByteString(c.b), ByteString(c.a)), c.equal) << '"' << c.a << '"';
  }
}

TEST(CharString, GivesOneByteForEveryCodeAndRefusesOthers) {
  EXPECT_EQ(char_string(34).view(), "\"");
  const ByteString nul = char_string(0);
  ASSERT_EQ(nul.size(), 1u);
  EXPECT_EQ(nul[0], 0);
  EXPECT_EQ(char_string(255)[0], 255);
  EXPECT_EQ(fakes::error_number_of([] { char_string(256); }), 5);
  EXPECT_EQ(fakes::error_number_of([] { char_string(-1); }), 5);
}

TEST(ConcatStrings, JoinsUpTo32767BytesAndRefusesMore) {
  {
    // The store holds the longest string together with the two halves it is made of.
    const ByteString longest = concat_strings(filled(16383, 'a'), filled(16384, 'b'));
    EXPECT_EQ(longest.size(), 32767u);
    EXPECT_EQ(longest[16382], 'a');
    EXPECT_EQ(longest[16383], 'b');
  }
  // 16384 + 16384 is 32768, one byte over the limit that the pair above meets exactly.
  EXPECT_EQ(fakes::error_number_of([] { concat_strings(filled(16384), filled(16384)); }), 5);
  EXPECT_EQ(fakes::error_number_of([] { concat_strings(filled(32767), char_string(1)); }), 5);
  EXPECT_EQ(concat_strings(ByteString("ab"), ByteString("cd")).view(), "abcd");
  EXPECT_EQ(concat_strings(ByteString(), ByteString()).size(), 0u);
}

TEST(AssignString, TargetKeepsItsOwnCopy) {
  ByteString source("abc");
  ByteString target("old");
  assign_string(target, source);
  EXPECT_EQ(target.view(), "abc");
  assign_string(source, ByteString("changed"));
  EXPECT_EQ(target.view(), "abc");
  // Self-assignment: releasing the target's bytes before reading the source would lose them here.
  assign_string(target, target);
  EXPECT_EQ(target.view(), "abc");
}

// The budget is set relative to the bytes already live, so strings held elsewhere don't shift the
// limits. A test's locals are gone before TearDown runs, so by then live_bytes must be back at its
// saved value.
class StringStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = string_store();
    leave_room(100);
  }
  static void leave_room(std::size_t n) {
    string_store().budget_bytes = string_store().live_bytes + n;
  }
  void TearDown() override {
    EXPECT_EQ(string_store().live_bytes, saved_.live_bytes) << "bytes leaked or lost";
    string_store() = saved_;
  }
  StringStore saved_;
};

TEST_F(StringStoreTest, RaisesError14WhenLiveStringsFillIt) {
  ByteString kept = filled(60);
  EXPECT_EQ(fakes::error_number_of([] { filled(41); }), 14);
  // 60 kept, 1 for the operand and 61 for the result make 122, over the 100.
  EXPECT_EQ(fakes::error_number_of([&] { concat_strings(kept, filled(1)); }), 14);
  EXPECT_EQ(fakes::error_number_of([&] { ByteString copy(kept); }), 14);
  // 60 + 40 fills the budget exactly, and fits only if the failed attempts left nothing counted.
  EXPECT_EQ(fakes::error_number_of([] { filled(40); }), 0);
}

TEST_F(StringStoreTest, ReclaimsTheBytesOfStringsNoLongerInUse) {
  // Two operands, their result and the copy in the target: 150 bytes at the most at once.
  leave_room(150);
  ByteString target;
  for (int i = 0; i < 1000; ++i) {
    // From the second round on, the target's old 50 bytes stand beside 30 + 20 + 50; the new copy
    // fits only once those old bytes are given back.
    assign_string(target, concat_strings(filled(30), filled(20)));
  }
  EXPECT_EQ(target.size(), 50u);
  ByteString moved = std::move(target);
  EXPECT_EQ(moved.size(), 50u);
  // The moved bytes must count once: 50 of 150 are taken, leaving exactly 100.
  EXPECT_EQ(fakes::error_number_of([] { filled(100); }), 0);
  EXPECT_EQ(fakes::error_number_of([] { filled(101); }), 14);
}

}  // namespace
}  // namespace clacker::console
