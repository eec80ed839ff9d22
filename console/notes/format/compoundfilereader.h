// Reading an OLE compound file: the index of a file (its sector tables and
// directory, without the streams' bytes) from memory or from a descriptor, a
// stream's bytes by its chain, the order the format keeps names in, and the
// image of a whole file for callers that want every element's bytes at
// once. The note store's writer (compoundfile.h) stands on this; nothing
// here writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/notes/format/compoundlayout.h"
#include "protocol/bytes.h"

namespace ostrel {

// One element of a compound file: a stream with its bytes, or a storage with
// its class id and its own elements. Names are UTF-8.
struct CompoundElement {
  std::string name;
  bool storage = false;
  Bytes data;
  std::array<std::uint8_t, 16> classId{};
  std::vector<CompoundElement> children;
};

// The compound-file order of two names at one level.
bool CompoundNameLess(std::string_view a, std::string_view b);

// The image of a compound file's bytes; none when they are not one, or
// claim more than they hold, an unreadable stream included (the reason in
// `error`): every stream of the image lies in sectors of its own, so the
// image is never larger than the bytes, and reading it costs time in
// proportion to them.
std::optional<CompoundElement> ParseCompoundFile(ByteView bytes, std::string* error = nullptr);

namespace cfb {

// Where a file's bytes come from: memory, or a descriptor read as needed.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t Size() const = 0;
  // Exactly n bytes at offset; false when they cannot all be had.
  virtual bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override;

 private:
  ByteView bytes_;
};

class DescriptorSource final : public Source {
 public:
  DescriptorSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override;

 private:
  int fd_;
  std::uint64_t size_;
};

// The index of a compound file; none when the bytes are not one, or its
// tables or directory cannot be followed (why in `why`). Every chain is
// followed for exactly as many sectors as its stream needs; a stream whose
// chain cannot be (it leaves the file, ends early, or needs a sector another
// stream has) is marked unreadable, and an element reached twice refuses
// the file.
std::optional<Index> ReadIndex(const Source& source, const char** why);
// A stream's bytes, from the pieces of its chain that its size needs; false
// for an unreadable stream.
bool ReadStreamBytes(const Source& source, const Index& index, const Entry& entry, Bytes& out);

// A name as the file keeps it (UTF-16 units) and back.
std::string NameToUtf8(const std::uint8_t* units, std::size_t count);
std::u16string NameToUtf16(std::string_view utf8);
// How many UTF-16 units a UTF-8 name has, as the format counts a name.
std::size_t Utf16Length(std::string_view utf8);

}  // namespace cfb
}  // namespace ostrel
