// What showing a picture of a note costs, judged from what its file claims
// before anything of it is decoded: a few hundred bytes can claim a frame
// of billions of pixels, and the decoders spend time, and for some files
// memory, on the whole frame whatever size the picture is shown at.
//   - JPEG: the frame of its first SOFn header. A file of one scan that
//     covers every component is decoded as it is read, and the decoder can
//     make it up to eight times smaller as it goes: it costs time for every
//     sample of the frame, and memory for what it makes. A progressive file
//     (or lossless, hierarchical, or of several scans) is first read whole
//     into coefficients, two bytes for every sample of the frame, and each
//     scan is a pass over the coefficients of its band in every block of its
//     components, a unit each: a refinement scan too, however few its bits,
//     since the decoder visits every coefficient of its band again.
//   - PNG: the frame of its IHDR chunk, decoded whole, four bytes a pixel
//     (eight for 16-bit samples). Only the frame's image data is decoded,
//     and nothing else of the file (console/notes/format/pngframe.h).
//   - BMP and DIB: the frame of the bitmap's header, decoded whole, four
//     bytes a pixel.
// A unit is about a byte of memory or a few nanoseconds of work.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "console/notes/format/rtfmodel.h"

namespace ostrel {

struct PictureClaim {
  std::uint32_t width = 0, height = 0;  // the frame as the file claims it, 1 to 2^31 - 1 either way
  // Whether the decoder can decode it smaller than its frame.
  bool scalable = false;
  // What decoding costs for the whole frame, whatever size it is shown at.
  std::uint64_t frameUnits = 0;
  // Each pixel the decoder makes: four bytes, eight for 16-bit samples.
  std::uint32_t pixelBytes = 4;

  std::uint64_t Pixels() const { return std::uint64_t{width} * height; }
  // With what the decoder makes: `decodedPixels`.
  std::uint64_t Units(std::uint64_t decodedPixels) const { return frameUnits + pixelBytes * decodedPixels; }
};

// A frame larger than any photo a note carries is never decoded.
inline constexpr std::uint64_t kMostPicturePixels = 50'000'000;

// What the picture's bytes claim, for the kinds the console shows; none
// when the header is missing, broken, or not of the kind (which the decoder
// would refuse anyway).
std::optional<PictureClaim> ClaimOf(RtfPictureKind kind, std::span<const std::uint8_t> data);

}  // namespace ostrel
