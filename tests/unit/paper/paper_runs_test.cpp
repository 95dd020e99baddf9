// The index of where each run begins beside the paper file: read back as written, rebuilt when
// it is missing or does not fit the paper file, and another's file of that name left alone.
#include "paper/feed/paper_runs.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace clacker::paper {
namespace {

namespace fs = std::filesystem;

// Checks the run index as text and on disk. The first two tests need no files: parse_runs answers
// refused text with an empty vector, and add_run merges starts as they are added. The fixture
// tests go through write_runs and read_runs in a scratch directory, where a missing or unfitting
// index gives one run from offset 0, while something foreign under the index's name gives nullopt.
std::string indexed(const std::string& lines) {
  return std::string(kRunsHeading) + lines;
}

TEST(PaperRuns, TheIndexReadsBackAsWrittenOrNotAtAll) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<RunStart> runs;  // empty: not usable for a paper of 100 bytes
  };
  // Offsets may repeat but not fall, and may equal the paper's size: 100 is taken for 100 bytes,
  // 101 is not. One bad line refuses the whole text. In the cut-short case 4 is in range and in
  // order, so only the missing newline shows that it may be the start of 40.
  const std::vector<Case> cases = {
      {"runs and a fresh sheet",
       indexed("0\n40\n70 fresh-sheet\n"),
       {{0, false}, {40, false}, {70, true}}},
      {"a run at the very end", indexed("0\n100\n"), {{0, false}, {100, false}}},
      {"two starts at one offset",
       indexed("0\n40 fresh-sheet\n40\n"),
       {{0, false}, {40, true}, {40, false}}},
      {"an offset past the paper's end", indexed("0\n101\n"), {}},
      {"out of order", indexed("0\n50\n40\n"), {}},
      {"cut short", indexed("0\n4"), {}},
      {"not a number", indexed("0\nforty\n"), {}},
      {"a sign", indexed("0\n+40\n"), {}},
      {"no heading", "0\n40\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_runs(c.text, 100), c.runs);
    if (!c.runs.empty()) {
      EXPECT_EQ(parse_runs(runs_text(c.runs), 100), c.runs);
    }
  }
}

// Where parse_runs keeps both starts it reads at 40, add_run holds one per offset, and the plain
// start added second does not clear the fresh-sheet mark.
TEST(PaperRuns, StartsAtOneOffsetAreOne) {
  std::vector<RunStart> runs{{0, false}};
  add_run(runs, {0, false});
  add_run(runs, {40, true});
  add_run(runs, {40, false});
  add_run(runs, {70, false});
  EXPECT_EQ(runs, (std::vector<RunStart>{{0, false}, {40, true}, {70, false}}));
}

class PaperBeside : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/paper-runs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // The paper file itself is never created: the tests pass read_runs a size instead.
    paper_ = (directory_ / "paper.txt").string();
  }
  void TearDown() override { fs::remove_all(directory_); }
  std::string index_text() const {
    std::ifstream in(runs_path(paper_), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path directory_;
  std::string paper_;
};

TEST_F(PaperBeside, AMissingOrUnfittingIndexIsRebuiltAsOneRun) {
  EXPECT_EQ(read_runs(paper_, 500), (std::vector<RunStart>{{0, false}})) << "missing";
  ASSERT_EQ(write_runs(paper_, {{0, false}, {300, true}}), 0);
  EXPECT_EQ(index_text(), indexed("0\n300 fresh-sheet\n"));
  EXPECT_EQ(read_runs(paper_, 500), (std::vector<RunStart>{{0, false}, {300, true}}));
  EXPECT_EQ(read_runs(paper_, 200), (std::vector<RunStart>{{0, false}}))
      << "a paper file shorter than the index knows is not the one it was written for";
  const std::vector<std::string> beside{fs::directory_iterator(directory_)->path().string()};
  EXPECT_EQ(beside, std::vector<std::string>{runs_path(paper_)}) << "nothing left aside";
}

TEST_F(PaperBeside, AnothersFileOfThatNameIsLeftAlone) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // read_runs looks.
  std::ofstream(runs_path(paper_)) << "my notes on the runs\n";
  EXPECT_EQ(read_runs(paper_, 500), std::nullopt);
  fs::remove(runs_path(paper_));
  fs::create_directory(runs_path(paper_));
  EXPECT_EQ(read_runs(paper_, 500), std::nullopt);
}

}  // namespace
}  // namespace clacker::paper
