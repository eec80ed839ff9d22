// A PNG as its decoder is given it: only what makes the picture, and its
// image data only as far as its frame. What a PNG costs is not all in its
// header: text chunks (zTXt, iTXt) and a colour profile (iCCP) inflate to
// megabytes each, which the decoder keeps, and the zlib stream of the image
// data may go on long past the frame's last row, which the decoder inflates
// to its end. The copy holds the header, the palette and the transparency
// chunk as they came, one IDAT chunk whose zlib stream holds the frame's
// bytes in stored blocks (so that inflating them again is a copy), and the
// end chunk; every other chunk is left out, and not a byte of the image
// data past the frame is inflated.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/bytes.h"

namespace ostrel {

// The bytes a frame's image data inflates to: a filter byte and the
// samples of every row (of every pass of an interlaced frame); none for a
// header the decoder refuses.
std::optional<std::uint64_t> PngFrameBytes(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                           std::uint8_t colourType, std::uint8_t interlace);

// The copy; none when the bytes do not begin with a PNG's signature and a
// header the decoder would take. Image data cut short gives a copy that is
// cut as short (the decoder then refuses it, as it would the file).
std::optional<Bytes> PngCutToFrame(ByteView png);

}  // namespace ostrel
