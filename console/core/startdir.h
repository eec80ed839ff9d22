// The console's start directory: the per-user data folder where "PostData",
// "QueryData", "BackUp" and "OstrelCliLog" live under their own names. It is
// fixed once at start, before any other thread runs, and only read after
// that; files in it are always reached by absolute path, so no thread ever
// changes the process's working directory.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// $XDG_DATA_HOME/ostrel, or ~/.local/share/ostrel when XDG_DATA_HOME is not
// an absolute path. Empty when neither can be told.
std::string DefaultStartDirectory();

// Makes the folder (and its parents) and takes it as the start directory;
// the folder itself gets mode 0700. False, with errno set, when it cannot be
// made. Tests point it at a temporary folder.
bool InitStartDirectory(const std::string& dir);

// The absolute path of a file of the start directory.
std::string StartPath(std::string_view fileName);

}  // namespace ostrel
