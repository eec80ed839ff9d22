// A PNG as its decoder is given it: the header, palette and transparency as
// they came, one IDAT of the frame's bytes in stored deflate blocks (written
// here by hand), the end; every other chunk left out, and the image data
// inflated only as far as the frame, however far it goes on.
#include "console/notes/format/pngframe.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

#include "golden.h"
#include "growth.h"
#include "testkit/picturebombs.h"

namespace ostrel {
namespace {

// A chunk of the type and data; its CRC from zlib.
Bytes Chunk(const char* type, const Bytes& data) {
  const testkit::PictureBytes chunk = testkit::PngChunk(type, testkit::PictureBytes(data.begin(), data.end()));
  return Bytes(chunk.begin(), chunk.end());
}

const Bytes kSignature = Hex("89 50 4E 47 0D 0A 1A 0A");
// 2 x 1, 8-bit RGB: the pixels (1, 2, 3) and (4, 5, 6) after a filter byte of 0.
const Bytes kHeader = Chunk("IHDR", Hex("00 00 00 02  00 00 00 01  08 02 00 00 00"));
const Bytes kRows = Hex("00 01 02 03 04 05 06");
const Bytes kEnd = Hex("00 00 00 00 \"IEND\" AE 42 60 82");
// What the decoder is given of that frame: a zlib header (deflate, no
// level), one last stored block of 7 bytes (LEN 7, NLEN its complement),
// the rows, their Adler-32 (a = 1 + 21 = 0x16, b = 1+2+4+7+11+16+22 = 0x3F).
const Bytes kFrameData = Hex("78 01  01 07 00 F8 FF  00 01 02 03 04 05 06  00 3F 00 16");

Bytes Zlib(const Bytes& rows, std::uint64_t zerosAfter = 0) {
  const testkit::PictureBytes z = testkit::ZlibWithRun(testkit::PictureBytes(rows.begin(), rows.end()), 0, zerosAfter);
  return Bytes(z.begin(), z.end());
}

Bytes Part(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

TEST(PngFrame, TheDecoderIsGivenOnlyWhatMakesThePicture) {
  const Bytes palette = Chunk("PLTE", Hex("FF 00 00  00 FF 00"));
  const Bytes transparency = Chunk("tRNS", Hex("00 01 00 02 00 03"));
  const Bytes text = Chunk("tEXt", Hex("\"Comment\" 00 \"hello\""));
  const Bytes compressedText = Chunk("zTXt", Cat({Hex("\"Comment\" 00 00"), Zlib(Hex("41 41 41"), 1 << 20)}));
  const Bytes profile = Chunk("iCCP", Cat({Hex("\"icc\" 00 00"), Zlib({}, 1 << 20)}));
  const Bytes unknown = Chunk("prVt", Hex("01 02"));
  const Bytes data = Zlib(kRows);
  const Bytes expected = Cat({kSignature, kHeader, Chunk("IDAT", kFrameData), kEnd});
  const Bytes withTables = Cat({kSignature, kHeader, palette, transparency, Chunk("IDAT", kFrameData), kEnd});
  const struct {
    const char* what;
    Bytes png;
    std::optional<Bytes> given;
  } cases[] = {
      {"the frame alone", Cat({kSignature, kHeader, Chunk("IDAT", data), kEnd}), expected},
      {"text, compressed text, a colour profile, a private chunk; after the image data too",
       Cat({kSignature, kHeader, text, compressedText, profile, unknown, Chunk("IDAT", data), text,
            Chunk("tIME", Hex("07 E8 01 02 03 04 05")), kEnd}),
       expected},
      {"the palette and transparency stay, in their places",
       Cat({kSignature, kHeader, text, palette, compressedText, transparency, Chunk("IDAT", data), kEnd}), withTables},
      {"a second palette or transparency table is left out",
       Cat({kSignature, kHeader, palette, Chunk("PLTE", Hex("01 01 01")), transparency,
            Chunk("tRNS", Hex("00 09 00 09 00 09")), Chunk("IDAT", data), kEnd}),
       withTables},
      {"a palette larger than 256 entries is left out",
       Cat({kSignature, kHeader, Chunk("PLTE", Bytes(771, 7)), transparency, Chunk("IDAT", data), kEnd}),
       Cat({kSignature, kHeader, transparency, Chunk("IDAT", kFrameData), kEnd})},
      {"image data going on past the frame with 16 MiB of zeros",
       Cat({kSignature, kHeader, Chunk("IDAT", Zlib(kRows, 16 << 20)), kEnd}), expected},
      {"image data over three chunks",
       Cat({kSignature, kHeader, Chunk("IDAT", Part(data, 0, 3)), Chunk("IDAT", Part(data, 3, 6)),
            Chunk("IDAT", Part(data, 6, data.size())), kEnd}),
       expected},
      {"no end chunk, and a chunk cut short",
       Cat({kSignature, kHeader, Chunk("IDAT", data), Hex("00 00 01 00 \"tEXt\" 41")}), expected},
      // A stored block of the rows cut after three of them: what there is,
      // in a last block of 3 (a = 1 + 3 = 4, b = 1 + 2 + 4 = 7).
      {"image data cut short", Cat({kSignature, kHeader, Chunk("IDAT", Hex("78 01  01 07 00 F8 FF  00 01 02")), kEnd}),
       Cat({kSignature, kHeader, Chunk("IDAT", Hex("78 01  01 03 00 FC FF  00 01 02  00 07 00 04")), kEnd})},
      {"no image data", Cat({kSignature, kHeader, kEnd}),
       Cat({kSignature, kHeader, Chunk("IDAT", Hex("78 01  01 00 00 FF FF  00 00 00 01")), kEnd})},
      {"not a PNG", Cat({Hex("89 50 4E 47 0D 0A 1A 00"), kHeader, Chunk("IDAT", data), kEnd}), std::nullopt},
      {"a first chunk that is not the header", Cat({kSignature, text, kHeader, Chunk("IDAT", data), kEnd}),
       std::nullopt},
      {"a header of 4-bit RGB", Cat({kSignature, Chunk("IHDR", Hex("00 00 00 02 00 00 00 01 04 02 00 00 00")), kEnd}),
       std::nullopt},
      {"a header of twelve bytes", Cat({kSignature, Chunk("IHDR", Hex("00 00 00 02 00 00 00 01 08 02 00 00"))}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Bytes> given = PngCutToFrame(c.png);
    ASSERT_EQ(given.has_value(), c.given.has_value()) << c.what;
    if (given) {
      EXPECT_EQ(*given, *c.given) << c.what;
    }
  }
}

// The bytes a frame's rows inflate to: a filter byte and the samples of
// each row, of every pass of an interlaced frame.
TEST(PngFrame, TheBytesOfAFrame) {
  const struct {
    const char* what;
    std::uint32_t width, height;
    std::uint8_t depth, colour, interlace;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"8-bit RGB", 2, 1, 8, 2, 0, 7},
      {"16-bit RGBA", 3, 2, 16, 6, 0, 2 * (1 + 3 * 8)},
      {"1-bit palette, 10 wide", 10, 3, 1, 3, 0, 3 * (1 + 2)},
      {"2-bit grey, 5 wide", 5, 1, 2, 0, 0, 1 + 2},
      // Adam7 over 8 x 8 grey: passes of 1x1, 1x1, 2x1, 2x2, 4x2, 4x4, 8x4
      // pixels, each row a filter byte and its pixels.
      {"interlaced 8 x 8 grey", 8, 8, 8, 0, 1, 2 + 2 + 3 + 2 * 3 + 2 * 5 + 4 * 5 + 4 * 9},
      // 1 x 1: only the first pass has a pixel.
      {"interlaced 1 x 1 RGBA", 1, 1, 8, 6, 1, 5},
      {"4-bit RGB", 2, 1, 4, 2, 0, std::nullopt},
      {"16-bit palette", 2, 1, 16, 3, 0, std::nullopt},
      {"colour type 5", 2, 1, 8, 5, 0, std::nullopt},
      {"interlace method 2", 2, 1, 8, 2, 2, std::nullopt},
      {"no width", 0, 1, 8, 2, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PngFrameBytes(c.width, c.height, c.depth, c.colour, c.interlace), c.bytes) << c.what;
}

// What the copy costs does not grow with the image data past the frame: a
// gigabyte of zeros after a 16 x 16 frame is never inflated. Nor is any of
// sixty compressed text chunks of 8 MiB each kept.
TEST(PngFrame, WhatLiesPastTheFrameCostsNothing) {
  const testkit::PictureBytes tails[2] = {testkit::TailBombPng(1 << 20), testkit::TailBombPng(std::uint64_t{1} << 30)};
  const testing::Growth tail = testing::MeasureGrowth([&](bool large) { PngCutToFrame(tails[large]); });
  EXPECT_TRUE(testing::InProportion(tail, 1)) << tail;
  for (const testkit::PictureBytes& png : {tails[1], testkit::TextBombPng(60, 8 << 20)}) {
    const std::optional<Bytes> given = PngCutToFrame(png);
    ASSERT_TRUE(given);
    EXPECT_LT(given->size(), 1024u);
  }
}

}  // namespace
}  // namespace ostrel
