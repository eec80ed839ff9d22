// Bounded little-endian writer and reader; see bytes.h.
#include "protocol/bytes.h"


#include <bit>
#include <cstring>

namespace ostrel {

// Failure is sticky: once ok_ is false every later write does nothing, so a caller checks once at
// the end. The test subtracts rather than adds so a huge n cannot wrap the sum.
bool ByteWriter::room(std::uint64_t n) {
  if (!ok_ || n > limit_ - buf_.size()) {
    ok_ = false;
    return false;
  }
  return true;
}

ByteWriter& ByteWriter::u8(std::uint8_t v) {
  if (room(1)) buf_.push_back(v);
  return *this;
}

// Little-endian, low byte first: 0x1234 is written 34 12; u16be below writes 12 34.
ByteWriter& ByteWriter::u16(std::uint16_t v) {
  if (room(2)) {
    buf_.push_back(static_cast<std::uint8_t>(v));
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return *this;
}

ByteWriter& ByteWriter::u16be(std::uint16_t v) {
  if (room(2)) {
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
    buf_.push_back(static_cast<std::uint8_t>(v));
  }
  return *this;
}

ByteWriter& ByteWriter::u32(std::uint32_t v) {
  if (room(4)) {
    for (int shift = 0; shift < 32; shift += 8) buf_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return *this;
}

ByteWriter& ByteWriter::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }

ByteWriter& ByteWriter::raw(ByteView b) {
  if (room(b.size())) buf_.insert(buf_.end(), b.begin(), b.end());
  return *this;
}

ByteWriter& ByteWriter::str16(std::string_view s) {
  // A longer string fails the writer instead of writing a count that wraps.
  if (s.size() > 0xFFFF) {
    ok_ = false;
    return *this;
  }
  // Room for the count and body is checked together, so a count is never written without its
  // bytes.
  if (room(2 + static_cast<std::uint64_t>(s.size()))) {
    u16(static_cast<std::uint16_t>(s.size()));
    raw(s);
  }
  return *this;
}

ByteWriter& ByteWriter::str32(std::string_view s) {
  if (s.size() > 0xFFFFFFFFull) {
    ok_ = false;
    return *this;
  }
  if (room(4 + static_cast<std::uint64_t>(s.size()))) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s);
  }
  return *this;
}

// Overwrites bytes already written, such as a count reserved before its contents were known; it
// neither grows the buffer nor checks ok_.
void ByteWriter::patchU16(std::size_t pos, std::uint16_t v) {
  if (pos + 2 <= buf_.size()) StoreU16(&buf_[pos], v);
  else ok_ = false;
}

void ByteWriter::patchU32(std::size_t pos, std::uint32_t v) {
  if (pos + 4 > buf_.size()) {
    ok_ = false;
    return;
  }
  for (int i = 0; i < 4; ++i) buf_[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Same sticky rule as the writer; a failed read yields 0 or an empty result and moves nothing.
bool ByteReader::need(std::uint64_t n) {
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    return false;
  }
  return true;
}

std::uint8_t ByteReader::u8() { return need(1) ? data_[pos_++] : 0; }

std::uint16_t ByteReader::u16() {
  if (!need(2)) return 0;
  std::uint16_t v = LoadU16(&data_[pos_]);
  pos_ += 2;
  return v;
}

std::uint16_t ByteReader::u16be() {
  if (!need(2)) return 0;
  std::uint16_t v = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
  pos_ += 2;
  return v;
}

std::uint32_t ByteReader::u32() {
  if (!need(4)) return 0;
  std::uint32_t v = 0;
  // Built from the highest byte down: bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + i];
  pos_ += 4;
  return v;
}

float ByteReader::f32() { return std::bit_cast<float>(u32()); }

ByteView ByteReader::raw(std::size_t n) {
  if (!need(n)) return {};
  ByteView v = data_.subspan(pos_, n);
  pos_ += n;
  return v;
}

std::string ByteReader::str16() {
  // Whole or nothing: a count that runs past the end leaves the position
  // where it was, so the caller still knows where the bad string starts.
  if (!need(2)) return {};
  std::uint16_t n = LoadU16(&data_[pos_]);
  if (!need(2 + std::uint64_t{n})) return {};
  pos_ += 2;
  return AsString(raw(n));
}

std::string ByteReader::str32(std::uint32_t maxLength) {
  // Unlike str16, the count is consumed before the check, so on failure the position is already
  // past it.
  std::uint32_t n = u32();
  // A count above maxLength fails before any bytes are asked for.
  if (n > maxLength) {
    ok_ = false;
    return {};
  }
  return AsString(raw(n));
}

}  // namespace ostrel
