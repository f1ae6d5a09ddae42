// Where the picture goes in the desktop window.
#include "host/desktop/window_geometry.h"

#include <gtest/gtest.h>

namespace qex::host {
namespace {

TEST(WindowGeometryTest, DefaultScaleIsTheLargestWholeMultipleThatFits) {
  struct Case {
    PixelSize usable;
    int scale;
  };
  const Case cases[] = {
      {{1920, 1050}, 4},                   // 1280 x 960 under a 1080p panel
      {{2560, 1400}, 5},                   // 1600 x 1200
      {{1024, 768}, 3},                    // 960 x 720
      {{1280, 1000}, 4},                   // 960 + the title bar fits exactly
      {{1280, 999}, 3},  {{300, 200}, 1},  // never below 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(DefaultScale(c.usable), c.scale) << c.usable.width << "x" << c.usable.height;
  EXPECT_EQ(WindowSizeForScale(4), (PixelSize{1280, 960}));
}

TEST(WindowGeometryTest, PictureIsTheLargestCentred4By3Rectangle) {
  struct Case {
    PixelSize drawable;
    PixelRect picture;
  };
  const Case cases[] = {
      {{1280, 960}, {0, 0, 1280, 960}},
      {{1920, 1080}, {240, 0, 1440, 1080}},  // bars left and right
      {{1000, 1000}, {0, 125, 1000, 750}},   // bars above and below
      {{641, 480}, {0, 0, 640, 480}},        // odd widths: the bar's extra pixel on the right
      {{3, 1}, {1, 0, 1, 1}},
      {{0, 480}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PictureRect(c.drawable), c.picture) << c.drawable.width << "x" << c.drawable.height;
}

TEST(WindowGeometryTest, WholeFactorSizeCoversThePictureWithTheSmallestFactors) {
  EXPECT_EQ(WholeFactorSize({0, 0, 1280, 960}), (PixelSize{1280, 1000}));   // 4 x 5
  EXPECT_EQ(WholeFactorSize({0, 0, 1600, 1200}), (PixelSize{1600, 1200}));  // exact: 5 x 6
  EXPECT_EQ(WholeFactorSize({0, 0, 321, 241}), (PixelSize{640, 400}));
  EXPECT_EQ(WholeFactorSize({0, 0, 100, 75}), (PixelSize{320, 200}));  // smaller: factor 1
}

}  // namespace
}  // namespace qex::host
