#include "protocol/rtf.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(EscapeRtfText, OutsideTextNeverBecomesRtf) {
  struct Case {
    std::string_view text;
    const char* rtf;
  } cases[] = {
      {"plain text", "plain text"},
      {"{\\b bold}", "\\{\\\\b bold\\}"},
      {"a\nb", "a\\par\nb"},
      {"a\r\nb\r", "a\r\\par\nb\r"},  // a carriage return is passed over by RTF readers
      {"caf\xe9 \x80", "caf\\'e9 \\'80"},
      {std::string_view("\x01\t\0", 3), "\\'01\\'09\\'00"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeRtfText(c.text), c.rtf) << c.rtf;
}

}  // namespace
}  // namespace ostrel
