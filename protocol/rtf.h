// Plain text inside the RTF of a note body: the one escaper for every place
// the suite puts outside text into RTF it builds (Driftcard's frame around a
// caller's text, the product name of the licence alert), so that no text can
// turn into RTF commands.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// "\", "{" and "}" escaped with a backslash; a line feed ends a paragraph
// ("\par" and the line feed); a carriage return stays as it is (RTF readers
// pass over it); every other byte below 0x20 and every byte from 0x80 on
// becomes \'hh.
std::string EscapeRtfText(std::string_view text);

}  // namespace ostrel
