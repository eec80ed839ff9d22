// Small readers of the probe's sources: paths below a root, short system
// files, directory listings, trimming.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::hardware {

// `path` (absolute) below `root`; "/" leaves it as it is.
std::string InRoot(const std::string& root, std::string_view path);
// True when the probe looks at this machine itself, not at a fixture tree.
bool IsLiveRoot(const std::string& root);

// The whole file when it is at most `cap` bytes long (proc and sys files
// report no size, so the cap is enforced while reading).
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t cap = 1 << 20);
// The first line of a small file, trimmed; "" when it cannot be read.
std::string ReadFirstLine(const std::string& path);
// Names in a directory (no "." or ".."), sorted; empty when unreadable.
std::vector<std::string> ListDirectory(const std::string& path);
// The last component of a symbolic link's target, or "".
std::string LinkTargetName(const std::string& path);
bool IsDirectory(const std::string& path);

std::string_view Trim(std::string_view s);
// "key : value" or "KEY=value" split at the first `sep`, both sides trimmed.
bool SplitField(std::string_view line, char sep, std::string_view& key, std::string_view& value);
bool StartsWith(std::string_view s, std::string_view prefix);

}  // namespace ostrel::hardware
