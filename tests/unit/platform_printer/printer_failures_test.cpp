/*
 * Checks how a report of a failed print is sorted into the kind of failure the console knows. Each
 * row is a complete report with the one kind it must give, and a single loop runs them all. The
 * error code is often not enough: the same code can lead to different kinds depending on the
 * device class, the status bits, or the flags for a passed deadline and a hang-up.
 */
#include "platform/printer/printer_failures.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace clacker::platform {
namespace {

using console::PrinterFailure;
using Device = PrinterDeviceClass;

// Both bits are set when all is well, so a fault shows as a missing bit. Paper out works the other
// way and is added on top: with kHealthy alone EIO sorts as other, with the paper bit added as
// out_of_paper.
constexpr std::uint8_t kHealthy = kStatusSelected | kStatusNoError;

struct SortCase {
  const char* name;
  // Filled by position in the rows: device, error code, deadline passed, hung up, status. Empty
  // braces at the end mean that no status could be read, which is not the same as a status of
  // zero.
  PrinterFailureReport report;
  PrinterFailure expected;
};

TEST(SortPrinterFailure, Table) {
  // Rows that share a code show what decides. EIO with only the no-error bit is not_ready, with
  // only the selected bit write_fault; without a status it is unavailable on a terminal but other
  // on a usb printer. ENOTCONN is not_ready on a network printer and other on a terminal. When
  // adding a code, add a row for each device class that treats it differently.
  const std::vector<SortCase> cases{
      {"deadline", {Device::parallel_printer, 0, true, false, {}}, PrinterFailure::not_ready},
      {"hang-up", {Device::terminal, 0, false, true, {}}, PrinterFailure::unavailable},
      {"socket timed out",
       {Device::network_printer, ETIMEDOUT, false, false, {}},
       PrinterFailure::not_ready},
      {"socket not connected",
       {Device::network_printer, ENOTCONN, false, false, {}},
       PrinterFailure::not_ready},
      {"paper out", {Device::usb_printer, ENOSPC, false, false, {}}, PrinterFailure::out_of_paper},
      {"full device",
       {Device::other_device, ENOSPC, false, false, {}},
       PrinterFailure::out_of_paper},
      {"EIO paper bit",
       {Device::parallel_printer, EIO, false, false, kHealthy | kStatusPaperOut},
       PrinterFailure::out_of_paper},
      {"EIO off-line",
       {Device::parallel_printer, EIO, false, false, kStatusNoError},
       PrinterFailure::not_ready},
      {"EIO error bit",
       {Device::usb_printer, EIO, false, false, kStatusSelected},
       PrinterFailure::write_fault},
      {"EIO healthy status",
       {Device::parallel_printer, EIO, false, false, kHealthy},
       PrinterFailure::other},
      {"EIO no status", {Device::usb_printer, EIO, false, false, {}}, PrinterFailure::other},
      {"EIO terminal hung up",
       {Device::terminal, EIO, false, false, {}},
       PrinterFailure::unavailable},
      {"EIO socket", {Device::network_printer, EIO, false, false, {}}, PrinterFailure::other},
      {"missing", {Device::other_device, ENOENT, false, false, {}}, PrinterFailure::unavailable},
      {"name too long",
       {Device::other_device, ENAMETOOLONG, false, false, {}},
       PrinterFailure::unavailable},
      {"symbolic link loop",
       {Device::other_device, ELOOP, false, false, {}},
       PrinterFailure::unavailable},
      {"no port", {Device::parallel_printer, ENXIO, false, false, {}}, PrinterFailure::unavailable},
      {"unplugged", {Device::usb_printer, ENODEV, false, false, {}}, PrinterFailure::unavailable},
      {"refused",
       {Device::network_printer, ECONNREFUSED, false, false, {}},
       PrinterFailure::unavailable},
      {"unreachable",
       {Device::network_printer, EHOSTUNREACH, false, false, {}},
       PrinterFailure::unavailable},
      {"no network",
       {Device::network_printer, ENETUNREACH, false, false, {}},
       PrinterFailure::unavailable},
      {"no permission",
       {Device::other_device, EACCES, false, false, {}},
       PrinterFailure::write_protected},
      {"not permitted",
       {Device::other_device, EPERM, false, false, {}},
       PrinterFailure::write_protected},
      {"read-only",
       {Device::other_device, EROFS, false, false, {}},
       PrinterFailure::write_protected},
      {"open elsewhere",
       {Device::parallel_printer, EBUSY, false, false, {}},
       PrinterFailure::write_protected},
      {"reset", {Device::network_printer, ECONNRESET, false, false, {}}, PrinterFailure::other},
      {"broken pipe", {Device::network_printer, EPIPE, false, false, {}}, PrinterFailure::other},
      {"not connected outside sockets",
       {Device::terminal, ENOTCONN, false, false, {}},
       PrinterFailure::other},
      {"anything else", {Device::other_device, EINVAL, false, false, {}}, PrinterFailure::other},
  };
  for (const SortCase& c : cases) {
    EXPECT_EQ(sort_printer_failure(c.report), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace clacker::platform
