// What Save Attachment writes for an object embedded in a note's body. The
// object's "\objdata" is an OLE1 object: a header (version, format, class,
// topic and item names) and the native data. For an object of an OLE2 class
// the native data is the object's storage as a compound file, read here
// with the note store's reader from memory; a packaged file (class
// "Package", its "\1Ole10Native" stream or the native data itself) holds the
// file's name and bytes.
//
// Everything here is outside input: every length is checked against what is
// left before it is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel {

struct Ole1Object {
  std::string className;
  Bytes native;
};
// The header and native data of an embedded (not linked) OLE1 object.
std::optional<Ole1Object> ReadOle1Object(ByteView objdata);

struct PackagedFile {
  std::string label;  // the file's name as the package shows it
  std::string path;   // where it came from on the sender's machine
  Bytes data;
};
// A package's native data (type 2, label, path, then an embedded file's
// temporary path, size and bytes); none for a link or a broken package.
std::optional<PackagedFile> ReadPackage(ByteView native);

// The bytes to save for an object's "\objdata": a packaged file's own
// bytes, otherwise the object's storage as a compound file; none when the
// data is neither.
std::optional<Bytes> AttachmentBytes(ByteView objdata);

}  // namespace ostrel
