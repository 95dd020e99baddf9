/*
 * Creates a uniquely named directory on construction and deletes it on destruction.
 */
#include "harness/typing_scratch_directory.hpp"

#include <cstdlib>
#include <system_error>

#include "harness/system_error.hpp"

namespace e2e {

ScratchDirectory::ScratchDirectory() {
  std::string name = (std::filesystem::temp_directory_path() / "clacker-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so name then holds the real path.
  if (mkdtemp(name.data()) == nullptr) throw_system_error("mkdtemp");
  path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace e2e
