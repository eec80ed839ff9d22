// Runs of a bitmap's rows that are not the key colour.
#include "console/history/bitmapregion.h"

namespace ostrel {

std::vector<Rect> RegionFromBitmap(int width, int height, const std::function<ColorRef(int x, int y)>& pixel,
                                   ColorRef key) {
  std::vector<Rect> runs;
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      while (x < width && pixel(x, y) == key) ++x;
      int start = x;
      while (x < width && pixel(x, y) != key) ++x;
      if (x > start) runs.push_back({start, y, x, y + 1});
    }
  }
  return runs;
}

}  // namespace ostrel
