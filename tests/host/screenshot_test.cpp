// The window's screenshots as files: their names, which never replace a file, and a directory
// that cannot take them.
#include <gtest/gtest.h>

#ifdef QEX_HAVE_DESKTOP
#include <algorithm>
#include <fstream>

#include "host/desktop/screenshot.h"
#include "support/test_machine.h"

namespace qex::host {
namespace {

using test::Names;
using test::Slurp;

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_.retrace = 1234;
    frame_.mode = machine::Vga::kModeGraphics;
    for (std::size_t i = 0; i < frame_.pixels.size(); ++i)
      frame_.pixels[i] = static_cast<std::uint8_t>(i % 251);
    for (std::size_t i = 0; i < frame_.dac.size(); ++i)
      frame_.dac[i] = static_cast<std::uint8_t>(i % 64);
    when_.tm_year = 126;  // 2026-12-24 18:05:09
    when_.tm_mon = 11;
    when_.tm_mday = 24;
    when_.tm_hour = 18;
    when_.tm_min = 5;
    when_.tm_sec = 9;
  }
  ScreenFrame frame_;
  std::tm when_{};
  test::TemporaryDirectory dir_;
};

TEST_F(ScreenshotTest, NamesCarryTimeAndRetraceAndNeverReplaceAFile) {
  // Someone's file under the first name of the scaled picture: kept, and the shot takes the next.
  dir_.Write("qexintro-20261224-180509-001234-scaled.png", {'m', 'i', 'n', 'e'});
  ScreenshotFiles a, b;
  std::string error;
  ASSERT_TRUE(WriteScreenshot(frame_, {960, 720}, dir_.Path(), when_, &a, &error)) << error;
  ASSERT_TRUE(WriteScreenshot(frame_, {960, 720}, dir_.Path(), when_, &b, &error)) << error;
  EXPECT_EQ(a.picture.filename(), "qexintro-20261224-180509-001234-2.png");
  EXPECT_EQ(a.scaled.filename(), "qexintro-20261224-180509-001234-2-scaled.png");
  EXPECT_EQ(b.picture.filename(), "qexintro-20261224-180509-001234-3.png");
  EXPECT_EQ(b.scaled.filename(), "qexintro-20261224-180509-001234-3-scaled.png");
  EXPECT_EQ(a.scaledSize, (PixelSize{960, 720}));
  // Nothing else: no temporary file stays, and the first name of the 320 x 200 picture, free,
  // is not taken without its twin.
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{
                                    "qexintro-20261224-180509-001234-2-scaled.png",
                                    "qexintro-20261224-180509-001234-2.png",
                                    "qexintro-20261224-180509-001234-3-scaled.png",
                                    "qexintro-20261224-180509-001234-3.png",
                                    "qexintro-20261224-180509-001234-scaled.png",
                                }));
  EXPECT_EQ(Slurp(dir_.Path() / "qexintro-20261224-180509-001234-scaled.png"), "mine");
  EXPECT_EQ(Slurp(a.picture), Slurp(b.picture));
}

TEST_F(ScreenshotTest, TheScaledPictureFollowsTheWindowWithinBounds) {
  struct Case {
    PixelSize window, expected;
  };
  const Case cases[] = {
      {{960, 720}, {960, 720}},      // the default window on a 1024 x 768 screen
      {{933, 700}, {932, 698}},      // a resized window: even sides, near 4:3
      {{100, 75}, {320, 240}},       // smaller than the frame: the frame's own size at 4:3
      {{9000, 6750}, {5120, 3840}},  // past the largest window: that window's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.width);
    const test::TemporaryDirectory dir;
    ScreenshotFiles files;
    std::string error;
    ASSERT_TRUE(WriteScreenshot(frame_, c.window, dir.Path(), when_, &files, &error)) << error;
    EXPECT_EQ(files.scaledSize, c.expected);
  }
}

TEST_F(ScreenshotTest, ADirectoryThatCannotTakeThemIsOneLineAndLeavesNothing) {
  ScreenshotFiles files;
  std::string error;
  const std::filesystem::path gone = dir_.Path() / "gone";
  EXPECT_FALSE(WriteScreenshot(frame_, {960, 720}, gone, when_, &files, &error));
  EXPECT_EQ(error,
            "no screenshot: cannot write into '" + gone.string() + "': No such file or directory");
  EXPECT_TRUE(Names(dir_.Path()).empty());
}

}  // namespace
}  // namespace qex::host

#else

TEST(ScreenshotTest, NeedsTheDesktopFrontEnd) {
  GTEST_SKIP() << "built without the desktop front end";
}

#endif
