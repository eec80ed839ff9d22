// Picture headers: JPEG markers, the PNG IHDR chunk, the bitmap header.
#include "console/notes/format/picturecost.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "protocol/bytes.h"

namespace ostrel {
namespace {

using Data = std::span<const std::uint8_t>;

std::uint64_t RoundUp(std::uint64_t n, std::uint64_t to) { return (n + to - 1) / to * to; }
std::uint64_t Ceil(std::uint64_t n, std::uint64_t by) { return (n + by - 1) / by; }

// The decoder reads at most this many components and sampling factors of
// 1 to 4; anything else it refuses before decoding.
constexpr std::uint32_t kMostComponents = 10;
// Coefficients of one 8 x 8 block: 64 of two bytes.
constexpr std::uint64_t kBlockBytes = 128;
constexpr std::uint64_t kBlockCoefficients = 64;

bool IsFrameMarker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
// Baseline and extended sequential Huffman or arithmetic frames (SOF0,
// SOF1, SOF9): the only ones decoded as they are read.
bool IsSequential(std::uint8_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC9; }
// Progressive frames (SOF2, SOF6, SOF10, SOF14): each scan holds a band of
// the coefficients.
bool IsProgressive(std::uint8_t m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }

// A component of the frame: its id and its blocks of coefficients.
struct Component {
  std::uint8_t id = 0;
  std::uint64_t blocks = 0;
};

// The frame of an SOFn segment: its size and its components' blocks (as
// many as whole MCUs cover); none when the decoder refuses it.
std::optional<std::vector<Component>> FrameComponents(Data segment, std::uint32_t& width, std::uint32_t& height) {
  if (segment.size() < 6) return std::nullopt;
  height = LoadBig16(&segment[1]);
  width = LoadBig16(&segment[3]);
  const std::uint32_t count = segment[5];
  if (count == 0 || count > kMostComponents || segment.size() < 6 + 3 * std::size_t{count}) return std::nullopt;
  std::uint32_t hMax = 1, vMax = 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t h = segment[7 + 3 * i] >> 4, v = segment[7 + 3 * i] & 0xF;
    if (h < 1 || h > 4 || v < 1 || v > 4) return std::nullopt;
    hMax = std::max(hMax, h);
    vMax = std::max(vMax, v);
  }
  std::vector<Component> components;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t h = segment[7 + 3 * i] >> 4, v = segment[7 + 3 * i] & 0xF;
    const std::uint64_t across = RoundUp(Ceil(Ceil(std::uint64_t{width} * h, hMax), 8), h);
    const std::uint64_t down = RoundUp(Ceil(Ceil(std::uint64_t{height} * v, vMax), 8), v);
    components.push_back({segment[6 + 3 * i], across * down});
  }
  return components;
}

// What one scan costs: a pass over the coefficients of its band in every
// block of its components. A progressive scan's band is its spectral
// selection (Ss to Se); every scan is a pass, a refinement of coefficients
// already read (successive approximation) included, since the decoder
// visits each coefficient of the band in every block whatever the scan's
// bits. A sequential scan holds all 64.
std::uint64_t ScanUnits(Data segment, const std::vector<Component>& components, bool progressive) {
  if (segment.empty()) return 0;
  const std::size_t count = segment[0];
  if (segment.size() < 1 + 2 * count + 3) return 0;
  std::uint64_t band = kBlockCoefficients;
  if (progressive) {
    const std::uint32_t ss = segment[1 + 2 * count], se = segment[2 + 2 * count];
    if (ss <= se && se < kBlockCoefficients) band = se - ss + 1;
  }
  std::uint64_t blocks = 0;
  for (std::size_t i = 0; i < count; ++i)
    for (const Component& c : components)
      if (c.id == segment[1 + 2 * i]) blocks += c.blocks;
  return blocks * band;
}

// Walks the markers of the whole file, stepping over the coded data of
// every scan: the frame comes from the first SOFn, and every scan after it
// is charged its pass.
std::optional<PictureClaim> JpegClaim(Data d) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  std::uint8_t frameMarker = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<Component> components;
  std::uint64_t scans = 0, passes = 0;
  std::uint32_t firstScanComponents = 0;
  for (std::size_t p = 2; p + 1 < d.size();) {
    if (d[p] != 0xFF) {  // coded data, or bytes the decoder passes over
      ++p;
      continue;
    }
    const std::uint8_t m = d[p + 1];
    // Fill bytes, a stuffed zero, restart markers and the like stand alone.
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      p += 2;
      continue;
    }
    if (m == 0xD9 || p + 4 > d.size()) break;
    const std::size_t length = LoadBig16(&d[p + 2]);
    if (length < 2 || p + 2 + length > d.size()) break;
    const Data segment = d.subspan(p + 4, length - 2);
    if (IsFrameMarker(m) && !frameMarker) {
      std::optional<std::vector<Component>> frame = FrameComponents(segment, width, height);
      if (!frame) return std::nullopt;
      components = std::move(*frame);
      frameMarker = m;
    } else if (m == 0xDA) {
      if (++scans == 1 && !segment.empty()) firstScanComponents = segment[0];
      passes += ScanUnits(segment, components, IsProgressive(frameMarker));
    }
    p += 2 + length;
  }
  if (!frameMarker || width == 0 || height == 0) return std::nullopt;
  PictureClaim claim;
  claim.width = width;
  claim.height = height;
  std::uint64_t blocks = 0;
  for (const Component& c : components) blocks += c.blocks;
  claim.scalable = IsSequential(frameMarker) && firstScanComponents >= components.size();
  if (claim.scalable)
    claim.frameUnits = blocks * kBlockCoefficients;
  else
    claim.frameUnits = blocks * kBlockBytes + passes;
  return claim;
}

std::optional<PictureClaim> PngClaim(Data d) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The signature, then IHDR: its length, its name, width, height, bit depth.
  if (d.size() < 25 || !std::equal(std::begin(kSignature), std::end(kSignature), d.begin())) return std::nullopt;
  if (d[12] != 'I' || d[13] != 'H' || d[14] != 'D' || d[15] != 'R') return std::nullopt;
  PictureClaim claim;
  claim.width = LoadBig32(&d[16]);
  claim.height = LoadBig32(&d[20]);
  if (claim.width == 0 || claim.height == 0 || claim.width > 0x7FFFFFFF || claim.height > 0x7FFFFFFF)
    return std::nullopt;
  claim.pixelBytes = d[24] == 16 ? 8 : 4;
  claim.frameUnits = claim.Pixels() * claim.pixelBytes;
  return claim;
}

// The bitmap's header: the old 12-byte one of 16-bit sizes, or any later
// one of 32-bit sizes, the height negative for a bitmap stored top down.
std::optional<PictureClaim> BitmapClaim(Data d) {
  if (d.size() < 12) return std::nullopt;
  const std::uint32_t header = LoadU32(d.data());
  PictureClaim claim;
  if (header == 12) {
    claim.width = LoadU16(d.data() + 4);
    claim.height = LoadU16(d.data() + 6);
  } else if (header >= 40 && d.size() >= 16) {
    const std::int64_t w = static_cast<std::int32_t>(LoadU32(d.data() + 4)),
                       h = static_cast<std::int32_t>(LoadU32(d.data() + 8));
    claim.width = static_cast<std::uint32_t>(std::min<std::int64_t>(std::llabs(w), 0x7FFFFFFF));
    claim.height = static_cast<std::uint32_t>(std::min<std::int64_t>(std::llabs(h), 0x7FFFFFFF));
  } else {
    return std::nullopt;
  }
  if (claim.width == 0 || claim.height == 0) return std::nullopt;
  claim.frameUnits = claim.Pixels() * 4;
  return claim;
}

}  // namespace

std::optional<PictureClaim> ClaimOf(RtfPictureKind kind, std::span<const std::uint8_t> data) {
  constexpr std::size_t kBmpFileHeader = 14;
  switch (kind) {
    case RtfPictureKind::Jpeg: return JpegClaim(data);
    case RtfPictureKind::Png: return PngClaim(data);
    case RtfPictureKind::Dib: return BitmapClaim(data);
    case RtfPictureKind::Bmp:
      if (data.size() < kBmpFileHeader || data[0] != 'B' || data[1] != 'M') return std::nullopt;
      return BitmapClaim(data.subspan(kBmpFileHeader));
    default: return std::nullopt;
  }
}

}  // namespace ostrel
