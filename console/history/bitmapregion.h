// The shape of a window drawn from a bitmap: every pixel but those of one key
// colour belongs to it. Each row gives one-pixel-high rectangles, one per run
// of pixels none of which is exactly the key colour; their union is the
// window's region.
#pragma once

#include <functional>
#include <vector>

#include "console/core/colorref.h"
#include "console/core/controls/geometry.h"

namespace ostrel {

// `pixel` gives the colour at (x, y), 0 <= x < width, 0 <= y < height.
std::vector<Rect> RegionFromBitmap(int width, int height, const std::function<ColorRef(int x, int y)>& pixel,
                                   ColorRef key);

}  // namespace ostrel
