// The byte codec of every wire record and binary file of the suite:
// little-endian integers packed without gaps, counted strings (u16 length,
// then the bytes, no terminator) and a few u32-counted lists.
//
// ByteWriter never grows past its limit and ByteReader never reads past its
// end: a write or read that does not fit sets a sticky failure flag, writes or
// yields nothing, and every later call is a no-op. Check ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string AsString(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
// The same bytes seen as text, not copied.
inline std::string_view AsText(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

class ByteWriter {
 public:
  explicit ByteWriter(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

  ByteWriter& u8(std::uint8_t v);
  ByteWriter& u16(std::uint16_t v);
  ByteWriter& u16be(std::uint16_t v);
  ByteWriter& u32(std::uint32_t v);
  ByteWriter& f32(float v);  // the raw IEEE-754 bits, little-endian
  ByteWriter& raw(ByteView b);
  ByteWriter& raw(std::string_view s) { return raw(AsBytes(s)); }
  // A counted string; fails when the text is longer than 65535 bytes.
  ByteWriter& str16(std::string_view s);
  // A u32 length, then the bytes.
  ByteWriter& str32(std::string_view s);

  // Overwrites a u16/u32 already written at pos (for lengths known only later).
  void patchU16(std::size_t pos, std::uint16_t v);
  void patchU32(std::size_t pos, std::uint32_t v);

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  std::size_t size() const { return buf_.size(); }
  std::size_t limit() const { return limit_; }
  const Bytes& bytes() const { return buf_; }
  Bytes take() { return std::move(buf_); }

 private:
  bool room(std::uint64_t n);
  Bytes buf_;
  std::size_t limit_;
  bool ok_ = true;
};

class ByteReader {
 public:
  explicit ByteReader(ByteView data) : data_(data) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint16_t u16be();
  std::uint32_t u32();
  float f32();
  // A counted string; fails on a count that runs past the end, and then
  // moves nothing, not even past the count.
  std::string str16();
  // A u32-counted string, refused above maxLength before anything is copied.
  std::string str32(std::uint32_t maxLength = std::numeric_limits<std::uint32_t>::max());
  ByteView raw(std::size_t n);
  void skip(std::size_t n) { (void)raw(n); }

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  bool atEnd() const { return ok_ && pos_ == data_.size(); }

 private:
  bool need(std::uint64_t n);
  ByteView data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Two-byte little-endian code, the whole of every datagram.
inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Four-byte little-endian values: sizes, ids, counts.
inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(LoadU16(p)) | static_cast<std::uint32_t>(LoadU16(p + 2)) << 16;
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
  StoreU16(p, static_cast<std::uint16_t>(v));
  StoreU16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
// Big-endian values, as the picture formats a note carries keep them.
inline std::uint32_t LoadBig16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
inline std::uint32_t LoadBig32(const std::uint8_t* p) { return LoadBig16(p) << 16 | LoadBig16(p + 2); }
inline void StoreBig32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace ostrel
