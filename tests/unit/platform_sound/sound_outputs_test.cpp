/*
 * Checks how a CLACKER_AUDIO value becomes a sound output. The value is first parsed into a
 * choice, then the choice is made into an output, whose route tells which kind was really opened,
 * with silence as the fallback. Outputs may register an emergency step through a callback, which
 * the tests replace by one that only records. Further tests cover an output that opens at the
 * first tone, and the ALSA output by itself.
 */
#include "platform/sound/sound_outputs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound/alsa_output.hpp"

namespace clacker::platform {
namespace {

// Global because the recorder below is a plain function with no object to keep its results in. It
// outlives each test, so it has to be cleared between them.
std::vector<StepKind> registered_steps;

void record_step(EmergencyStep, void*, StepKind kind) {
  registered_steps.push_back(kind);
}

// Whatever the code under test writes to standard error while it runs.
template <typename Body>
std::string standard_error_of(Body body) {
  std::FILE* capture = std::tmpfile();
  // The swap is done on the descriptor and not on a stream, so that text written by libraries in C
  // is caught as well. The saved copy is what brings the real standard error back.
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  body();
  dup2(saved, STDERR_FILENO);
  close(saved);
  // The offset of the end gives the size of the text, and pread then reads from the start without
  // depending on the file position.
  std::string text(static_cast<std::size_t>(lseek(fileno(capture), 0, SEEK_END)), '\0');
  const ssize_t got = pread(fileno(capture), text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::fclose(capture);
  return text;
}

// The output for a value that parses.
std::unique_ptr<SoundOutput> output_for(const std::string& value) {
  const std::optional<SoundChoice> choice = parse_clacker_audio(value.c_str());
  EXPECT_TRUE(choice.has_value()) << "CLACKER_AUDIO=" << value;
  // A value that does not parse has already failed the test above; the default choice only lets
  // the function still return an output.
  return make_sound_output(choice.value_or(SoundChoice{}), record_step);
}

TEST(ClackerAudio, AcceptsOnlyTheDocumentedForms) {
  using Kind = SoundChoice::Kind;
  // A row without a kind is a value that must be refused. Rows without a path compare against the
  // empty string, so a path left over in another kind would be noticed.
  const struct {
    const char* value;
    std::optional<Kind> kind;
    const char* wav_path = "";
  } cases[] = {
      {nullptr, Kind::automatic},
      {"", Kind::automatic},
      {"auto", Kind::automatic},
      {"none", Kind::none},
      {"wav:out.wav", Kind::wav_file, "out.wav"},
      {"wav:/tmp/a b:c.wav", Kind::wav_file, "/tmp/a b:c.wav"},
      {"bogus", std::nullopt},
      {"WAV:x", std::nullopt},
      {"Auto", std::nullopt},
      {"none ", std::nullopt},
      {"wav:", std::nullopt},
      {"wav", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<SoundChoice> choice = parse_clacker_audio(c.value);
    // A null value stands for the variable being unset and cannot be made into a string, so it
    // gets a text of its own.
    const std::string shown = c.value != nullptr ? c.value : "(unset)";
    ASSERT_EQ(choice.has_value(), c.kind.has_value()) << shown;
    // Rows that are rightly refused end here; after this both optionals hold a value.
    if (!choice) continue;
    EXPECT_EQ(choice->kind, *c.kind) << shown;
    EXPECT_EQ(choice->wav_path, c.wav_path) << shown;
  }
}

TEST(ClackerAudio, TheProblemNamesTheValueAndTheFormsWithoutControlBytes) {
  EXPECT_EQ(clacker_audio_problem("WAV:x"),
            "CLACKER_AUDIO=WAV:x is not understood: use auto, none or wav:PATH");
  // The escape byte and DEL (0x7f) each become a question mark, while the printable rest of the
  // sequence is kept.
  EXPECT_EQ(clacker_audio_problem("a\033[2Jb\x7f"),
            "CLACKER_AUDIO=a?[2Jb? is not understood: use auto, none or wav:PATH");
}

class SoundOutputs : public ::testing::Test {
 protected:
  void SetUp() override { registered_steps.clear(); }
};

TEST_F(SoundOutputs, NoneIsSilenceWithTicks) {
  auto output = output_for("none");
  EXPECT_EQ(output->route(), SoundRoute::none);
  EXPECT_TRUE(registered_steps.empty());
}

TEST_F(SoundOutputs, WavWritesToTheGivenFile) {
  char pattern[] = "/tmp/clacker-sound-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/out.wav";
  {
    auto output = output_for("wav:" + path);
    EXPECT_EQ(output->route(), SoundRoute::wav_file);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
  }
  unlink(path.c_str());
  rmdir(pattern);
}

// The start of the program stops the player, which must not open the output: that is the
// first tone's to do, after the first frame.
TEST_F(SoundOutputs, DeferredOutputOpensAtTheFirstToneOnly) {
  char pattern[] = "/tmp/clacker-sound-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/out.wav";
  {
    // The handler does nothing; it exists because release needs one to be named.
    struct Handler : console::TickHandler {
      void on_player_tick() override {}
    } handler;
    SoundOnFirstTone sound(SoundChoice{.kind = SoundChoice::Kind::wav_file, .wav_path = path},
                           record_step);
    // None of these three calls may open the output, which both the null pointer and the absent
    // file confirm.
    sound.generator().speaker_off(console::SpeakerStop::cut_off);
    sound.ticks().stop_ticks();
    sound.ticks().release(handler);
    EXPECT_EQ(sound.opened(), nullptr);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "opened before the first tone";

    // The first tone opens the output, and the file appears at once, not only when the output is
    // closed.
    sound.generator().speaker_on();
    ASSERT_NE(sound.opened(), nullptr);
    EXPECT_EQ(sound.opened()->route(), SoundRoute::wav_file);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
  }
  unlink(path.c_str());
  rmdir(pattern);
}

TEST_F(SoundOutputs, AWavFileThatCannotBeMadeGivesSilence) {
  EXPECT_EQ(output_for("wav:/nonexistent-directory/out.wav")->route(), SoundRoute::none);
}

TEST_F(SoundOutputs, TheAutomaticChoiceNeverWritesToStandardError) {
  for (const char* value : {"", "auto"}) {
    std::unique_ptr<SoundOutput> output;
    // The output is kept outside the lambda so that its route can be looked at once standard error
    // is back.
    EXPECT_EQ(standard_error_of([&] { output = output_for(value); }), "")
        << "CLACKER_AUDIO=" << value;
    ASSERT_NE(output, nullptr);
    // Only the PC speaker needs a silence run from the signal handlers, also on a stop.
    const bool speaker = output->route() == SoundRoute::console_speaker ||
                         output->route() == SoundRoute::evdev_speaker;
    // Which route is chosen depends on the machine, so the expected steps follow from it: one step
    // for either speaker route, none for any other.
    EXPECT_EQ(registered_steps, speaker ? std::vector<StepKind>{StepKind::on_fatal_signal_and_stop}
                                        : std::vector<StepKind>{});
    // SetUp runs once for the whole test, so the steps of the first value would otherwise count
    // towards the second.
    registered_steps.clear();
  }
}

TEST(AlsaOutput, AMissingDeviceIsRefusedQuietly) {
  std::unique_ptr<AlsaOutput> output;
  EXPECT_EQ(standard_error_of([&] { output = AlsaOutput::open("no_such_device"); }), "");
  EXPECT_EQ(output, nullptr);
}

TEST(AlsaOutput, PlaysTicksIntoADeviceWithoutFailing) {
  // ALSA's null device accepts and discards samples, so this needs no sound card.
  auto output = AlsaOutput::open("null");
  ASSERT_NE(output, nullptr);
  // The second run shows that the output can be started again after a tone that finished, and ends
  // with the other kind of stop.
  for (int run = 0; run < 2; ++run) {
    output->speaker_on();
    // A tick that passes with the gate open but before this run has set a pitch must be accepted
    // too.
    output->tick_passed();
    output->set_divisor(1491);
    for (int tick = 0; tick < 99; ++tick) output->tick_passed();
    output->set_divisor(1988);
    for (int tick = 0; tick < 198; ++tick) output->tick_passed();
    output->speaker_off(run == 0 ? console::SpeakerStop::finished : console::SpeakerStop::cut_off);
    EXPECT_TRUE(output->working()) << "run " << run;
  }
}

}  // namespace
}  // namespace clacker::platform
