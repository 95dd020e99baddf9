/*
 * Checks the wording of a key trace from two sides. Some cases feed bytes to a KeySequenceDecoder,
 * take its notes and compare the text made from them. Others open a KeyTrace on a temporary file
 * and read back what it wrote. Notes have to be switched on before the first feed, and taken after
 * each one, for a line to cover a single read.
 */
#include "platform/keys/key_trace.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keys/terminal_input.hpp"

namespace clacker::platform {
namespace {

// One decoder serves all the reads, so a sequence cut in two carries over: ESC [ waits, then B
// completes it as E0/50. The table binds ESC [ A alone; the decoder knows the other by itself.
std::string trace_of_feeding(const std::vector<std::string>& reads) {
  KeySequenceDecoder decoder({{"\x1b[A", {0xE0, 0x48}}}, 0x7F);
  decoder.keep_notes(true);
  std::string lines;
  for (const std::string& bytes : reads) {
    decoder.feed(bytes);
    lines += key_trace_line(bytes, decoder.take_notes()) + "\n";
  }
  return lines;
}

// One line a read, in the order things came: keys, refusals, the paste markers, reports and
// strings, and a read that ends in an unfinished sequence.
TEST(KeyTrace, SaysWhatEachReadWasTakenAs) {
  // A key prints as character/scan in hex, so 'a' is 61/1E. The BEL that ends the string shows in
  // the quoted read but not in the note.
  EXPECT_EQ(trace_of_feeding({"a\r", "\x1b[A", "\xe2\x82\xac", "\x1b[200~hi\x1b[201~", "\x1b[?1;2c",
                              "\x1b]11;rgb:0/0/0\x07", "\x1b[<0;5;7M", "\x1b[", "B"}),
            "read \"a\\r\": key 61/1E, key 0D/1C\n"
            "read \"\\e[A\": key E0/48\n"
            "read \"\\xE2\\x82\\xAC\": refused\n"
            "read \"\\e[200~hi\\e[201~\": paste begins, key 68/23, key 69/17, paste ends\n"
            "read \"\\e[?1;2c\": report \"\\e[?1;2c\"\n"
            "read \"\\e]11;rgb:0/0/0\\x07\": string \"\\e]11;rgb:0/0/0\"\n"
            "read \"\\e[<0;5;7M\": report \"\\e[<0;5;7M\"\n"
            "read \"\\e[\": waits for more\n"
            "read \"B\": key E0/50\n");
}

TEST(KeyTrace, SaysWhatSettledOnceTheTimeRanOut) {
  KeySequenceDecoder decoder({}, 0x7F);
  decoder.keep_notes(true);
  decoder.feed("\x1b");
  EXPECT_TRUE(decoder.take_notes().empty());
  decoder.elapse(50);
  EXPECT_EQ(key_trace_settled_line(50, decoder.take_notes()), "after 50 ms: key 1B/01");
}

TEST(KeyTrace, ADecoderNotesNothingUnlessAsked) {
  KeySequenceDecoder decoder({}, 0x7F);
  // A key, a report and a refusal, each of which leaves a note when notes are on.
  decoder.feed("a\x1b[?1;2c\xe2\x82\xac");
  EXPECT_TRUE(decoder.take_notes().empty());
  EXPECT_TRUE(decoder.take().has_value()) << "the keys themselves are there";
}

class TraceFile : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::string contents() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path directory = [] {
    // mkdtemp replaces the X's in place, so the name must be a writable array.
    char name[] = "/tmp/clacker-key-trace-XXXXXX";
    return std::filesystem::path(::mkdtemp(name));
  }();
  std::filesystem::path path = directory / "trace";
};

// The input traces every read it makes, and the end of input, into the file named.
TEST_F(TraceFile, TheKeyInputWritesALineForEveryRead) {
  ::setenv("TERM", "xterm-256color", 1);
  // The header line quotes TERM, so that is set first. The trace is still open when contents()
  // runs, so its lines must reach the file without waiting for it to close.
  KeyTrace trace;
  ASSERT_EQ(trace.open(path.c_str()), std::nullopt);
  int fds[2] = {-1, -1};
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    TerminalKeyInput input(fds[0], KeySequenceDecoder({}, 0x7F));
    input.trace_to(trace);
    // Both bytes go in one write, so one read takes them and one line names two keys.
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    EXPECT_EQ(input.take_key().event.character, 'a');
    EXPECT_EQ(input.take_key().event.character, 'b');
    ::close(fds[1]);
    EXPECT_EQ(input.take_key().outcome, console::InputOutcome::no_more_input);
  }
  ::close(fds[0]);
  EXPECT_EQ(contents(),
            "clacker key trace, TERM=xterm-256color\n"
            "read \"ab\": key 61/1E, key 62/30\n"
            "end of input\n");
}

// Appended to, never replaced; and only a regular file is written.
TEST_F(TraceFile, IsAppendedToAndOnlyARegularFile) {
  // The temporary stream closes at the end of this statement, so its text is in the file before
  // the trace opens.
  std::ofstream(path) << "before\n";
  {
    KeyTrace trace;
    ASSERT_EQ(trace.open(path.c_str()), std::nullopt);
    EXPECT_TRUE(trace.on());
  }
  EXPECT_TRUE(contents().starts_with("before\nclacker key trace, TERM="));
  KeyTrace device;
  const std::optional<std::string> refused = device.open("/dev/null");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, "CLACKER_KEYTRACE /dev/null: not a regular file");
  EXPECT_FALSE(device.on());
  KeyTrace missing;
  EXPECT_TRUE(missing.open((directory / "no" / "such").c_str()).has_value());
}

}  // namespace
}  // namespace clacker::platform
