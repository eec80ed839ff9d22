// Replacing a store file whole: the bytes go to a temporary file in the same
// folder, are synced, and the temporary is renamed over the old file, so a
// crash leaves the old file or the new one, never half of one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ostrel {

// The prefix of our temporary names; directory listings skip such files.
inline constexpr std::string_view kTempPrefix = ".ostrel-tmp-";

// A new temporary file in the folder of `path`, named after it, only this
// user can read (0600), open for writing: its descriptor, and its name in
// *tmpPath; -1 with errno set on failure. Renamed over `path` it replaces
// that file whole; until then directory listings and start-up treat it as
// our leftover.
int CreateTemporaryFile(const std::string& path, std::string* tmpPath);
// False on any failure (errno set); the old file is then untouched. Written
// by root, the new file keeps the old one's owner and group (a new file gets
// the folder's), so that a service's files stay readable to the service.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);
// The same with the content written by `write` into the temporary file's
// descriptor (which it must not close); false when `write` is.
bool ReplaceFileWith(const std::string& path, const std::function<bool(int fd)>& write, mode_t mode = 0644);
bool IsTemporaryName(std::string_view fileName);
// The mode a document the user saves gets, as any program's would: 0666
// less the process's umask (read without changing it, so that no other
// thread creates a file under a changed mask meanwhile).
mode_t DocumentMode();
// Removes the temporary files a process that ended mid-write left in the
// folder ("" is the working directory); only one writer may use it then.
void RemoveTemporaryFiles(const std::string& dir);

}  // namespace ostrel
