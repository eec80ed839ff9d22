// Forwarded notes in tests: one made from the bytes a server sends after
// the MESSAGE code goes through the command port's own reader, so a test's
// note is measured as a real one is; and a note seen as its parts, to compare.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "console/core/link/commandlistener.h"
#include "console/core/link/commandreader.h"
#include "golden.h"
#include "protocol/noterecord.h"

namespace ostrel::testing {

// None when the port would not hand the note over: cut short, or past a cap.
inline std::optional<ForwardedNote> ReadForwardedNote(ByteView afterCode) {
  CommandReader reader(CommandLimits::Defaults().caps);
  reader.Take(Hex("05 10"));
  reader.Take(afterCode);
  return reader.TakeNote();
}

// The message ID, header, control and data buffers.
using NoteParts = std::tuple<std::uint32_t, Bytes, Bytes, Bytes>;
inline NoteParts Parts(const ForwardedNote& note) {
  auto copy = [](ByteView b) { return Bytes(b.begin(), b.end()); };
  return {note.id(), copy(note.header()), copy(note.control()), copy(note.body())};
}

}  // namespace ostrel::testing
