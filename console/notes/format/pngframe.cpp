// A PNG cut to what its decoder needs: chunks walked, image data inflated
// as far as the frame into stored deflate blocks of a new zlib stream.
#include "console/notes/format/pngframe.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace ostrel {
namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kHeaderBytes = 13;
// A chunk's length, type and CRC around its data.
constexpr std::size_t kChunkFrame = 12;
// The largest chunk a PNG may hold.
constexpr std::uint64_t kMostChunkBytes = 0x7FFFFFFF;
// A stored deflate block: its header byte, LEN and NLEN; then at most this many bytes.
constexpr std::size_t kStoredHeader = 5;
constexpr std::size_t kMostStored = 65535;
constexpr std::uint8_t kZlibHeader[] = {0x78, 0x01};
constexpr std::size_t kAdler = 4;
// The end chunk: no data, and the CRC of its type.
constexpr std::uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
// The largest palette (256 entries of three bytes) and transparency table.
constexpr std::size_t kMostPalette = 768;
constexpr std::size_t kMostTransparency = 256;

struct Chunk {
  std::string_view type;
  ByteView data;
  ByteView whole;  // length, type, data and CRC
};

// The chunks in order, as far as they are whole.
std::vector<Chunk> Chunks(ByteView png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = sizeof kSignature; png.size() - at >= kChunkFrame;) {
    const std::uint64_t length = LoadBig32(&png[at]);
    if (length > kMostChunkBytes || length > png.size() - at - kChunkFrame) break;
    const ByteView whole = png.subspan(at, kChunkFrame + length);
    chunks.push_back({AsText(whole.subspan(4, 4)), whole.subspan(8, length), whole});
    at += whole.size();
  }
  return chunks;
}

// Channels of each colour type, and the bit depths it may have.
std::optional<std::uint32_t> Channels(std::uint8_t colourType, std::uint8_t bitDepth) {
  auto depthIn = [bitDepth](std::initializer_list<int> depths) {
    return std::find(depths.begin(), depths.end(), bitDepth) != depths.end();
  };
  switch (colourType) {
    case 0: return depthIn({1, 2, 4, 8, 16}) ? std::optional<std::uint32_t>(1) : std::nullopt;
    case 2: return depthIn({8, 16}) ? std::optional<std::uint32_t>(3) : std::nullopt;
    case 3: return depthIn({1, 2, 4, 8}) ? std::optional<std::uint32_t>(1) : std::nullopt;
    case 4: return depthIn({8, 16}) ? std::optional<std::uint32_t>(2) : std::nullopt;
    case 6: return depthIn({8, 16}) ? std::optional<std::uint32_t>(4) : std::nullopt;
    default: return std::nullopt;
  }
}

// The image data's zlib stream, fed from the IDAT chunks in turn and
// inflated only as far as asked.
class ImageData {
 public:
  explicit ImageData(std::vector<ByteView> pieces) : pieces_(std::move(pieces)) { ok_ = ::inflateInit(&z_) == Z_OK; }
  ~ImageData() { ::inflateEnd(&z_); }
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;

  // Inflates into `out` until it is full or the stream ends (or breaks);
  // how many bytes it holds.
  std::size_t Fill(std::uint8_t* out, std::size_t size) {
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(size);
    while (ok_ && z_.avail_out > 0) {
      if (z_.avail_in == 0) {
        if (next_ == pieces_.size()) break;
        const ByteView piece = pieces_[next_++];
        z_.next_in = const_cast<Bytef*>(piece.data());
        z_.avail_in = static_cast<uInt>(piece.size());
        continue;
      }
      const int result = ::inflate(&z_, Z_NO_FLUSH);
      if (result != Z_OK) ok_ = false;  // the end, or a broken stream
    }
    return size - z_.avail_out;
  }

 private:
  z_stream z_{};
  std::vector<ByteView> pieces_;
  std::size_t next_ = 0;
  bool ok_ = false;
};

void AppendBig32(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  StoreBig32(&out[out.size() - 4], v);
}

// An IDAT chunk of a zlib stream of the frame's bytes in stored blocks,
// inflated from the image data straight into the blocks: at most `frame`
// bytes, fewer when the image data ends first.
void AppendFrameChunk(Bytes& out, ImageData& data, std::uint64_t frame) {
  const std::uint64_t blocks = std::max<std::uint64_t>(1, (frame + kMostStored - 1) / kMostStored);
  out.reserve(out.size() + kChunkFrame + sizeof kZlibHeader + frame + blocks * kStoredHeader + kAdler);
  const std::size_t chunk = out.size();
  AppendBig32(out, 0);
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  out.insert(out.end(), std::begin(kZlibHeader), std::end(kZlibHeader));
  uLong adler = ::adler32(0, nullptr, 0);
  for (std::uint64_t done = 0;;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kMostStored, frame - done));
    const std::size_t at = out.size();
    out.resize(at + kStoredHeader + want);
    const std::size_t got = data.Fill(&out[at + kStoredHeader], want);
    out.resize(at + kStoredHeader + got);
    done += got;
    const bool last = got < want || done == frame;
    out[at] = last ? 1 : 0;
    StoreU16(&out[at + 1], static_cast<std::uint16_t>(got));
    StoreU16(&out[at + 3], static_cast<std::uint16_t>(~got));
    if (got > 0) adler = ::adler32(adler, &out[at + kStoredHeader], static_cast<uInt>(got));
    if (last) break;
  }
  AppendBig32(out, static_cast<std::uint32_t>(adler));
  StoreBig32(&out[chunk], static_cast<std::uint32_t>(out.size() - chunk - 8));
  AppendBig32(out, static_cast<std::uint32_t>(::crc32(0, &out[chunk + 4], static_cast<uInt>(out.size() - chunk - 4))));
}

}  // namespace

std::optional<std::uint64_t> PngFrameBytes(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                           std::uint8_t colourType, std::uint8_t interlace) {
  const std::optional<std::uint32_t> channels = Channels(colourType, bitDepth);
  if (!channels || width == 0 || height == 0 || width > kMostChunkBytes || height > kMostChunkBytes || interlace > 1)
    return std::nullopt;
  const std::uint64_t bitsPerPixel = std::uint64_t{*channels} * bitDepth;
  auto rows = [bitsPerPixel](std::uint64_t across, std::uint64_t down) {
    return across == 0 ? 0 : down * (1 + (across * bitsPerPixel + 7) / 8);
  };
  if (interlace == 0) return rows(width, height);
  // Adam7: each pass takes every step-th pixel from its start, each way.
  static constexpr std::array<std::array<std::uint32_t, 4>, 7> kPasses = {{
      {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  std::uint64_t bytes = 0;
  for (const auto& [x, y, xStep, yStep] : kPasses) {
    const std::uint64_t across = width > x ? (width - x + xStep - 1) / xStep : 0;
    const std::uint64_t down = height > y ? (height - y + yStep - 1) / yStep : 0;
    bytes += rows(across, down);
  }
  return bytes;
}

std::optional<Bytes> PngCutToFrame(ByteView png) {
  if (png.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
    return std::nullopt;
  const std::vector<Chunk> chunks = Chunks(png);
  if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() != kHeaderBytes) return std::nullopt;
  const ByteView h = chunks[0].data;
  const std::optional<std::uint64_t> frame = PngFrameBytes(LoadBig32(&h[0]), LoadBig32(&h[4]), h[8], h[9], h[12]);
  // (A frame too large for one chunk is far beyond what any note shows.)
  if (!frame || *frame > kMostChunkBytes / 2) return std::nullopt;

  Bytes out(std::begin(kSignature), std::end(kSignature));
  out.insert(out.end(), chunks[0].whole.begin(), chunks[0].whole.end());
  std::vector<ByteView> imageData;
  bool palette = false, transparency = false;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    if (c.type == "IDAT") {
      // Consecutive IDAT chunks hold the image data; what follows them is not read.
      for (; i < chunks.size() && chunks[i].type == "IDAT"; ++i) imageData.push_back(chunks[i].data);
      break;
    }
    // The first palette and transparency chunk of their sizes.
    bool& kept = c.type == "PLTE" ? palette : transparency;
    const std::size_t most = c.type == "PLTE" ? kMostPalette : kMostTransparency;
    if ((c.type == "PLTE" || c.type == "tRNS") && !kept && c.data.size() <= most) {
      kept = true;
      out.insert(out.end(), c.whole.begin(), c.whole.end());
    }
  }
  ImageData data(std::move(imageData));
  AppendFrameChunk(out, data, *frame);
  out.insert(out.end(), std::begin(kEnd), std::end(kEnd));
  return out;
}

}  // namespace ostrel
