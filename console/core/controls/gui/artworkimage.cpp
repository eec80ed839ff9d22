// Artwork from the resources.
#include "console/core/controls/gui/artworkimage.h"

#include "console/core/controls/gui/colors.h"

namespace ostrel {

// Loads the image from the path that ArtworkPath gives for art; a path that does not load yields a
// null image, which MapColors and SetBitmaps treat as failure.
QImage LoadArtwork(Artwork art) { return QImage(QString::fromLatin1(ArtworkPath(art))); }

QIcon ArtworkIcon(Artwork art) { return QIcon(QString::fromLatin1(ArtworkPath(art))); }

// Converting to ARGB32 lets each scan line be read as QRgb values. rgb() gives a fully opaque
// value, so only opaque pixels can match. An empty map or a null image returns the image
// unconverted.
QImage MapColors(QImage image, const std::vector<ColorSubstitution>& map) {
  if (map.empty() || image.isNull()) return image;
  image = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<std::pair<QRgb, QRgb>> pairs;
  // System colours are resolved through the current palette here, so the map uses the theme as it
  // is at this call.
  for (const ColorSubstitution& s : map) pairs.emplace_back(ToQColor(s.from).rgb(), ToQColor(s.to).rgb());
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      for (const auto& [from, to] : pairs) {
        if (line[x] == from) {  // opaque and exactly that colour
          line[x] = to;
          // Stopping at the first match replaces each pixel at most once: with A to B and B to C,
          // A becomes B, not C.
          break;
        }
      }
    }
  }
  return image;
}

QImage LoadMappedImage(const ImageRef& image) { return MapColors(LoadArtwork(image.art), image.colorMap); }

}  // namespace ostrel
