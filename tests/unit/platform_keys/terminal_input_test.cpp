/*
 * Drives TerminalKeyInput from the typing end of a pipe or pseudo-terminal and checks what comes
 * out of the other. Bytes written there are read by the input, turned into keys by its
 * KeySequenceDecoder and held until take_key hands them over in order; key_waiting looks without
 * taking. The outcomes that are not keys (refused input, a wake-up, the end of input) come back
 * through the same take_key. The last case checks how the erase character is read from a
 * terminal's settings.
 */
#include "platform/keys/terminal_input.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/terminal_capabilities.hpp"

namespace clacker::platform {
namespace {

using console::InputOutcome;
using console::TakenKey;

// A pipe standing in for the terminal: the test types into one end, the input reads the other.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Nothing reads while this writes, so the bytes must fit in the pipe's capacity or the test
  // blocks here.
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    ::close(fds[1]);
    // Marks the end as closed, so the destructor does not close a descriptor number that may by
    // then belong to something else.
    fds[1] = -1;
  }
  int reader() const { return fds[0]; }
  int fds[2] = {-1, -1};
};

std::vector<KeyBinding> cursor_keys() {
  return {{"\x1b[A", {0xE0, 0x48}}};
}

TakenKey key(std::uint8_t character, std::uint8_t scan) {
  return {InputOutcome::key, {character, scan}};
}

class TerminalKeyInputTest : public ::testing::Test {
 protected:
  // The pipes are declared before input, which is built from their descriptors and is destroyed
  // before they close.
  Pipe terminal;
  Pipe wakeup;
  TerminalKeyInput input{terminal.reader(), KeySequenceDecoder(cursor_keys(), 0x7F),
                         wakeup.reader()};
};

TEST_F(TerminalKeyInputTest, KeysWaitInTheTypeAheadBufferUntilTaken) {
  EXPECT_FALSE(input.key_waiting());
  terminal.type("a\x1b[A\x7f");
  EXPECT_TRUE(input.key_waiting());
  EXPECT_TRUE(input.key_waiting()) << "asking does not take";
  EXPECT_EQ(input.take_key(), key('a', 0x1E));
  EXPECT_EQ(input.take_key(), key(0xE0, 0x48));
  EXPECT_EQ(input.take_key(), key(0x08, 0x0E));
  EXPECT_FALSE(input.key_waiting());
}

TEST_F(TerminalKeyInputTest, ALoneEscArrivesWithoutAnotherKey) {
  terminal.type("\x1b");
  EXPECT_FALSE(input.key_waiting()) << "it could still begin a sequence";
  // take_key waits out the time a sequence has to continue, then settles the ESC as 1B/01.
  EXPECT_EQ(input.take_key(), key(0x1B, 0x01));
}

TEST_F(TerminalKeyInputTest, RefusedInputIsReportedInItsPlaceAmongTheKeys) {
  // The literals are split because a hex escape runs on through every hex digit: \xac followed
  // directly by b would be read as one escape.
  terminal.type(
      "a"
      "\xe2\x82\xac"
      "b");
  EXPECT_EQ(input.take_key(), key('a', 0x1E));
  EXPECT_TRUE(input.key_waiting()) << "a refusal waits to be answered";
  EXPECT_EQ(input.take_key(), (TakenKey{InputOutcome::refused, {}}));
  EXPECT_EQ(input.take_key(), key('b', 0x30));
}

TEST_F(TerminalKeyInputTest, AWakeUpEndsTheWaitAndTheWaitGoesOnOnceDrained) {
  wakeup.type("w");
  terminal.type("\x1b");  // settles only after a wait, during which the wake-up is seen
  EXPECT_FALSE(input.key_waiting());
  EXPECT_EQ(input.take_key(), (TakenKey{InputOutcome::redraw_wanted, {}}));
  char drained = 0;
  // The input leaves the wake-up byte for its owner to read; until that is done, a wait would end
  // in redraw_wanted again. The pending ESC survives the interruption.
  ASSERT_EQ(::read(wakeup.reader(), &drained, 1), 1);
  EXPECT_EQ(input.take_key(), key(0x1B, 0x01));
}

TEST_F(TerminalKeyInputTest, FlushDiscardsEverythingTyped) {
  // Ends in an unfinished sequence, which the flush must drop too; otherwise the d typed later
  // would be taken as its last byte.
  terminal.type("abc\x1b[");
  EXPECT_TRUE(input.key_waiting());
  input.flush_keys();
  EXPECT_FALSE(input.key_waiting());
  terminal.type("d");
  EXPECT_EQ(input.take_key(), key('d', 0x20));
}

// A paste bigger than the type-ahead buffer stays with the terminal until there is room: the
// memory taken does not grow with it, and no key of it is lost or reordered.
TEST_F(TerminalKeyInputTest, APasteWaitsInTheTerminalUntilTheBufferHasRoom) {
  constexpr int kPasted = 60000;  // within a pipe's capacity, far beyond the buffer
  std::string paste;
  for (int i = 0; i < kPasted; ++i) paste.push_back(static_cast<char>('a' + i % 26));
  terminal.type(paste);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(input.key_waiting());
  int unread = 0;
  ASSERT_EQ(::ioctl(terminal.reader(), FIONREAD, &unread), 0);
  // More than 60000 - 4096 = 55904 bytes must remain, so the ten calls above together read fewer
  // than 4096.
  EXPECT_GT(unread, kPasted - 4096) << "read only as much as the buffer holds";

  std::string typed;
  while (static_cast<int>(typed.size()) < kPasted) {
    const TakenKey taken = input.take_key();
    ASSERT_EQ(taken.outcome, InputOutcome::key);
    typed.push_back(static_cast<char>(taken.event.character));
  }
  EXPECT_EQ(typed, paste);
  EXPECT_FALSE(input.key_waiting());
}

TEST_F(TerminalKeyInputTest, ATerminalThatHangsUpHasNoMoreInputOnceItsKeysAreTaken) {
  terminal.type("x");
  terminal.close_writer();
  EXPECT_EQ(input.take_key(), key('x', 0x2D));
  EXPECT_EQ(input.take_key().outcome, InputOutcome::no_more_input);
  EXPECT_EQ(input.take_key().outcome, InputOutcome::no_more_input) << "and stays so";
}

TEST(TerminalKeyInput, ADecoderMadeWhenKeysAreFirstWantedDecodesWhatWasTypedBefore) {
  Pipe terminal;
  int made = 0;
  // The maker runs at the first call that needs a decoder and its result is kept: two takes, a
  // look and a flush leave the count at 1.
  TerminalKeyInput input(terminal.reader(), [&made] {
    ++made;
    return KeySequenceDecoder(cursor_keys(), 0x08);
  });
  terminal.type("\x1b[A\x08");
  EXPECT_EQ(made, 0) << "nothing asked for a key yet";
  EXPECT_EQ(input.take_key(), key(0xE0, 0x48)) << "the table's sequence, not Alt with [ and A";
  EXPECT_EQ(input.take_key(), key(0x08, 0x0E)) << "the erase character the maker gave";
  EXPECT_FALSE(input.key_waiting());
  input.flush_keys();
  EXPECT_EQ(made, 1);
}

TEST(TerminalKeyInput, WithoutATerminalNoKeyWaitsAndTakingOneFindsNoMoreInput) {
  TerminalKeyInput input(-1, KeySequenceDecoder({}, 0x7F));
  EXPECT_FALSE(input.key_waiting());
  input.flush_keys();
  EXPECT_EQ(input.take_key().outcome, InputOutcome::no_more_input);
}

// In the keypad mode the session sets (the entry's, or the keypad's application mode where the
// entry has none) the cursor keys and keypad Enter come as SS3 sequences.
TEST(TerminalKeyInput, ReadsTheKeysOfTheKeypadMode) {
  for (const char* name : {"xterm-256color", "linux"}) {
    // The entry is loaded first because key_bindings_from_terminfo takes no argument and works
    // from the loaded one.
    ASSERT_TRUE(load_terminfo_entry(name));
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    // Raw mode lets the bytes through at once. In line mode the terminal would hold them back for
    // a newline that never comes.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    {
      TerminalKeyInput input(slave, KeySequenceDecoder(key_bindings_from_terminfo(), 0x7F));
      ASSERT_EQ(::write(master, "\x1bOA\x1bOM", 6), 6);
      EXPECT_EQ(input.take_key(), key(0xE0, 0x48)) << name;
      EXPECT_EQ(input.take_key(), key(0x0D, 0xE0)) << name << ": keypad Enter";
    }
    ::close(slave);
    ::close(master);
  }
}

TEST(TerminalEraseCharacter, IsTheTerminalsVerase) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  modes.c_cc[VERASE] = 0x08;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  EXPECT_EQ(erase_character_of(slave), 0x08);
  // _POSIX_VDISABLE means no erase character is set, so the answer falls back to 0x7F, as it does
  // for a descriptor that is no terminal. The 0x08 above differs from that fallback, which shows
  // it came from the settings.
  modes.c_cc[VERASE] = _POSIX_VDISABLE;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  EXPECT_EQ(erase_character_of(slave), 0x7F);
  EXPECT_EQ(erase_character_of(-1), 0x7F);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace clacker::platform
