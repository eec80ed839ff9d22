// Windows-1252 text in edits.
#include "console/core/gui/cp1252validator.h"

#include <string>

#include "platform/textcodec.h"

namespace ostrel {

// Every code point is checked, and the whole input is Invalid at the first one without a
// Windows-1252 byte. Intermediate is never returned and the cursor position is not used.
QValidator::State Cp1252Validator::validate(QString& input, int&) const {
  for (char32_t c : input.toUcs4())
    if (CodePointToCp1252(c) < 0) return Invalid;
  return Acceptable;
}

// Writes one byte per code point, with '?' for any code point that has no mapping.
std::string ToCp1252(const QString& text) {
  std::string out;
  for (char32_t c : text.toUcs4()) {
    int b = CodePointToCp1252(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

}  // namespace ostrel
