// clacker-paper's command line: every form the manual gives, and every wrong one named.
#include "paper/feed/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clacker::paper {
namespace {

// Puts the program name in front, as main would receive it, and ends argv with a null pointer. The
// insertion has to come before the pointers are taken, since it may move the strings. The strings
// are gone once this returns, so the result must not point into them.
std::variant<Options, UsageRefusal> parsed(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "clacker-paper");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(arguments.size()), argv.data());
}

// For command lines that should be accepted. A refusal is reported with ADD_FAILURE because the
// ASSERT macros need a function returning void; the test then goes on with default options, so
// further failures may follow from the first.
Options accepted(const std::vector<std::string>& arguments) {
  const auto result = parsed(arguments);
  if (const auto* refusal = std::get_if<UsageRefusal>(&result)) {
    ADD_FAILURE() << "refused: " << refusal->message;
    return {};
  }
  return std::get<Options>(result);
}

TEST(PaperOptions, RefusalsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each message is compared word for word. A value is refused alike whether it follows as its own
  // argument or after "=", and "--p" is refused because six long options begin with it.
  const std::vector<Case> cases{
      {{}, "missing PAPER_FILE"},
      {{"--look", "nope", "p.txt"},
       "invalid --look value 'nope': use plain, continuous or greenbar"},
      {{"--look=nope", "p.txt"}, "invalid --look value 'nope': use plain, continuous or greenbar"},
      {{"--paper=", "p.txt"}, "invalid --paper value '': use a paper size's name"},
      {{"--print-look", "plain", "p.txt"}, "--print-look goes with --print DEST"},
      {{"--print", "q", "--print-look", "holes", "p.txt"},
       "invalid --print-look value 'holes': use plain, continuous or greenbar"},
      {{"--print", "q", "--print-last", "maybe", "p.txt"},
       "invalid --print-last value 'maybe': use yes or no"},
      {{"--print-last", "no", "p.txt"}, "--print-last goes with --print DEST"},
      {{"--bogus", "p.txt"}, "unrecognized option '--bogus'"},
      {{"--bogus=1", "p.txt"}, "unrecognized option '--bogus=1'"},
      {{"-x", "p.txt"}, "invalid option -- 'x'"},
      {{"--once=yes", "p.txt"}, "option '--once' takes no value"},
      {{"--p", "a4", "p.txt"},
       "option '--p' is ambiguous; possibilities: '--pdf' '--paper' '--path-file' '--print' "
       "'--print-last' '--print-look'"},
      {{"--path-file"}, "option '--path-file' needs a value"},
      {{"--pdf", "", "p.txt"}, "invalid --pdf value '': use the PDF's file name"},
      {{"p.txt", "p.txt"}, "extra operand 'p.txt' (a command comes after '--')"},
      {{"p.txt", "--"}, "no command after '--'"},
      {{"--pdf", "p.txt", "p.txt"}, "the PDF would overwrite the paper file 'p.txt'"},
      {{"--text", "p.txt", "--", "/bin/true"}, "--text takes no other operand: '/bin/true'"},
      {{"--text", "p.txt", "q.txt"}, "--text takes no other operand: 'q.txt'"},
  };
  for (const Case& c : cases) {
    const auto result = parsed(c.arguments);
    const auto* refusal = std::get_if<UsageRefusal>(&result);
    // Stops the test at the first command line that is accepted, since the next line reads through
    // the pointer.
    ASSERT_NE(refusal, nullptr) << testing::PrintToString(c.arguments);
    EXPECT_EQ(refusal->message, c.message) << testing::PrintToString(c.arguments);
  }
}

TEST(PaperOptions, ModesAndTheirOperands) {
  const Options background = accepted({"p.txt"});
  EXPECT_EQ(background.mode, Mode::background);
  EXPECT_EQ(background.paper_file, "p.txt");
  // Without --pdf the name is derived from the paper file, p.txt giving p.pdf, while the title
  // keeps the paper file's full name.
  EXPECT_EQ(background.pdf_file, "p.pdf");
  EXPECT_EQ(background.pdf_options.title, "p.txt");

  // The command's own options are its own, even those clacker-paper also knows.
  const Options command = accepted({"--once", "dir/p.txt", "--", "clacker", "--help", "--"});
  EXPECT_EQ(command.mode, Mode::run_command);
  // Only the first "--" separates the command; the second one is handed on as an argument, like
  // the --help before it.
  EXPECT_EQ(command.command, (std::vector<std::string>{"clacker", "--help", "--"}));
  EXPECT_TRUE(command.once);
  // The title is the last part of the path, without "dir/".
  EXPECT_EQ(command.pdf_options.title, "p.txt");

  const Options text = accepted({"--text", "p.txt"});
  EXPECT_EQ(text.mode, Mode::text);
  EXPECT_EQ(text.paper_file, "p.txt");
  EXPECT_EQ(accepted({"--text=p.txt"}).paper_file, "p.txt");

  // Help is accepted without a paper file, although an empty command line is refused for lacking
  // one.
  EXPECT_EQ(accepted({"--help"}).mode, Mode::help);
  EXPECT_EQ(accepted({"--version", "p.txt"}).mode, Mode::version);
  EXPECT_EQ(accepted({"--vers"}).mode, Mode::version);  // a long option abbreviated
  EXPECT_EQ(accepted({"-h"}).mode, Mode::help);
  EXPECT_EQ(accepted({"-V", "p.txt"}).mode, Mode::version);
  // Here "--" comes before any operand, so what follows is the paper file and not a command.
  EXPECT_EQ(accepted({"--", "p.txt"}).paper_file, "p.txt");
}

TEST(PaperOptions, EveryOptionLandsInTheRecord) {
  // Mixes the "=" form with separate values and gives --look and --print-look different values, so
  // that one landing in the other's field would be noticed.
  const Options options = accepted({"--pdf=out/x.pdf", "--paper", "a4", "--look", "greenbar",
                                    "--path-file", "where", "--print", "office", "--print-last",
                                    "no", "--print-look", "continuous", "p.txt", "--", "clacker"});
  EXPECT_EQ(options.pdf_file, "out/x.pdf");
  EXPECT_EQ(options.paper_name, "a4");
  EXPECT_EQ(options.print_look, Look::continuous);
  EXPECT_EQ(options.pdf_options.look, Look::greenbar);
  EXPECT_EQ(options.path_file, "where");
  EXPECT_EQ(options.print_destination, "office");
  EXPECT_FALSE(options.print_last);
  EXPECT_TRUE(options.pdf);

  // The same --pdf and paper file are refused as a clash when --no-pdf is absent.
  const Options no_pdf = accepted({"--no-pdf", "--pdf", "p.txt", "p.txt"});
  EXPECT_FALSE(no_pdf.pdf);  // the PDF's name is then no clash
  EXPECT_EQ(accepted({"--look", "plain", "p"}).pdf_options.look, Look::plain);
  EXPECT_EQ(accepted({"p"}).pdf_options.look, Look::continuous);
  EXPECT_EQ(accepted({"p"}).paper_name, std::nullopt);  // the system's or the destination's
  // The last page is printed unless --print-last says no, and a print look that was not given
  // stays unset instead of taking the PDF's default.
  EXPECT_TRUE(accepted({"--print", "q", "p"}).print_last);
  EXPECT_EQ(accepted({"--print", "q", "p"}).print_look, std::nullopt);
}

// A final .txt gives way to .pdf, and other names get .pdf added. So paper.pdf becomes
// paper.pdf.pdf, which keeps the PDF from landing on the paper file itself. The dot in "dir.d"
// belongs to the directory, and the leading dot of ".paper" does not start an ending.
TEST(PaperOptions, ThePdfGoesBesideThePaperFile) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"paper.txt", "paper.pdf"}, {"dir.d/paper", "dir.d/paper.pdf"}, {"paper", "paper.pdf"},
      {"a/b.c.txt", "a/b.c.pdf"}, {"paper.pdf", "paper.pdf.pdf"},     {".paper", ".paper.pdf"},
  };
  for (const auto& [paper, pdf] : cases) EXPECT_EQ(pdf_beside(paper), pdf) << paper;
}

}  // namespace
}  // namespace clacker::paper
