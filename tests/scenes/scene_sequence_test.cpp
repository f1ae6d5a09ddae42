// The opening scenes as the headless intro shows them, retrace by retrace.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "display/display.h"
#include "host/files/crc32.h"
#include "machine/vga.h"
#include "platform/video.h"
#include "scene_expectations.h"
#include "scenes/rings_scene.h"
#include "support/test_machine.h"

namespace qex {
namespace {

struct Retrace {
  std::string pixels, dac;
};

std::string Crc(const void* data, std::size_t bytes) {
  return host::Crc32Hex(host::Crc32(data, bytes));
}
std::string Crc(const std::vector<std::uint8_t>& v) {
  return Crc(v.data(), v.size());
}
std::string Crc(const test::PaletteImage& p) {
  return Crc(p.data(), p.size());
}

// The rings scene's two pictures: the rings with the bar, and the bar alone.
std::pair<std::string, std::string> RingsPictures() {
  test::TestMachine m;
  AddCentreBar(155, 100, 90);
  const std::string bar = Crc(m.window(), 64'000);
  AddRing(70, 70, 60);
  AddRing(70, 130, 60);
  AddRing(240, 130, 60);
  AddRing(240, 70, 60);
  return {Crc(m.window(), 64'000), bar};
}

TEST(SceneSequenceTest, HeadlessRunShowsEachSceneForItsRetraces) {
  test::TemporaryDirectory data, out;
  data.Write("qex.qim", test::SolidQimFile(11, 1));
  data.Write("present.qim", test::SolidQimFile(22, 2));
  data.Write("intro2.qim", test::SolidQimFile(33, 3));
  const auto logPath = out.Path() / "frames.log";
  const auto r =
      test::RunProcess({QEX_INTRO_BINARY, "--headless", "--no-card", "--data", data.Path().string(),
                        "--seed", "0", "--key-at", "0", "--frame-log", logPath.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<Retrace> log(1);  // log[k] is retrace k
  for (const std::string& line : test::ReadLines(logPath)) {
    std::istringstream in(line);
    std::uint64_t k = 0;
    Retrace t;
    in >> k >> t.pixels >> t.dac;
    ASSERT_EQ(k, log.size());
    log.push_back(t);
  }
  ASSERT_GE(log.size(), 2137u);
  auto solid = [](std::uint8_t colour) { return Crc(std::vector<std::uint8_t>(64'000, colour)); };
  auto pixelsFor = [&](int first, int last, const std::string& crc) {
    for (int k = first; k <= last; ++k) ASSERT_EQ(log[k].pixels, crc) << "retrace " << k;
  };
  auto dacFor = [&](int first, int last, const std::string& crc) {
    for (int k = first; k <= last; ++k) ASSERT_EQ(log[k].dac, crc) << "retrace " << k;
  };

  // The title pictures: qex 1 to 140, present 141 to 280.
  pixelsFor(1, 140, solid(11));
  pixelsFor(141, 280, solid(22));

  // The starfield, 281 to 1048: its first retrace comes before its first drawing; the grey ramp
  // over the default palette throughout, the fly-away's partial DAC writes included.
  pixelsFor(281, 281, solid(0));
  for (int k = 282; k <= 1048; ++k) ASSERT_NE(log[k].pixels, solid(0)) << k;
  machine::PaletteBytes starPalette = machine::DefaultVgaPalette();
  for (int i = 100 * 3; i <= 120 * 3 + 2; ++i)
    starPalette[i] = static_cast<std::uint8_t>(40 - 2 * (i / 3 - 100));
  dacFor(281, 1048, Crc(starPalette.data(), starPalette.size()));

  // intro2.qim for 105 retraces, 1049 to 1153; the wipe's 161 from 1154 to 1314, each showing the
  // frames before it, so the last one is all colour 0.
  pixelsFor(1049, 1153, solid(33));
  for (int n = 0; n <= 160; ++n)
    ASSERT_EQ(log[1154 + n].pixels, Crc(test::WipedPixels(33, n))) << "wipe frame " << n;
  dacFor(1049, 1314, log[1049].dac);
  EXPECT_NE(log[1048].dac, log[1049].dac);

  // The pattern scene's 501, 1315 to 1815: the pattern under the rotating cyan-yellow ramps.
  pixelsFor(1315, 1815, Crc(test::PatternPixels()));
  const test::PaletteImage cyanYellow = test::Ramps(false);
  dacFor(1315, 1316, Crc(cyanYellow));
  for (int k = 1317; k <= 1815; ++k)
    ASSERT_EQ(log[k].dac, Crc(test::Shifted(cyanYellow, (k - 1316) % 256))) << k;

  // The rings scene's 256 rotation frames, 1816 to 2071, then its fade: the largest component of
  // the rotated yellow-cyan ramps is 63, so 64 frames, 2072 to 2135, with only the bar left.
  const auto [rings, bar] = RingsPictures();
  pixelsFor(1816, 2071, rings);
  const test::PaletteImage yellowCyan = test::Ramps(true);
  dacFor(1816, 1817, Crc(yellowCyan));
  for (int k = 1818; k <= 2071; ++k)
    ASSERT_EQ(log[k].dac, Crc(test::Shifted(yellowCyan, k - 1817))) << k;
  const test::PaletteImage rotated = test::Shifted(yellowCyan, 255);
  const int fadeFrames = *std::max_element(rotated.begin(), rotated.end()) + 1;
  ASSERT_EQ(fadeFrames, 64);
  pixelsFor(2072, 2071 + fadeFrames, bar);
  dacFor(2072, 2073, Crc(rotated));
  // Retrace 2072 + n shows what pass n wrote: the palette dimmed n - 1 steps.
  for (int pass = 2; pass < fadeFrames; ++pass) {
    test::PaletteImage dimmed = rotated;
    for (std::uint8_t& c : dimmed)
      c = static_cast<std::uint8_t>(c >= pass - 1 ? c - (pass - 1) : 0);
    ASSERT_EQ(log[2072 + pass].dac, Crc(dimmed)) << "fade pass " << pass;
  }
  // The credits scene sets the mode again before its first retrace.
  EXPECT_NE(log[2072 + fadeFrames].pixels, bar);
}

}  // namespace
}  // namespace qex
