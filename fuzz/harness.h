// What the fuzz targets share: the entry point every target defines, a check
// that stops the run when a parser breaks its own promise, and the ways to
// hand a target's bytes to code that reads a socket, a reader or a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/socket.h"
#include "protocol/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// An invariant of the code under test; a failure is a finding like a crash.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);    \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace ostrel::fuzz {

// The most a socket-fed target takes: the whole input must sit in the socket
// buffer before the reader starts, with nobody writing beside it.
inline constexpr std::size_t kMaxSocketInput = 64 * 1024;

// The read end of a connected socket pair that holds the bytes and then the
// peer's close, so that a reader meets the end of input as a closed peer.
// Invalid when the pair cannot be made or the bytes do not fit.
Socket FeedSocket(ByteView bytes);

// The bytes handed out in order, as a connection's exact reads would: a read
// of more than is left fails. Pass it by std::ref to keep `at`, the count of
// bytes taken.
struct ExactReader {
  ByteView bytes;
  std::size_t at = 0;
  bool operator()(void* buf, std::size_t n) {
    if (n > bytes.size() - at) return false;
    if (n) std::memcpy(buf, bytes.data() + at, n);
    at += n;
    return true;
  }
};

// A path that reads as the bytes (an anonymous memory file); empty on failure.
// Each slot (0 to 3) is one file, which keeps the bytes until its next call.
std::string FeedFile(ByteView bytes, int slot = 0);

}  // namespace ostrel::fuzz
