// The note body's RTF reader: any bytes read into a document, and a document
// written and read again settles after one round: what the writer makes of
// it once, it makes of it again. Paragraphs put in front of a body are read
// back in front of all of it: its text and its pictures and objects, in
// their places.
#include <string>
#include <vector>

#include "console/notes/format/rtfreader.h"
#include "console/notes/format/rtfwriter.h"
#include "harness.h"

using namespace ostrel;

namespace {

// The text of each paragraph, and a mark for each picture or object.
std::vector<std::string> Contents(const RtfDocument& doc) {
  std::vector<std::string> contents;
  for (const RtfParagraph& p : doc.paragraphs) {
    std::string content;
    for (const RtfInline& item : p.items)
      content += std::holds_alternative<RtfText>(item) ? std::get<RtfText>(item).text : std::string("\x01");
    contents.push_back(std::move(content));
  }
  return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RtfLimits limits;
  limits.maxPictureBytes = 1 << 16;
  limits.maxTotalBytes = 1 << 20;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool complete = false;
  RtfDocument doc = ReadRtf(input, limits, &complete);
  const std::string first = WriteRtf(doc);
  RtfParagraph line;
  line.items = {RtfText{{}, "---- Original Message ----"}};
  bool bothComplete = false;
  RtfDocument behind = ReadRtf(PrependToRtf(RtfDocument{{line}}, input), limits, &bothComplete);
  if (complete && bothComplete) {
    std::vector<std::string> expected = Contents(doc);
    expected.insert(expected.begin(), "---- Original Message ----");
    FUZZ_CHECK(Contents(behind) == expected);
  }
  const std::string second = WriteRtf(ReadRtf(first, limits));
  FUZZ_CHECK(WriteRtf(ReadRtf(second, limits)) == second);
  return 0;
}
