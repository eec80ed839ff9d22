// Embedded objects' data.
#include "console/notes/attachment.h"

#include "console/notes/format/compoundfilereader.h"

namespace ostrel {
namespace {

constexpr std::uint32_t kFormatEmbedded = 2;
constexpr std::uint16_t kPackageType = 2;
constexpr std::uint16_t kPackageEmbeddedFile = 3;
constexpr char kPackageClass[] = "Package";
constexpr char kOle10Native[] = "\x01Ole10Native";
// A class, topic or item name is short; a path at most a few hundred bytes.
constexpr std::uint32_t kMaxName = 4096;

// A u32-counted string whose count takes in its terminating zero.
std::string CountedAnsi(ByteReader& in) {
  std::string s = in.str32(kMaxName);
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// A zero-terminated string.
std::string ZeroTerminated(ByteReader& in) {
  std::string s;
  while (in.ok() && s.size() <= kMaxName) {
    std::uint8_t c = in.u8();
    if (!in.ok() || c == 0) break;
    s += static_cast<char>(c);
  }
  if (s.size() > kMaxName) in.fail();
  return s;
}

}  // namespace

std::optional<Ole1Object> ReadOle1Object(ByteView objdata) {
  ByteReader in(objdata);
  in.u32();  // the OLE version
  if (in.u32() != kFormatEmbedded || !in.ok()) return std::nullopt;
  Ole1Object object;
  object.className = CountedAnsi(in);
  CountedAnsi(in);  // topic
  CountedAnsi(in);  // item
  std::uint32_t size = in.u32();
  ByteView native = in.raw(size);
  if (!in.ok()) return std::nullopt;
  object.native.assign(native.begin(), native.end());
  return object;
}

std::optional<PackagedFile> ReadPackage(ByteView native) {
  ByteReader in(native);
  if (in.u16() != kPackageType) return std::nullopt;
  PackagedFile file;
  file.label = ZeroTerminated(in);
  file.path = ZeroTerminated(in);
  in.u16();
  if (in.u16() != kPackageEmbeddedFile || !in.ok()) return std::nullopt;  // a link to a file, not the file
  CountedAnsi(in);                                                        // the sender's temporary copy
  std::uint32_t size = in.u32();
  ByteView data = in.raw(size);
  if (!in.ok()) return std::nullopt;
  file.data.assign(data.begin(), data.end());
  return file;
}

std::optional<Bytes> AttachmentBytes(ByteView objdata) {
  std::optional<Ole1Object> object = ReadOle1Object(objdata);
  if (!object) return std::nullopt;
  if (std::optional<CompoundElement> storage = ParseCompoundFile(object->native)) {
    for (const CompoundElement& child : storage->children) {
      if (child.storage || child.name != kOle10Native) continue;
      // The stream holds the package after its own length.
      ByteReader in(child.data);
      ByteView package = in.raw(in.u32());
      std::optional<PackagedFile> file = in.ok() ? ReadPackage(package) : std::nullopt;
      if (!file) return std::nullopt;
      return file->data;
    }
    return object->native;
  }
  if (object->className != kPackageClass) return std::nullopt;
  std::optional<PackagedFile> file = ReadPackage(object->native);
  if (!file) return std::nullopt;
  return file->data;
}

}  // namespace ostrel
