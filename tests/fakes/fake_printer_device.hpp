// A printer device in memory: records the bytes it takes and fails where the test says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ports/printer_port.hpp"

namespace clacker::fakes {

class FakePrinterDevice : public console::PrinterDevice {
 public:
  console::PrinterFailure printer_device_open() override {
    ++open_calls;
    if (open_failure == console::PrinterFailure::none) is_open = true;
    return open_failure;
  }

  console::PrinterDeviceQuery printer_device_query() override {
    ++query_calls;
    return query;
  }

  bool printer_port_present() override { return port_present; }

  void printer_line_begins(std::size_t wire_bytes) override {
    announced_lines.push_back(wire_bytes);
  }

  // Write number fail_on_write (counting from 1) fails with write_failure and takes nothing.
  console::PrinterFailure printer_device_write(std::uint8_t byte) override {
    ++write_calls;
    if (!is_open) return console::PrinterFailure::other;
    if (write_calls == fail_on_write) return write_failure;
    bytes.push_back(byte);
    return console::PrinterFailure::none;
  }

  // Fails with wait_failure once wait_calls reaches fail_on_wait; records how much it had then.
  console::PrinterFailure printer_device_wait_taken() override {
    ++wait_calls;
    bytes_at_waits.push_back(bytes.size());
    return wait_calls == fail_on_wait ? wait_failure : console::PrinterFailure::none;
  }

  void printer_device_close() override {
    ++close_calls;
    if (on_close) on_close();
    is_open = false;
  }

  // What the test sets.
  console::PrinterFailure open_failure = console::PrinterFailure::none;
  console::PrinterDeviceQuery query{true, false, console::PrinterFailure::none};
  bool port_present = true;
  std::size_t fail_on_write = 0;  // 0: never
  console::PrinterFailure write_failure = console::PrinterFailure::other;
  std::size_t fail_on_wait = 0;  // 0: never
  console::PrinterFailure wait_failure = console::PrinterFailure::not_ready;
  std::function<void()> on_close;  // runs as the close begins, as long as a close may wait

  // What the device saw.
  std::vector<std::uint8_t> bytes;
  bool is_open = false;
  int open_calls = 0;
  int query_calls = 0;
  std::size_t write_calls = 0;
  int close_calls = 0;
  std::size_t wait_calls = 0;
  std::vector<std::size_t> bytes_at_waits;
  std::vector<std::size_t> announced_lines;  // what printer_line_begins was told, line by line
};

}  // namespace clacker::fakes
