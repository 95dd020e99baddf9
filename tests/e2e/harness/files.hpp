// Files and commands that tests read: what a program left in a file, what a tool prints.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// The whole file, or empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A word for a shell command line, in single quotes, as the shell takes it back unchanged.
std::string shell_quoted(const std::string& word);

// What a shell command writes to its standard output, once it has ended.
std::string command_output(const std::string& command);

}  // namespace e2e
