/*
 * Turns the command line into one Options record or the wording of a refusal. parse_options() lets
 * getopt_long walk the options and passes each to take(), which checks and stores its value;
 * take_operands() then reads what is left, and the defaults and rules that depend on several
 * options come last. The first refusal ends the parse, so a half-filled record is never returned.
 * The scan uses getopt's global state, so two parses must not run at once.
 */
#include "paper/feed/options.hpp"

#include <getopt.h>

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace clacker::paper {
namespace {

// Values past the character range, so that no long option is taken for a short one.
enum OptionId : int {
  // The lowest id, which unknown_option() uses as the border between short and long options: new
  // ids belong after it.
  kPdf = 256,
  kNoPdf,
  kPaper,
  kLook,
  kPathFile,
  kOnce,
  kText,
  kPrint,
  kPrintLast,
  kPrintLook,
  kHelp,
  kVersion,
};

// A null flag makes getopt_long return the id itself. The last, all-null entry ends the table for
// getopt_long, and loops over the table must skip it because its name is null.
constexpr option kLongOptions[] = {
    {"pdf", required_argument, nullptr, kPdf},
    {"no-pdf", no_argument, nullptr, kNoPdf},
    {"paper", required_argument, nullptr, kPaper},
    {"look", required_argument, nullptr, kLook},
    {"path-file", required_argument, nullptr, kPathFile},
    {"once", no_argument, nullptr, kOnce},
    {"text", required_argument, nullptr, kText},
    {"print", required_argument, nullptr, kPrint},
    {"print-last", required_argument, nullptr, kPrintLast},
    {"print-look", required_argument, nullptr, kPrintLook},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

std::string long_name(int id) {
  for (const option& known : kLongOptions) {
    if (known.name != nullptr && known.val == id) return std::string("--") + known.name;
  }
  return {};
}

std::string invalid_value(int id, std::string_view value, std::string_view choices) {
  return "invalid " + long_name(id) + " value " + quoted(value) + ": use " + std::string(choices);
}

// Sets chosen to the value named by text, or refuses text with the names to use.
template <typename Value>
std::optional<UsageRefusal> choose(
    int id, std::string_view text, Value& chosen,
    std::initializer_list<std::pair<std::string_view, Value>> names) {
  std::string listed;
  std::size_t index = 0;
  for (const auto& [name, value] : names) {
    if (name == text) {
      chosen = value;
      return std::nullopt;
    }
    // The separator depends on the position: three names give "plain, continuous or greenbar", two
    // give "yes or no".
    listed += (index == 0 ? "" : index + 1 == names.size() ? " or " : ", ") + std::string(name);
    ++index;
  }
  return UsageRefusal{invalid_value(id, text, listed)};
}

std::optional<UsageRefusal> choose_look(int id, std::string_view text, Look& look) {
  return choose(
      id, text, look,
      {{"plain", Look::plain}, {"continuous", Look::continuous}, {"greenbar", Look::greenbar}});
}

// getopt_long, kept quiet, says only that something was wrong: the words are found here, as
// GNU programs word them.
std::string unknown_option(std::string_view argument, int optopt_seen) {
  if (optopt_seen != 0 && optopt_seen < kPdf) {
    return "invalid option -- " + quoted(std::string(1, static_cast<char>(optopt_seen)));
  }
  if (optopt_seen != 0) return "option " + quoted(long_name(optopt_seen)) + " takes no value";
  std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 0);
  // Only the name is matched, without its value: --pa=x becomes "pa", which begins both paper and
  // path-file and so is reported as ambiguous.
  name = name.substr(0, name.find('='));
  std::string candidates;
  int matches = 0;
  for (const option& known : kLongOptions) {
    if (known.name == nullptr || !std::string_view(known.name).starts_with(name)) continue;
    candidates += " " + quoted(std::string("--") + known.name);
    ++matches;
  }
  // An empty name, as in --=x, begins every entry, so it is reported as unrecognized instead of
  // listing them all.
  if (matches > 1 && !name.empty()) {
    return "option " + quoted(argument) + " is ambiguous; possibilities:" + candidates;
  }
  return "unrecognized option " + quoted(argument);
}

// Stores one option in the record, or returns a refusal if its value is empty or not among the
// choices. A repeated option overwrites the earlier value, so the last one counts.
std::optional<UsageRefusal> take(Options& options, int id, const char* value) {
  // Options without a value come with a null pointer, from which a string_view must not be built.
  const std::string_view text = value == nullptr ? "" : value;
  switch (id) {
    case kPdf:
      if (text.empty()) return UsageRefusal{invalid_value(id, text, "the PDF's file name")};
      options.pdf_file = text;
      break;
    case kNoPdf:
      options.pdf = false;
      break;
    case kPaper:
      if (text.empty()) return UsageRefusal{invalid_value(id, text, "a paper size's name")};
      options.paper_name = std::string(text);
      break;
    case kLook:
      return choose_look(id, text, options.pdf_options.look);
    case kPrintLook:
      // The optional needs a value before choose_look() can write through a reference to it. If
      // the name is refused, this plain look is discarded with the whole record.
      options.print_look = Look::plain;
      return choose_look(id, text, *options.print_look);
    case kPathFile:
      if (text.empty()) return UsageRefusal{invalid_value(id, text, "a file name")};
      options.path_file = std::string(text);
      break;
    case kOnce:
      options.once = true;
      break;
    case kText:
      if (text.empty()) return UsageRefusal{invalid_value(id, text, "the paper file's name")};
      options.mode = Mode::text;
      options.paper_file = text;
      break;
    case kPrint:
      if (text.empty()) return UsageRefusal{invalid_value(id, text, "a destination's name")};
      options.print_destination = std::string(text);
      break;
    case kPrintLast:
      return choose(id, text, options.print_last, {{"yes", true}, {"no", false}});
    // Help and version land here: parse_options() keeps track of them itself.
    default:
      break;
  }
  return std::nullopt;
}

// The paper file and the command after it, once the options are taken.
std::optional<UsageRefusal> take_operands(Options& options, std::vector<std::string_view> rest) {
  if (options.mode == Mode::text) {
    if (!rest.empty()) return UsageRefusal{"--text takes no other operand: " + quoted(rest[0])};
    return std::nullopt;
  }
  if (rest.empty()) return UsageRefusal{"missing PAPER_FILE"};
  options.paper_file = rest[0];
  if (rest.size() == 1) return std::nullopt;
  if (rest[1] != "--") {
    return UsageRefusal{"extra operand " + quoted(rest[1]) + " (a command comes after '--')"};
  }
  if (rest.size() == 2) return UsageRefusal{"no command after '--'"};
  options.command.assign(rest.begin() + 2, rest.end());
  options.mode = Mode::run_command;
  return std::nullopt;
}

}  // namespace

std::string pdf_beside(const std::string& paper_file) {
  const std::size_t name = paper_file.rfind('/') + 1;  // npos + 1 is 0
  const std::size_t dot = paper_file.rfind('.');
  std::string stem = paper_file;
  // A dot counts only inside the last path component and not as its first character: "a.d/roll"
  // gives "a.d/roll.pdf" and ".roll" gives ".roll.pdf", while "roll.txt" gives "roll.pdf".
  if (dot != std::string::npos && dot > name) stem.resize(dot);
  // A paper file that is itself called .pdf keeps its name and gets a second extension.
  if (stem + ".pdf" == paper_file) return paper_file + ".pdf";
  return stem + ".pdf";
}

std::variant<Options, UsageRefusal> parse_options(int argc, char* const* argv) {
  Options options;
  bool help = false;
  bool version = false;
  // "+": the options end at the paper file, so that the command's own are never taken here.
  // ":": a missing value is told apart from an unknown option.
  optind = 0;  // a whole new scan, whatever an earlier one left
  // Stops getopt_long from printing its own messages; refusals are returned as text instead.
  opterr = 0;
  for (;;) {
    int id = getopt_long(argc, argv, "+:hV", kLongOptions, nullptr);
    if (id == -1) break;
    if (id == 'h') id = kHelp;
    if (id == 'V') id = kVersion;
    // By now optind has moved past the option that lacks its value, so the word before it is the
    // one to name.
    if (id == ':') return UsageRefusal{"option " + quoted(argv[optind - 1]) + " needs a value"};
    if (id == '?') return UsageRefusal{unknown_option(argv[optind - 1], optopt)};
    help = help || id == kHelp;
    version = version || id == kVersion;
    if (std::optional<UsageRefusal> refusal = take(options, id, optarg)) return *refusal;
  }
  // Checked before the operands, so that --help works without a paper file. Help wins if both are
  // given, but a bad option anywhere in the scan has already been refused.
  if (help || version) {
    options.mode = help ? Mode::help : Mode::version;
    return options;
  }
  if (std::optional<UsageRefusal> refusal =
          take_operands(options, std::vector<std::string_view>(argv + optind, argv + argc))) {
    return *refusal;
  }
  // Text mode leaves here, before the PDF and printing rules below are applied.
  if (options.mode == Mode::text) return options;

  if (options.pdf_file.empty()) options.pdf_file = pdf_beside(options.paper_file);
  // Only a name given with --pdf can match, since pdf_beside() never returns the paper file's own
  // name. With --no-pdf nothing would be written, so the clash is let through.
  if (options.pdf && options.pdf_file == options.paper_file) {
    return UsageRefusal{"the PDF would overwrite the paper file " + quoted(options.paper_file)};
  }
  if (!options.print_destination) {
    if (!options.print_last) return UsageRefusal{"--print-last goes with --print DEST"};
    // A print_look that holds a value means the option was given, even if it named the default,
    // plain.
    if (options.print_look) return UsageRefusal{"--print-look goes with --print DEST"};
  }
  // The title is the file name without its directories; with no slash, npos + 1 is 0 and the whole
  // name is kept.
  options.pdf_options.title = options.paper_file.substr(options.paper_file.rfind('/') + 1);
  return options;
}

}  // namespace clacker::paper
