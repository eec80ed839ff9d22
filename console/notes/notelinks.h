// Links in a note's text, found as the user sees them: a word that starts
// with one of the schemes a note's links may have (http://, https://,
// ftp://, file://, mailto:, gopher://, nntp://, prospero://, telnet://,
// news:, wais://) or with "www.", up to the next blank, without the
// punctuation that ends a sentence. They are marked on the screen only,
// never written into the note's RTF; what happens when one is opened is the
// shared link rules' (console/core/hyperlinks.h).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ostrel {

struct LinkSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  bool operator==(const LinkSpan&) const = default;
};

// The links of one paragraph's text (UTF-16, as the editor holds it).
std::vector<LinkSpan> FindLinks(std::u16string_view text);
// The link that covers the position, if any.
const LinkSpan* LinkAt(const std::vector<LinkSpan>& links, std::size_t position);

}  // namespace ostrel
