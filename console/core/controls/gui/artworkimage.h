// Loading the console's artwork from the resources, with the colour
// substitutions a caller asks for (light grey becoming the menu's colour, a
// note icon's yellow becoming the note's face).
#pragma once

#include <QIcon>
#include <QImage>
#include <vector>

#include "console/core/controls/artwork.h"
#include "console/core/controls/ownermenu.h"

namespace ostrel {

QImage LoadArtwork(Artwork art);
QIcon ArtworkIcon(Artwork art);

// Every opaque pixel of exactly a "from" colour takes its "to" colour.
QImage MapColors(QImage image, const std::vector<ColorSubstitution>& map);
QImage LoadMappedImage(const ImageRef& image);

}  // namespace ostrel
