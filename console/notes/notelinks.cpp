// Finding links in a note's text.
#include "console/notes/notelinks.h"

#include <array>

namespace ostrel {
namespace {

constexpr std::array<std::u16string_view, 12> kStarts{
    u"http://", u"https://",    u"ftp://",    u"file://", u"mailto:", u"gopher://",
    u"nntp://", u"prospero://", u"telnet://", u"news:",   u"wais://", u"www.",
};

// Lowers ASCII capitals only; every other character comes back as it is.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool IsWordChar(char16_t c) {
  // Any character above 0x7F counts as part of a word, so a start glued to an accented letter, as
  // in "éwww.x", is not taken for a link.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c > 0x7F;
}

// Blanks, line and paragraph breaks, and what never stands inside a link.
bool EndsLink(char16_t c) {
  return c <= u' ' || c == 0x2028 || c == 0x2029 || c == 0xA0 || c == 0xFFFC || c == u'<' || c == u'>' || c == u'"';
}

// A sentence's last mark after a link belongs to the sentence.
bool Trailing(char16_t c) {
  return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u')' || c == u'\'';
}

std::size_t StartAt(std::u16string_view text, std::size_t i) {
  for (std::u16string_view start : kStarts) {
    if (text.size() - i <= start.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < start.size() && same; ++k) same = Lower(text[i + k]) == start[k];
    if (same) return start.size();
  }
  return 0;
}

}  // namespace

std::vector<LinkSpan> FindLinks(std::u16string_view text) {
  std::vector<LinkSpan> links;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && IsWordChar(text[i - 1])) continue;
    // Gives the length of the matched start, 0 when none matches.
    std::size_t scheme = StartAt(text, i);
    if (!scheme) continue;
    std::size_t end = i + scheme;
    while (end < text.size() && !EndsLink(text[end])) ++end;
    while (end > i + scheme && Trailing(text[end - 1])) --end;
    if (end == i + scheme) continue;
    links.push_back({i, end - i});
    // The loop's ++i resumes one past the terminator or trimmed mark at end, so spans never
    // overlap.
    i = end;
  }
  return links;
}

// Returns the first span that holds the position, or null; a position equal to start + length lies
// just past the link. The pointer stays valid only while the vector is unchanged.
const LinkSpan* LinkAt(const std::vector<LinkSpan>& links, std::size_t position) {
  for (const LinkSpan& link : links)
    if (position >= link.start && position < link.start + link.length) return &link;
  return nullptr;
}

}  // namespace ostrel
