// Where each run's bytes begin in the paper file, kept in a small index beside it (PAPER.runs),
// since the paper file itself holds exactly the bytes received and nothing else: a first line
// that names it, then one line per run start, "OFFSET" or "OFFSET fresh-sheet" (the run before
// it ended with its sheet taken out of the printer). An index that is missing, cut short or that
// does not fit the paper file (an offset past its end, offsets out of order) is rebuilt: all that
// the file holds counts as one run. A file of that name that is no such index is another's, and
// is left alone. The index is written aside and renamed, so a reader never sees half of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paper/model/page_model.hpp"

namespace clacker::paper {

// The index's path for a paper file.
std::string runs_path(const std::string& paper_file);

// The first line of every index.
inline constexpr std::string_view kRunsHeading =
    "# clacker-paper: where each run's bytes begin in the paper file\n";

// The run starts that the index's text records, for a paper file of paper_size bytes; empty
// when it records none that fit.
std::vector<RunStart> parse_runs(std::string_view text, std::uint64_t paper_size);
std::string runs_text(const std::vector<RunStart>& runs);

// The runs recorded beside the paper file, or one run from its first byte where there is no
// usable index; nullopt when the index's name is another's file.
std::optional<std::vector<RunStart>> read_runs(const std::string& paper_file,
                                               std::uint64_t paper_size);
// Writes the index; 0 or the errno of the failing call.
int write_runs(const std::string& paper_file, const std::vector<RunStart>& runs);

// Adds a run start after the others: this run's own where the paper file ends now, or, at its
// end, the fresh sheet that the next run begins on. Starts at one offset are one, on a fresh
// sheet if either is.
void add_run(std::vector<RunStart>& runs, RunStart start);

}  // namespace clacker::paper
