// The owner line that clacker-paper writes beside its link and the typewriter reads: what one
// writes the other reads back whole, and a line cut short or not clacker-paper's names nobody.
#include "platform/printer/virtual_printer_owner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clacker::platform {
namespace {

TEST(VirtualPrinterOwner, WhatIsWrittenIsReadBackAndNothingElseIs) {
  const VirtualPrinterOwner owner{
      .pid = 4242, .rdev = 34823, .inode = 59, .made_s = 1798251970, .made_ns = 501790288};
  const std::string line = virtual_printer_owner_line(owner);
  EXPECT_EQ(line, "clacker-paper 4242 34823 59 1798251970.501790288\n");
  EXPECT_EQ(parse_virtual_printer_owner(line), owner);
  const std::vector<std::string> refused{
      "",
      "clacker-paper 4242 34823 59 1798251970.501790288",  // cut before its line end
      "clacker-paper 4242 34823 59 1798251970.\n",
      "clacker-paper 4242 34823 59\n",
      "clacker-paper 0 34823 59 1.2\n",
      "clacker-paper -7 34823 59 1.2\n",
      "clacker-paper 4242 34823 59 1.2 extra\n",
      "someone 4242 34823 59 1.2\n",
  };
  for (const std::string& content : refused) {
    EXPECT_EQ(parse_virtual_printer_owner(content), std::nullopt) << content;
  }
}

}  // namespace
}  // namespace clacker::platform
