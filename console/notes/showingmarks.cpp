// The file of the notes being shown.
#include "console/notes/showingmarks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "platform/atomicfile.h"
#include "platform/fileio.h"

namespace ostrel {
namespace {

// Far more than a file of every note number holds.
constexpr std::size_t kMaxFileSize = 1 << 20;

}  // namespace

std::vector<std::uint16_t> ShowingMarks::Left() const {
  std::vector<std::uint16_t> numbers;
  // Without a path there is no file, so nothing was left marked.
  if (path_.empty()) return numbers;
  std::optional<std::string> text = ReadWholeFile(path_, kMaxFileSize);
  if (!text) return numbers;
  std::size_t at = 0;
  while (at < text->size()) {
    // find gives npos for a last line without a newline; the clamp to the size still reads it, so
    // "7\n12" yields 7 and 12.
    std::size_t end = std::min(text->find('\n', at), text->size());
    std::uint16_t number = 0;
    const char* first = text->data() + at;
    const char* last = text->data() + end;
    auto [stop, error] = std::from_chars(first, last, number);
    // The whole line must be the number: "12\r", "12 ", an empty line, "-1" and "70000" (out of
    // range for 16 bits) are all passed over, and a repeated number is kept once.
    if (error == std::errc() && stop == last && first != last &&
        std::find(numbers.begin(), numbers.end(), number) == numbers.end())
      numbers.push_back(number);
    // After the last line end equals the size, so at passes it and the loop ends.
    at = end + 1;
  }
  return numbers;
}

bool ShowingMarks::Mark(const std::vector<std::uint16_t>& numbers) {
  bool added = false;
  for (std::uint16_t n : numbers)
    if (!IsMarked(n)) {
      marked_.push_back(n);
      added = true;
    }
  // The file is written only when a new number was added; the result is that write's success.
  return !added || Write();
}

void ShowingMarks::Clear(const std::vector<std::uint16_t>& numbers) {
  const std::size_t before = marked_.size();
  std::erase_if(marked_, [&numbers](std::uint16_t n) {
    return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
  });
  // Nothing removed leaves the file as it was, without a write.
  if (marked_.size() != before) Write();
}

void ShowingMarks::ClearAll() {
  marked_.clear();
  // Writes even when the list was already empty, so a file left by an earlier run is removed.
  Write();
}

bool ShowingMarks::IsMarked(std::uint16_t number) const {
  return std::find(marked_.begin(), marked_.end(), number) != marked_.end();
}

bool ShowingMarks::Write() {
  if (path_.empty()) return true;
  // An empty list removes the file instead of writing it empty; a file that is already gone counts
  // as success.
  if (marked_.empty()) return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
  std::string text;
  for (std::uint16_t n : marked_) text += std::to_string(n) + '\n';
  return ReplaceFileAtomically(path_, text, 0600);
}

}  // namespace ostrel
