// Harness set-up failures: a system call that must not fail did, so the test cannot run.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace e2e {

[[noreturn]] inline void throw_system_error(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace e2e
