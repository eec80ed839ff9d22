// The link rules: which texts open at once, which only after a question,
// and that the text is opened as it stands.
#include "console/core/hyperlinks.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

TEST(Links, ClassifiedBySchemeInLowerCaseAndOpenedAsWritten) {
  // Each case gives the typed text, the action expected and the URL that would be opened.
  const struct {
    const char* text;
    LinkAction action;
    const char* url;
  } cases[] = {
      {"http://example.org/Day", LinkAction::Open, "http://example.org/Day"},
      {"HTTPS://Example.org/A", LinkAction::Open, "HTTPS://Example.org/A"},
      {"ftp://files.example.org", LinkAction::Open, "ftp://files.example.org"},
      {"mailto:desk@example.org", LinkAction::Open, "mailto:desk@example.org"},
      {"  www.example.org/History  ", LinkAction::Open, "http://www.example.org/History"},
      {"file:///etc/passwd", LinkAction::AskFirst, "file:///etc/passwd"},
      {"/home/user/run.sh", LinkAction::AskFirst, "file:///home/user/run.sh"},
      {"\\\\server\\share\\setup.exe", LinkAction::AskFirst, "smb://server/share/setup.exe"},
      {"gopher://old.example.org", LinkAction::AskFirst, "gopher://old.example.org"},
      {"javascript:alert(1)", LinkAction::AskFirst, "javascript:alert(1)"},
      {"http:no-slashes", LinkAction::AskFirst, "http:no-slashes"},
      {"C:\\Windows\\notepad.exe", LinkAction::AskFirst, "C:\\Windows\\notepad.exe"},
      {"", LinkAction::Ignore, ""},
      {" \t\n", LinkAction::Ignore, ""},
  };
  for (const auto& c : cases) {
    LinkTarget t = ClassifyLink(c.text);
    EXPECT_EQ(t.action, c.action) << c.text;
    EXPECT_EQ(t.url, c.url) << c.text;
  }
}

TEST(Links, OnlyConfirmedLinksOfTheSecondKindReachTheOpener) {
  std::vector<std::string> asked, opened;
  bool answer = false;
  // The first function asks the user and returns the answer; the second opens a URL and reports
  // success. Both record what they were given.
  LinkOpener opener{[&](const std::string& q) {
                      asked.push_back(q);
                      return answer;
                    },
                    [&](const std::string& url) {
                      opened.push_back(url);
                      return true;
                    }};
  // An Open link goes straight to the opener without any question.
  EXPECT_TRUE(OpenLink("https://example.org", opener));
  EXPECT_TRUE(asked.empty());

  // An AskFirst link puts a question naming the URL; a "no" leaves the opener uncalled, and
  // OpenLink returns false.
  EXPECT_FALSE(OpenLink("file:///tmp/x", opener));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("file:///tmp/x"), std::string::npos);

  answer = true;
  EXPECT_TRUE(OpenLink("file:///tmp/x", opener));
  // Blank text is ignored: nothing is asked or opened, and OpenLink returns false.
  EXPECT_FALSE(OpenLink("   ", opener));
  // Only the link opened at once and the confirmed one reached the opener.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org", "file:///tmp/x"}));
}

}  // namespace
}  // namespace ostrel
