// Every piece of the console's artwork is among its resources.
#include <gtest/gtest.h>

#include "console/core/controls/gui/artworkimage.h"
#include "qtapp.h"

namespace ostrel {
namespace {

TEST(Artwork, EveryImageLoads) {
  testing::App();
  for (int a = static_cast<int>(Artwork::AppIcon); a <= static_cast<int>(Artwork::SmileyLast); ++a)
    EXPECT_FALSE(LoadArtwork(static_cast<Artwork>(a)).isNull()) << ArtworkPath(static_cast<Artwork>(a));
}

}  // namespace
}  // namespace ostrel
