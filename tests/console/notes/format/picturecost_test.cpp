// What a picture claims before it is decoded, from headers written by hand:
// JPEG frames and scans (one scan over every component, several scans,
// progressive), the PNG IHDR chunk, the bitmap headers; and the files whose
// header is missing or broken, which claim nothing.
#include "console/notes/format/picturecost.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "golden.h"

namespace ostrel {
namespace {

std::string Repeat(const char* hex, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += hex;
  return out;
}

// A progressive greyscale JPEG of 44,000 x 44,000 in a few dozen bytes.
const std::string kHugeProgressive =
    "FF D8"                                 // start of image
    "FF C2 00 0B 08 AB E0 AB E0 01 01 11 00"  // SOF2: 8 bits, 44000 high, 44000 wide, 1 component 1x1
    "FF DA 00 08 01 01 00 00 00 00"         // a scan of the component: the DC coefficients
    "00 00 00 00"                           // its coded data
    "FF D9";                                // end of image

// 64 x 48, 4:2:0 colour: Y sampled 2x2, Cb and Cr 1x1.
const std::string kColourFrame = "FF C0 00 11 08 00 30 00 40 03 01 22 00 02 11 01 03 11 01";

struct Case {
  const char* what;
  RtfPictureKind kind;
  std::string hex;
  std::optional<PictureClaim> claim;
};

PictureClaim Claim(std::uint32_t w, std::uint32_t h, bool scalable, std::uint64_t units) {
  PictureClaim c;
  c.width = w;
  c.height = h;
  c.scalable = scalable;
  c.frameUnits = units;
  return c;
}

TEST(PictureCost, WhatTheHeadersClaim) {
  const Case cases[] = {
      // 5500 x 5500 blocks of 128 bytes of coefficients, and one pass over
      // their DC coefficients, one a block.
      {"progressive, claiming a huge frame", RtfPictureKind::Jpeg, kHugeProgressive,
       Claim(44000, 44000, false, 3'872'000'000ull + 30'250'000ull)},
      // Y 8 x 6 blocks, Cb and Cr 4 x 3: 72 blocks, 4608 samples. The coded
      // data holds a stuffed zero and a restart marker.
      {"baseline, one scan of every component", RtfPictureKind::Jpeg,
       "FF D8 FF E0 00 04 4A 46" + kColourFrame +
           "FF DA 00 0C 03 01 00 02 11 03 11 00 3F 00  12 34 FF 00 56 FF D0 78  FF D9",
       Claim(64, 48, true, 4608)},
      // The same frame in a scan for each component: read whole into
      // coefficients (9216 bytes), then a pass over all 64 coefficients of
      // each component's blocks (48 + 12 + 12).
      {"baseline, a scan for each component", RtfPictureKind::Jpeg,
       "FF D8" + kColourFrame + "FF DA 00 08 01 01 00 00 3F 00  00 FF 00" +
           "FF C4 00 03 00  FF DA 00 08 01 02 11 00 3F 00  11  FF DA 00 08 01 03 11 00 3F 00  22  FF D9",
       Claim(64, 48, false, 9216 + 72 * 64)},
      {"PNG of 16-bit samples", RtfPictureKind::Png,
       "89 50 4E 47 0D 0A 1A 0A  00 00 00 0D \"IHDR\" 00 00 00 03 00 00 00 02 10 06 00 00 00  01 02 03 04",
       Claim(3, 2, false, 6 * 8)},
      {"PNG claiming ten billion pixels", RtfPictureKind::Png,
       "89 50 4E 47 0D 0A 1A 0A  00 00 00 0D \"IHDR\" 00 01 86 A0 00 01 86 A0 08 02 00 00 00",
       Claim(100000, 100000, false, 40'000'000'000ull)},
      {"BMP stored top down", RtfPictureKind::Bmp,
       "\"BM\" 00 00 00 00 00 00 00 00 36 00 00 00  28 00 00 00 05 00 00 00 FD FF FF FF 01 00 18 00",
       Claim(5, 3, false, 15 * 4)},
      {"DIB", RtfPictureKind::Dib, "28 00 00 00 05 00 00 00 03 00 00 00 01 00 18 00", Claim(5, 3, false, 15 * 4)},
      {"DIB of the old 12-byte header", RtfPictureKind::Dib, "0C 00 00 00 07 00 02 00 01 00 18 00",
       Claim(7, 2, false, 14 * 4)},

      {"JPEG without a frame", RtfPictureKind::Jpeg, "FF D8 FF DA 00 08 01 01 00 00 3F 00 00 FF D9", std::nullopt},
      {"JPEG whose frame runs past its end", RtfPictureKind::Jpeg, "FF D8 FF C0 00 11 08 00 30 00 40 03 01",
       std::nullopt},
      {"JPEG of a sampling factor 0", RtfPictureKind::Jpeg,
       "FF D8 FF C0 00 0B 08 00 30 00 40 01 01 01 00 FF D9", std::nullopt},
      {"JPEG of no height", RtfPictureKind::Jpeg, "FF D8 FF C0 00 0B 08 00 00 00 40 01 01 11 00 FF D9",
       std::nullopt},
      {"PNG bytes said to be a JPEG", RtfPictureKind::Jpeg,
       "89 50 4E 47 0D 0A 1A 0A  00 00 00 0D \"IHDR\" 00 00 00 03 00 00 00 02 08 06 00 00 00", std::nullopt},
      {"PNG whose first chunk is not IHDR", RtfPictureKind::Png,
       "89 50 4E 47 0D 0A 1A 0A  00 00 00 0D \"tEXt\" 00 00 00 03 00 00 00 02 08 06 00 00 00", std::nullopt},
      {"bitmap header of an unknown size", RtfPictureKind::Dib, "14 00 00 00 05 00 00 00 03 00 00 00 01 00 18 00",
       std::nullopt},
      {"metafile", RtfPictureKind::Metafile, "01 00 09 00 00 03", std::nullopt},
  };
  for (const Case& c : cases) {
    const Bytes data = Hex(c.hex);
    const std::optional<PictureClaim> claim = ClaimOf(c.kind, data);
    ASSERT_EQ(claim.has_value(), c.claim.has_value()) << c.what;
    if (!claim) continue;
    EXPECT_EQ(claim->width, c.claim->width) << c.what;
    EXPECT_EQ(claim->height, c.claim->height) << c.what;
    EXPECT_EQ(claim->scalable, c.claim->scalable) << c.what;
    EXPECT_EQ(claim->frameUnits, c.claim->frameUnits) << c.what;
  }
}

// Every scan of a progressive file is a pass over its band of coefficients
// in every block again, a refinement scan of a few bits as much as any: a
// file of thousands of scans claims what they cost.
TEST(PictureCost, EveryScanOfAProgressiveFileCounts) {
  const std::string head = "FF D8 FF C2 00 0B 08 00 80 00 80 01 01 11 00";  // 128 x 128, grey: 16 x 16 blocks
  // Scans of the one component, each with a byte of data: its spectral
  // selection (Ss, Se) and successive approximation (Ah, Al).
  auto scan = [](const char* band) { return std::string("FF DA 00 08 01 01 00 ") + band + " 00 "; };
  const struct {
    const char* what;
    std::string scans;
    std::uint64_t units;  // beyond 256 blocks of 128 bytes of coefficients
  } cases[] = {
      {"one AC scan of coefficients 1 to 63", scan("01 3F 00"), 256 * 63},
      {"6401 refinement scans of 1 to 63", Repeat(scan("01 3F 10").c_str(), 6401), 6401ull * 256 * 63},
      {"a DC scan and its refinement", scan("00 00 01") + scan("00 00 10"), 2 * 256},
      {"a band of one coefficient, refined twice", scan("05 05 02") + scan("05 05 21") + scan("05 05 10"), 3 * 256},
      // The decoder refuses a band that ends before it starts: what it
      // would cost is the whole block's.
      {"a band backwards", scan("3F 01 00"), 256 * 64},
      {"a scan of a component the frame has not", "FF DA 00 08 01 07 00 01 3F 00 00 ", 0},
  };
  for (const auto& c : cases) {
    const std::optional<PictureClaim> claim = ClaimOf(RtfPictureKind::Jpeg, Hex(head + c.scans + "FF D9"));
    ASSERT_TRUE(claim) << c.what;
    EXPECT_EQ(claim->frameUnits, 256u * 128 + c.units) << c.what;
  }
}

}  // namespace
}  // namespace ostrel
