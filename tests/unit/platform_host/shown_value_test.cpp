// Values repeated in messages: no control character reaches the terminal, every other character
// comes through as it was.
#include "platform/io/shown_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clacker::platform {
namespace {

TEST(ShownValue, ControlCharactersBecomeVisibleAndTheRestStays) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"/srv/paper/lp 1.txt", "/srv/paper/lp 1.txt"},
      {"a\x1b]0;title\x07z", "a?]0;title?z"},
      {"line\nfeed\r\ttab\x7f", "line?feed??tab?"},
      {"\xc2\x9b"
       "31m",
       "?31m"},  // CSI as UTF-8
      {"\x9b"
       "31m \x85",
       "?31m ?"},  // CSI and NEL as lone bytes
      {"\xc3\xa9l\xc3\xa9ment \xe2\x82\xac", "\xc3\xa9l\xc3\xa9ment \xe2\x82\xac"},  // UTF-8
      {"\xc2\xa0no-break", "\xc2\xa0no-break"},  // U+00A0 is no control
      {"caf\xe9", "caf\xe9"},                    // a Latin-1 byte stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_whole(c.value), c.shown) << c.value;
    EXPECT_EQ(shown_value(c.value), c.shown) << c.value;
  }
}

TEST(ShownValue, AnEnvironmentValueIsCutAndANameIsNot) {
  const std::string long_value(100, 'x');
  EXPECT_EQ(shown_value(long_value), std::string(60, 'x') + "...");
  EXPECT_EQ(shown_whole(long_value), long_value);
}

}  // namespace
}  // namespace clacker::platform
