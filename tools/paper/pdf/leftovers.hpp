// Temporary files and directories that a run leaves only when it is killed outright (SIGKILL, a
// crash): their names carry the process id of the run that made them, so that a later run tells
// the leftovers of an ended run from the files of one still running, and removes them.
#pragma once

#include <string>

namespace clacker::paper {

// "PREFIXclacker-paper-PID.XXXXXX" in directory: a mkstemp or mkdtemp pattern of this run.
std::string temporary_pattern(const std::string& directory, const std::string& prefix);

// Removes what runs no longer running left in directory under names made by temporary_pattern
// with this prefix (a directory with the files in it). Failures are left unsaid: a leftover
// that cannot be removed harms nobody.
void remove_leftovers(const std::string& directory, const std::string& prefix);

// The temporary version of path beside it, and the leftovers of earlier runs for path.
std::string temporary_pattern_beside(const std::string& path);
void remove_leftovers_beside(const std::string& path);

}  // namespace clacker::paper
