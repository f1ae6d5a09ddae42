#include "scenes/starfield.h"

#include "display/display.h"
#include "platform/random_numbers.h"
#include "platform/video.h"

namespace qex {

StarfieldState Starfield;

namespace {

// 16-bit two's complement: the value modulo 65,536 as a signed 16-bit number. The arithmetic is
// done in int (wide enough for every sum and product here) and narrowed, which C++20 defines as
// modular.
std::int16_t Wrap16(int value) {
  return static_cast<std::int16_t>(value);
}

std::int16_t RandomBelow(std::int16_t n) {
  return static_cast<std::int16_t>(Random(static_cast<std::uint16_t>(n)));
}

// ProjectStar, inlined where the scene draws: a call returning the packed projection cost more
// than the projection itself.
inline StarProjection Project(const Star& star) {
  StarProjection p;
  // Safe deviation: a star at depth exactly 0 sits in the eye's own plane and has no place on the
  // screen: it counts as not visible. Only the fly-away can bring a star there (one whose depth
  // went negative during the approach and comes back up through 0); it is then erased and not
  // drawn, and the next RecedeStars carries it on to a positive depth, so it recedes like every
  // other star. This also keeps the projection from ever dividing by zero.
  if (star.z == 0) return p;
  // Kept from the original: the products wrap to 16 bits (a usual program multiplies wider): x
  // from 129 to 257 gives a negative X, 258 to 359 a small positive one, which spreads the stars,
  // spawned with x and y of 0 to 359, over all four quadrants of the screen.
  const std::int16_t worldX = Wrap16(star.x * 255);
  const std::int16_t worldY = Wrap16(star.y * 255);
  // C++ division truncates towards zero, as the 16-bit signed division does. The quotient cannot
  // overflow: X is never -32,768 for x in 0 to 359, since 255 is odd.
  p.column = Wrap16(worldX / star.z + 160);
  p.row = Wrap16(worldY / star.z + 100);
  p.visible = p.column > 0 && p.column < kScreenWidth && p.row > 0 && p.row < kScreenHeight;
  p.colour = static_cast<std::uint8_t>(kStarFirstColour + star.z / 154);
  return p;
}

void Respawn(Star& star) {
  star.z = kFarDepth;
  star.x = RandomBelow(kStarRangeX);
  star.y = RandomBelow(kStarRangeY);
}

void EraseStar(std::uint8_t* window, const Star& star) {
  window[PixelOffset(star.screenX, star.screenY)] = kStarEraseColour;
}

// Draws the star where it projects and remembers the place; false when it is off the screen.
bool DrawStar(std::uint8_t* window, Star& star) {
  const StarProjection p = Project(star);
  if (!p.visible) return false;
  window[PixelOffset(p.column, p.row)] = p.colour;
  star.screenX = p.column;
  star.screenY = p.row;
  return true;
}

}  // namespace

StarProjection ProjectStar(const Star& star) {
  return Project(star);
}

void InitStars() {
  Randomize();
  for (Star& star : Starfield.stars) {
    star.x = RandomBelow(kStarRangeX);
    star.y = RandomBelow(kStarRangeY);
    star.z = Wrap16(RandomBelow(kFarDepth) + 1);
    star.speed = static_cast<std::int8_t>(Random(20) + 3);
  }
  // The grey ramp: entry 100 grey level 40 down to entry 119 level 2 and entry 120 black.
  for (int k = 0; k <= kStarLastColour - kStarFirstColour; ++k) {
    const auto level = static_cast<std::uint8_t>(40 - 2 * k);
    DacSetWriteIndex(static_cast<std::uint8_t>(kStarFirstColour + k));
    DacWrite(level);
    DacWrite(level);
    DacWrite(level);
  }
}

void StopStars() {
  for (int i = 0; i < kStarCount; ++i) {
    Starfield.cruiseSpeed[i] = Starfield.stars[i].speed;
    Starfield.stars[i].speed = 0;
  }
  Starfield.stepCounter = 0;
}

void DrawStars() {
  std::uint8_t* const window = VideoWindow();
  for (Star& star : Starfield.stars) {
    EraseStar(window, star);
    // A star that left the screen comes back far away; its screen position is kept, so the next
    // frame erases that pixel once more.
    if (!DrawStar(window, star)) Respawn(star);
  }
}

void MoveStars() {
  for (Star& star : Starfield.stars) {
    star.z = Wrap16(star.z - star.speed);
    // Exactly 0 goes back to the far limit.
    // Kept from the original: a depth that stepped past 0 stays negative, and the star projects
    // mirrored through the centre (a usual program brings it back to the far limit too).
    if (star.z == 0) star.z = kFarDepth;
  }
}

void AccelerationFrame() {
  DrawStars();
  MoveStars();
  ++Starfield.frameInStep;
  if (Starfield.frameInStep >= kFramesPerStep) {
    ++Starfield.stepCounter;
    Starfield.frameInStep = 0;
    for (int i = 0; i < kStarCount; ++i) {
      Star& star = Starfield.stars[i];
      if (star.speed < Starfield.cruiseSpeed[i]) ++star.speed;
    }
  }
}

void DrawRecedingStars() {
  std::uint8_t* const window = VideoWindow();
  for (Star& star : Starfield.stars) {
    // Kept from the original: a star at the far limit is left alone, not even erased, so its last
    // pixel stays on the screen until the next picture.
    if (star.z >= kFarDepth) continue;
    EraseStar(window, star);
    DrawStar(window, star);  // off the screen: left undrawn, not respawned
  }
}

void RecedeStars() {
  for (Star& star : Starfield.stars) {
    if (star.z >= kFarDepth) {
      star.z = kFarDepth;
    } else {
      star.z = Wrap16(star.z + star.speed);
    }
    if (star.speed < 20) ++star.speed;
  }
}

void RunStarfield() {
  Starfield = StarfieldState{};
  SetVideoMode(kGraphicsMode);
  InitStars();
  StopStars();

  // 15 frames at rest, then one more unit of speed every 15 frames: 23 steps, 345 frames. No
  // cruise speed exceeds 22, so by then every star cruises again.
  while (Starfield.stepCounter < kAccelerationSteps) {
    WaitRetrace();
    AccelerationFrame();
  }
  for (int frame = 0; frame < kCruiseFrames; ++frame) {
    WaitRetrace();
    DrawStars();
    MoveStars();
  }
  for (int frame = 0; frame < kFlyAwayFrames; ++frame) {
    WaitRetrace();
    // Kept from the original: each fly-away frame selects DAC entry 0 and writes a single
    // component, the frame number. The DAC stores an entry only once its blue component arrives,
    // and the next selection of an index discards the partial entry, so these writes never change
    // the palette and the background stays black.
    DacSetWriteIndex(0);
    DacWrite(static_cast<std::uint8_t>(frame));
    DrawRecedingStars();
    RecedeStars();
  }
}

}  // namespace qex
