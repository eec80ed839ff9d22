// Links in a note's text.
#include "console/notes/notelinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

std::vector<std::u16string> Found(std::u16string_view text) {
  std::vector<std::u16string> found;
  // Each span found is turned back into its text, so the tests can compare strings rather than
  // offsets.
  for (const LinkSpan& l : FindLinks(text)) found.emplace_back(text.substr(l.start, l.length));
  return found;
}

using V = std::vector<std::u16string>;

TEST(NoteLinks, TheSchemesAndWhereALinkEnds) {
  EXPECT_EQ(Found(u"see http://example.org/a?b=1, then"), (V{u"http://example.org/a?b=1"}));
  // The scheme matches in any case, and a trailing period is left out of the link.
  EXPECT_EQ(Found(u"HTTPS://Example.org."), (V{u"HTTPS://Example.org"}));
  EXPECT_EQ(Found(u"mail mailto:a@b.c or ftp://f/x"), (V{u"mailto:a@b.c", u"ftp://f/x"}));
  EXPECT_EQ(Found(u"(www.example.org)"), (V{u"www.example.org"}));
  EXPECT_EQ(Found(u"file://srv/share news:comp.lang telnet://h wais://w gopher://g nntp://n prospero://p"),
            (V{u"file://srv/share", u"news:comp.lang", u"telnet://h", u"wais://w", u"gopher://g", u"nntp://n",
               u"prospero://p"}));
  EXPECT_EQ(Found(u"<http://a.b>\"x"), (V{u"http://a.b"}));
}

TEST(NoteLinks, NotLinks) {
  // A scheme with nothing after it, a scheme inside a word, other schemes and backslash share
  // paths are all not links.
  EXPECT_EQ(Found(u"http:// alone, xhttp://a, javascript:alert(1), \\\\host\\share, plain text"), V{});
  EXPECT_EQ(Found(u""), V{});
  EXPECT_EQ(Found(u"http://"), V{});
}

TEST(NoteLinks, WhichLinkIsUnderAPosition) {
  std::vector<LinkSpan> links = FindLinks(u"a www.b.c d");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(LinkAt(links, 1), nullptr);
  EXPECT_EQ(LinkAt(links, 2), &links[0]);
  EXPECT_EQ(LinkAt(links, 8), &links[0]);
  // The link spans offsets 2 to 8: LinkAt counts its first offset but not the one just past its
  // end.
  EXPECT_EQ(LinkAt(links, 9), nullptr);
}

}  // namespace
}  // namespace ostrel
