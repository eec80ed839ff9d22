// The machine database file's byte form; see machinefile.h.
#include "protocol/machinefile.h"

namespace ostrel {

// The size check bounds the value the u16 cast stores below, and the writer's limit leaves room
// for the length word and any report that passed it.
std::optional<Bytes> EncodeMachineFile(ByteView report) {
  if (report.size() > MAX_REPORT_SIZE) return std::nullopt;
  ByteWriter w(MAX_MACHINE_FILE);
  w.u16(static_cast<std::uint16_t>(report.size())).raw(report);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

std::optional<StoredReport> DecodeMachineFilePrefix(ByteView file) {
  ByteReader r(file);
  std::uint16_t length = r.u16();
  if (!r.ok()) return std::nullopt;
  // A successful u16 read means at least two bytes, so this subspan stays in range; a 5-byte file
  // whose length word says 10 yields its 3 report bytes, marked cut.
  ByteView there = file.subspan(2);
  if (there.size() < length) return StoredReport{there, true};
  return StoredReport{there.first(length), false};
}


bool IsPlainMachineName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    // Bytes below 0x20 cover NUL and every other control character, and 0x7F is DEL.
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace ostrel
