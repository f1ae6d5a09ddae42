// Where the picture goes in the desktop window, and the triple buffer that carries it there.
#include "host/desktop/window_geometry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/common/triple_buffer.h"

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

TEST(TripleBufferTest, TheReaderTakesTheNewestValueAndEachOnlyOnce) {
  TripleBuffer<int> buffer;
  EXPECT_FALSE(buffer.TakeNewest());
  buffer.WriteSlot() = 1;
  buffer.Publish();
  buffer.WriteSlot() = 2;
  buffer.Publish();
  ASSERT_TRUE(buffer.TakeNewest());
  EXPECT_EQ(buffer.ReadSlot(), 2);  // 1 was never taken: skipped
  EXPECT_FALSE(buffer.TakeNewest());
  buffer.WriteSlot() = 3;
  buffer.Publish();
  ASSERT_TRUE(buffer.TakeNewest());
  EXPECT_EQ(buffer.ReadSlot(), 3);
}

TEST(TripleBufferTest, ConcurrentReaderNeverSeesAHalfWrittenValue) {
  struct Value {
    std::array<std::uint64_t, 64> words{};
  };
  TripleBuffer<Value> buffer;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint64_t n = 1; n <= 20'000; ++n) {
      buffer.WriteSlot().words.fill(n);
      buffer.Publish();
    }
    done = true;
  });
  std::uint64_t last = 0;
  bool torn = false, older = false;
  for (;;) {
    const bool finished = done.load();
    if (buffer.TakeNewest()) {
      const Value& v = buffer.ReadSlot();
      for (std::uint64_t w : v.words) torn |= w != v.words[0];
      older |= v.words[0] <= last;  // each take is newer than the one before
      last = v.words[0];
    } else if (finished) {
      break;
    }
  }
  writer.join();
  EXPECT_FALSE(torn);
  EXPECT_FALSE(older);
  EXPECT_EQ(last, 20'000u);  // the last value always arrives
}

}  // namespace
}  // namespace qex::host
