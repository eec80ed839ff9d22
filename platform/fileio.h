// Whole reads and writes on a file descriptor: the loops that go on after a
// short count or an interrupted call, kept here so that no caller writes its
// own.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace ostrel {

// Reads until n bytes are in or the file ends. The count read, or -1 on an
// error (errno set).
long ReadUpTo(int fd, void* buf, std::size_t n);
// Reads exactly n bytes; false at an early end (errno 0) or on an error.
bool ReadFully(int fd, void* buf, std::size_t n);
// Writes all n bytes; false on an error (errno set).
bool WriteFully(int fd, const void* buf, std::size_t n);

// What is left to read of fd, at most `cap` bytes, read in pieces (files of
// /proc say no size; `sizeHint` is what the file says it holds). None with
// errno set when it cannot be read, EFBIG when it holds more than `cap` bytes.
std::optional<std::string> ReadToEnd(int fd, std::size_t cap, std::size_t sizeHint = 0);
// The same for a whole regular file, opened by its path; anything else in
// its place (a folder, a FIFO, a device) is refused (EISDIR, EINVAL). The
// file's status as it was opened goes to *info when the caller wants it.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t cap, struct stat* info = nullptr);
// Whether the path names a regular file this process can open for reading.
bool IsReadableRegularFile(const std::string& path);

}  // namespace ostrel
