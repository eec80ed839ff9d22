// Pictures whose cost is not in their header, made from the formats for the
// tests and the benchmarks; no test framework inside:
//   - a PNG of a small frame carrying compressed text chunks (zTXt, iTXt,
//     iCCP) that inflate far beyond anything the frame needs;
//   - a PNG of a small frame whose image data goes on past the frame with
//     compressed zeros;
//   - a progressive JPEG of a small frame and many refinement scans, each
//     a pass over every coefficient of its band in every block.
// Long runs of one byte in a zlib stream are built from one flushed
// deflate block repeated, so that gigabytes cost megabytes and no time to make.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace ostrel::testkit {

using PictureBytes = std::vector<std::uint8_t>;

inline void AppendBig32(PictureBytes& out, std::uint32_t v) {
  const std::uint8_t big[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), std::begin(big), std::end(big));
}

// One chunk: its length, its type, its data and the CRC of type and data.
inline PictureBytes PngChunk(const char type[4], const PictureBytes& data) {
  PictureBytes out;
  out.reserve(12 + data.size());
  AppendBig32(out, static_cast<std::uint32_t>(data.size()));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // (With no bytes, crc32 would start afresh.)
  if (!data.empty()) crc = ::crc32(crc, data.data(), static_cast<uInt>(data.size()));
  AppendBig32(out, static_cast<std::uint32_t>(crc));
  return out;
}

inline PictureBytes PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

// IHDR of an 8-bit frame of the colour type (2: RGB), not interlaced unless said.
inline PictureBytes PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t colourType = 2,
                              std::uint8_t interlace = 0) {
  PictureBytes data;
  AppendBig32(data, width);
  AppendBig32(data, height);
  data.insert(data.end(), {8, colourType, 0, 0, interlace});
  return PngChunk("IHDR", data);
}

// Raw deflate of the bytes, ending on a byte boundary with the compressor's
// state reset: any number of such pieces may follow one another.
inline PictureBytes FlushedDeflate(const PictureBytes& bytes) {
  z_stream z{};
  ::deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  PictureBytes out(::deflateBound(&z, static_cast<uLong>(bytes.size())) + 64);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  ::deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  ::deflateEnd(&z);
  return out;
}

// A zlib stream of the bytes followed by `count` bytes of `fill`.
inline PictureBytes ZlibWithRun(const PictureBytes& bytes, std::uint8_t fill, std::uint64_t count) {
  PictureBytes out{0x78, 0xDA};
  PictureBytes head = FlushedDeflate(bytes);
  out.insert(out.end(), head.begin(), head.end());
  uLong adler = ::adler32(1, bytes.data(), static_cast<uInt>(bytes.size()));
  auto append = [&](std::uint64_t length, std::uint64_t times) {
    const PictureBytes run(length, fill);
    const PictureBytes piece = FlushedDeflate(run);
    const uLong ofRun = ::adler32(1, run.data(), static_cast<uInt>(run.size()));
    for (; times > 0; --times) {
      out.insert(out.end(), piece.begin(), piece.end());
      adler = ::adler32_combine64(adler, ofRun, static_cast<z_off64_t>(length));
    }
  };
  constexpr std::uint64_t kPiece = 1 << 20;
  append(kPiece, count / kPiece);
  if (count % kPiece) append(count % kPiece, 1);
  out.insert(out.end(), {0x03, 0x00});  // the last block: fixed codes, nothing but its end
  AppendBig32(out, static_cast<std::uint32_t>(adler));
  return out;
}

// The rows of an 8-bit RGB frame: each a filter byte of 0 and its pixels.
inline PictureBytes PngRows(std::uint32_t width, std::uint32_t height) {
  PictureBytes rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) rows.insert(rows.end(), {200, static_cast<std::uint8_t>(x * 7), 50});
  }
  return rows;
}

// An RGB PNG of side x side pixels whose image data goes on past the frame
// with `tailZeros` zeros.
inline PictureBytes FramePng(std::uint32_t side, std::uint64_t tailZeros = 0) {
  PictureBytes png = PngSignature();
  for (const PictureBytes& chunk :
       {PngHeader(side, side), PngChunk("IDAT", ZlibWithRun(PngRows(side, side), 0, tailZeros)), PngChunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

// A 16 x 16 one of them.
inline PictureBytes TailBombPng(std::uint64_t tailZeros) { return FramePng(16, tailZeros); }

// A 16 x 16 RGB PNG with `chunks` compressed text chunks before its image
// data, each inflating to `inflatedEach` letters: zTXt, iTXt and iCCP in turn.
inline PictureBytes TextBombPng(int chunks, std::uint64_t inflatedEach) {
  PictureBytes png = PngSignature();
  PictureBytes header = PngHeader(16, 16);
  png.insert(png.end(), header.begin(), header.end());
  const PictureBytes text = ZlibWithRun({}, 'A', inflatedEach);
  for (int i = 0; i < chunks; ++i) {
    const std::string keyword = "Comment" + std::to_string(i);
    PictureBytes data(keyword.begin(), keyword.end());
    data.push_back(0);
    const char* type = i % 3 == 0 ? "zTXt" : i % 3 == 1 ? "iTXt" : "iCCP";
    if (i % 3 == 1) data.insert(data.end(), {1, 0, 0, 0});  // compressed, method 0, no language, no translation
    else data.push_back(0);                                  // method 0
    data.insert(data.end(), text.begin(), text.end());
    PictureBytes chunk = PngChunk(type, data);
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  for (const PictureBytes& chunk : {PngChunk("IDAT", ZlibWithRun(PngRows(16, 16), 0, 0)), PngChunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

// A progressive grey JPEG of side x side pixels (a multiple of 8, at most
// 1448): one DC scan, then `scans` refinement scans of coefficients 1 to
// 63, each coded as one run of empty blocks over the whole frame. Every
// refinement scan makes the decoder visit every coefficient of its band in
// every block; the file grows by twelve bytes a scan.
inline PictureBytes RefinementJpeg(int side, int scans) {
  const std::uint32_t blocks = static_cast<std::uint32_t>(side / 8) * static_cast<std::uint32_t>(side / 8);
  int r = 0;
  while ((2u << r) <= blocks) ++r;  // blocks = 2^r + extra, extra < 2^r
  const std::uint32_t extra = blocks - (1u << r);
  PictureBytes j{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  j.insert(j.end(), 64, 1);  // quantisation table 0, all ones
  const auto s = static_cast<std::uint8_t>(side >> 8), t = static_cast<std::uint8_t>(side & 0xFF);
  j.insert(j.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, s, t, s, t, 0x01, 0x01, 0x11, 0x00});  // progressive frame
  // Tables of one code each ("0"): DC a difference of 0; AC a run of 2^r blocks.
  for (std::uint8_t table : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, table, 0x01});
    j.insert(j.end(), 15, 0);
    j.push_back(table ? static_cast<std::uint8_t>(r << 4) : 0);
  }
  j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});  // DC scan
  j.insert(j.end(), (blocks + 7) / 8, 0x00);
  // The run's code, its r extra bits, ones to the byte's end; a 0xFF byte
  // is followed by a 0. The code "0" comes first, so the bits' value is `extra`.
  PictureBytes run;
  const int used = 1 + r;
  const int total = (used + 7) / 8 * 8;
  const std::uint64_t value = (std::uint64_t{extra} << (total - used)) | ((std::uint64_t{1} << (total - used)) - 1);
  for (int shift = total - 8; shift >= 0; shift -= 8) {
    run.push_back(static_cast<std::uint8_t>(value >> shift));
    if (run.back() == 0xFF) run.push_back(0);
  }
  for (int i = 0; i < scans; ++i) {
    j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x10});
    j.insert(j.end(), run.begin(), run.end());
  }
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

}  // namespace ostrel::testkit
