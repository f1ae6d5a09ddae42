#include "scenes/starfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/display.h"
#include "machine/vga.h"
#include "platform/random_numbers.h"
#include "platform/video.h"
#include "support/test_machine.h"

namespace qex {
namespace {

class StarfieldTest : public ::testing::Test {
 protected:
  StarfieldTest() { Starfield = StarfieldState{}; }
  test::TestMachine m;
  std::uint8_t& Pixel(int x, int y) { return m.window()[y * 320 + x]; }
  int NonZeroBytes() {
    return static_cast<int>(
        std::count_if(m.window(), m.window() + 65'536, [](std::uint8_t b) { return b != 0; }));
  }
};

struct ProjectionCase {
  std::int16_t x, y, z;
  std::int16_t column, row;
  bool visible;
  std::uint8_t colour;
};

TEST_F(StarfieldTest, ProjectionWrapsIn16BitsAndTruncatesTowardsZero) {
  const ProjectionCase cases[] = {
      // x = 129: X = -32,641 (a wide product would give column 289; flooring 31).
      {129, 0, 255, 32, 100, true, 101},
      {257, 0, 1, 159, 100, true, 100},  // X = -1
      {258, 0, 2, 287, 100, true, 100},  // X = 254
      {359, 0, 100, 420, 100, false, 100},
      {0, 258, 4, 160, 163, true, 100},
      {0, 129, 400, 160, 19, true, 102},  // -81.6 truncates to -81 (flooring: row 18)
      // The screen's edges: column and row 0 are never drawn, nor column 320 and row 200.
      {129, 0, 204, 0, 100, false, 101},
      {129, 0, 205, 1, 100, true, 101},  // -159.2 truncates to -159 (flooring: column 0)
      {128, 0, 204, 320, 100, false, 101},
      {128, 0, 205, 319, 100, true, 101},
      {0, 129, 326, 160, 0, false, 102},
      {0, 129, 327, 160, 1, true, 102},
      {0, 128, 326, 160, 200, false, 102},
      {0, 128, 327, 160, 199, true, 102},
      // Depth shading through the 21-entry ramp.
      {0, 0, 153, 160, 100, true, 100},
      {0, 0, 154, 160, 100, true, 101},
      {0, 0, 3079, 160, 100, true, 119},
      {0, 0, 3080, 160, 100, true, 120},
      {0, 0, 3096, 160, 100, true, 120},
      // A negative depth mirrors the star through the centre; its colour is 100 + z / 154, low
      // byte.
      {1, 1, -10, 135, 75, true, 100},
      {0, 0, -154, 160, 100, true, 99},
      {0, 0, -30'000, 160, 100, true, 162},
      // Depth 0 is the eye's own plane: not visible, and no division by zero.
      {1, 1, 0, 0, 0, false, 0},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " z " << c.z);
    Star star;
    star.x = c.x;
    star.y = c.y;
    star.z = c.z;
    const StarProjection p = ProjectStar(star);
    EXPECT_EQ(p.visible, c.visible);
    if (c.z == 0) continue;
    EXPECT_EQ(p.column, c.column);
    EXPECT_EQ(p.row, c.row);
    EXPECT_EQ(p.colour, c.colour);
  }
}

TEST_F(StarfieldTest, DrawStarsErasesDrawsAndRespawnsStarsThatLeaveTheScreen) {
  for (Star& star : Starfield.stars) star = Star{0, 0, 1000, 5, 5, 7};
  Starfield.stars[0].screenX = Starfield.stars[0].screenY = 0;  // never drawn yet
  Star& leaving = Starfield.stars[6];
  leaving = Star{359, 0, 100, 30, 40, 9};  // projects to column 420
  Pixel(0, 0) = 55;
  Pixel(5, 5) = 55;
  Pixel(30, 40) = 55;

  RandomGenerator.seed = 12'345;
  const std::uint16_t expectedX = Random(360);
  const std::uint16_t expectedY = Random(360);
  const std::uint32_t seedAfterTwoDraws = RandomGenerator.seed;
  RandomGenerator.seed = 12'345;

  DrawStars();
  EXPECT_EQ(Pixel(0, 0), 0);
  EXPECT_EQ(Pixel(5, 5), 0);
  EXPECT_EQ(Pixel(30, 40), 0);
  EXPECT_EQ(Pixel(160, 100), 100 + 1000 / 154);
  EXPECT_EQ(NonZeroBytes(), 1);
  EXPECT_EQ(Starfield.stars[0].screenX, 160);
  EXPECT_EQ(Starfield.stars[0].screenY, 100);

  // Respawned at the far limit, x drawn before y; the old screen position is kept for erasing.
  EXPECT_EQ(RandomGenerator.seed, seedAfterTwoDraws);
  EXPECT_EQ(leaving.z, kFarDepth);
  EXPECT_EQ(leaving.x, expectedX);
  EXPECT_EQ(leaving.y, expectedY);
  EXPECT_EQ(leaving.screenX, 30);
  EXPECT_EQ(leaving.screenY, 40);
  EXPECT_EQ(leaving.speed, 9);
  const StarProjection back = ProjectStar(leaving);
  EXPECT_TRUE(back.visible);
  EXPECT_EQ(back.colour, kStarLastColour);  // black, brightening as it nears
}

TEST_F(StarfieldTest, DepthsMoveWithTheirRulesAtZeroAndAtTheFarLimit) {
  struct Case {
    std::int16_t z;
    std::int8_t speed;
    std::int16_t zAfterMove;
    std::int16_t zAfterRecede;
    std::int8_t speedAfterRecede;
  };
  const Case cases[] = {
      {5, 5, kFarDepth, 10, 6},  // exactly 0 goes back to the far limit, x and y kept
      {3, 5, -2, 8, 6},          // past 0 stays negative
      {-2, 5, -7, 3, 6},
      {3096, 22, 3074, 3096, 22},  // at the far limit: held there; 21 and
                                   // 22 stay
      {3100, 3, 3097, 3096, 4},
      {100, 19, 81, 119, 20},
      {100, 20, 80, 120, 20},
      {-5, 5, -10, 0, 6},  // back up to exactly 0 while receding
  };
  for (int i = 0; i < 8; ++i) Starfield.stars[i] = Star{7, 9, cases[i].z, 0, 0, cases[i].speed};
  MoveStars();
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Starfield.stars[i].z, cases[i].zAfterMove);
    EXPECT_EQ(Starfield.stars[i].x, 7);
    EXPECT_EQ(Starfield.stars[i].y, 9);
  }
  for (int i = 0; i < 8; ++i) Starfield.stars[i] = Star{7, 9, cases[i].z, 0, 0, cases[i].speed};
  RecedeStars();
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Starfield.stars[i].z, cases[i].zAfterRecede);
    EXPECT_EQ(Starfield.stars[i].speed, cases[i].speedAfterRecede);
  }
}

TEST_F(StarfieldTest, RecedingStarsAreNeverRespawnedAndFarOnesAreLeftOnTheScreen) {
  for (Star& star : Starfield.stars) star = Star{0, 0, kFarDepth, 50, 50, 20};  // left alone
  Starfield.stars[0] = Star{1, 1, 0, 30, 40, 5};                                // at depth 0
  Starfield.stars[1] = Star{359, 0, 100, 60, 70, 5};                            // off the screen
  Pixel(50, 50) = 119;
  Pixel(30, 40) = 55;
  Pixel(60, 70) = 55;
  RandomGenerator.seed = 777;

  DrawRecedingStars();
  EXPECT_EQ(Pixel(50, 50), 119);
  EXPECT_EQ(Pixel(30, 40), 0);
  EXPECT_EQ(Pixel(60, 70), 0);
  EXPECT_EQ(NonZeroBytes(), 1);
  EXPECT_EQ(RandomGenerator.seed, 777u);
  EXPECT_EQ(Starfield.stars[1].z, 100);
  EXPECT_EQ(Starfield.stars[0].screenX, 30);

  // The star at depth 0 recedes on and is drawn again.
  RecedeStars();
  ASSERT_EQ(Starfield.stars[0].z, 5);
  DrawRecedingStars();
  EXPECT_EQ(Pixel(211, 151), 100);  // 255 / 5 from the centre
  EXPECT_EQ(Starfield.stars[0].screenX, 211);
}

// What the scene's state is at each retrace: the frames before it are done, its own not begun.
struct StateRecorder : machine::DisplayObserver {
  std::vector<StarfieldState> states;
  std::vector<machine::PaletteBytes> dacs;
  void OnRetrace(std::uint64_t, machine::Ticks, const machine::Vga& vga) override {
    states.push_back(Starfield);
    dacs.push_back(vga.Palette().Entries());
  }
};

TEST(StarfieldSceneTest, PhasesRunTheirFrameCountsAndThePaletteNeverChanges) {
  machine::PcConfig config;
  config.timeOfDayHundredths = 4'321;
  test::TestMachine m(config);
  StateRecorder rec;
  m.pc().AddDisplayObserver(&rec);
  RunStarfield();
  m.pc().RemoveDisplayObserver(&rec);
  ASSERT_EQ(rec.states.size(), 768u);
  auto at = [&](int retrace) -> const StarfieldState& { return rec.states[retrace - 1]; };
  auto speeds = [&](int retrace) {
    std::vector<int> s;
    for (const Star& star : at(retrace).stars) s.push_back(star.speed);
    return s;
  };

  // Spawned from the time of day: the first star's four draws replayed from that seed.
  RandomState replay{4'321};
  std::swap(replay, RandomGenerator);
  const int x = Random(360), y = Random(360), z = Random(3096) + 1, speed = Random(20) + 3;
  std::swap(replay, RandomGenerator);
  EXPECT_EQ(at(1).stars[0].x, x);
  EXPECT_EQ(at(1).stars[0].y, y);
  EXPECT_EQ(at(1).stars[0].z, z);
  EXPECT_EQ(at(1).cruiseSpeed[0], speed);
  for (int i = 0; i < kStarCount; ++i) {
    const Star& s = at(1).stars[i];
    ASSERT_TRUE(s.x >= 0 && s.x < 360 && s.y >= 0 && s.y < 360 && s.z >= 1 && s.z <= 3096) << i;
    ASSERT_TRUE(at(1).cruiseSpeed[i] >= 3 && at(1).cruiseSpeed[i] <= 22) << i;
  }

  // Acceleration: at rest for 15 frames, a step every 15 frames, 23 steps in 345 frames.
  const std::vector<int> zero(kStarCount, 0), one(kStarCount, 1);
  EXPECT_EQ(speeds(15), zero);
  EXPECT_EQ(speeds(16), one);
  EXPECT_EQ(at(345).stepCounter, 22);
  EXPECT_EQ(at(346).stepCounter, 23);
  EXPECT_EQ(at(346).frameInStep, 0);
  std::vector<int> cruise(at(1).cruiseSpeed.begin(), at(1).cruiseSpeed.end());
  EXPECT_EQ(speeds(346), cruise);
  // Cruise: 302 frames at constant speed; the fly-away's first frame raises every speed below 20.
  EXPECT_EQ(speeds(648), cruise);
  for (int& s : cruise) s = s < 20 ? s + 1 : s;
  EXPECT_EQ(speeds(649), cruise);
  EXPECT_EQ(at(768).stepCounter, 23);

  // The grey ramp over the mode's default palette, unchanged by the fly-away's partial writes.
  machine::PaletteBytes expected = machine::DefaultVgaPalette();
  for (int k = 0; k <= 20; ++k)
    for (int c = 0; c < 3; ++c) expected[(100 + k) * 3 + c] = static_cast<std::uint8_t>(40 - 2 * k);
  for (std::size_t i = 0; i < rec.dacs.size(); ++i) ASSERT_EQ(rec.dacs[i], expected) << i + 1;
  EXPECT_EQ(m.dac(), expected);
}

}  // namespace
}  // namespace qex
