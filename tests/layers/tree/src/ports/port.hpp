/*
 * An interface through which console code gets a value without knowing its source.
 */
#pragma once

namespace clacker::ports {

class Port {
 public:
  virtual ~Port() = default;
  virtual int value() = 0;
};

}  // namespace clacker::ports
