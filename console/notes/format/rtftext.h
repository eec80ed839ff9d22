// Text inside RTF: the escapes the writer uses for a run's text, and the
// Windows-1252 decoding the reader uses for "\'hh" and plain bytes.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Appends UTF-8 text as RTF: "\", "{" and "}" escaped, a tab as "\tab", a
// line break as "\line", Windows-1252 characters as themselves or "\'hh",
// every other character as "\uN?". `afterWord` says whether a control word
// was written last (text must then be kept apart by a blank) and is kept up
// to date. Other control characters are left out.
void AppendRtfText(std::string& out, std::string_view utf8, bool& afterWord);

}  // namespace ostrel
