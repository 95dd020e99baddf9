// Files and commands that tests read: what a program left in a file, what a tool prints.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// The whole file, or empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// What a shell command writes to its standard output, once it has ended.
std::string command_output(const std::string& command);

}  // namespace e2e
