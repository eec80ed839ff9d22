// What showing a picture of a note costs, judged from what its file claims
// before anything of it is decoded: a few hundred bytes can claim a frame
// of billions of pixels, and the decoders spend time, and for some files
// memory, on the whole frame whatever size the picture is shown at.
//   - JPEG: the frame of its first SOFn header. A file of one scan that
//     covers every component is decoded as it is read, and the decoder can
//     make it up to eight times smaller as it goes: it costs time for every
//     sample of the frame, and memory for what it makes. A progressive file
//     (or lossless, hierarchical, or of several scans) is first read whole
//     into coefficients, two bytes for every sample of the frame, each scan
//     going over them again.
//   - PNG: the frame of its IHDR chunk, decoded whole, four bytes a pixel
//     (eight for 16-bit samples).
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

  std::uint64_t Pixels() const { return std::uint64_t{width} * height; }
  // With what the decoder makes: `decodedPixels` of four bytes.
  std::uint64_t Units(std::uint64_t decodedPixels) const { return frameUnits + 4 * decodedPixels; }
};

// A frame larger than any photo a note carries is never decoded.
inline constexpr std::uint64_t kMostPicturePixels = 50'000'000;

// What the picture's bytes claim, for the kinds the console shows; none
// when the header is missing, broken, or not of the kind (which the decoder
// would refuse anyway).
std::optional<PictureClaim> ClaimOf(RtfPictureKind kind, std::span<const std::uint8_t> data);

}  // namespace ostrel
