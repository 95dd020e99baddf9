// clacker-paper's command line, parsed once into one record, as GNU programs take theirs
// (getopt_long: long options, abbreviations, "--name=value"). Options come before the paper
// file; what follows "--" after it is the command, untouched. Pure: a refusal is returned as its
// wording, never printed here.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "paper/pdf/pdf_writer.hpp"

namespace clacker::paper {

enum class Mode {
  run_command,  // PAPER_FILE -- COMMAND...: print while the command runs
  background,   // PAPER_FILE alone: tell the printer's path and print until told to stop
  text,         // --text PAPER_FILE
  help,
  version,
};

struct Options {
  Mode mode = Mode::background;
  std::string paper_file;
  bool pdf = true;
  std::string pdf_file;    // PAPER_FILE with .pdf in place of its extension unless --pdf
  PdfOptions pdf_options;  // its media is chosen at start, from paper_name or the system
  std::optional<std::string> paper_name;  // --paper NAME: libpaper's or the destination's
  std::optional<std::string> path_file;
  bool once = false;
  // Page printing: every finished page sent as its own job to a print destination.
  std::optional<std::string> print_destination;  // --print DEST
  bool print_last = true;                        // --print-last yes|no: the last, partial page
  std::optional<Look> print_look;                // --print-look: the printed sheets' (plain)
  std::vector<std::string> command;              // the program and its arguments
};

// What was wrong with the command line, as one line without the program's name.
struct UsageRefusal {
  std::string message;
};

std::variant<Options, UsageRefusal> parse_options(int argc, char* const* argv);

// The paper file's name with the extension .pdf in place of its own.
std::string pdf_beside(const std::string& paper_file);

}  // namespace clacker::paper
