// What the fuzz targets share: the entry point every target defines, a check
// that stops the run when a parser breaks its own promise, and the ways to
// hand a target's bytes to code that reads a socket or a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// A path that reads as the bytes (an anonymous memory file); empty on failure.
// Each slot (0 to 3) is one file, which keeps the bytes until its next call.
std::string FeedFile(ByteView bytes, int slot = 0);

}  // namespace ostrel::fuzz
