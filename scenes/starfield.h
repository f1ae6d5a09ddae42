#pragma once
// The starfield: 200 single-pixel stars flying out of the centre of a black screen, shaded by
// depth through a grey ramp; they start at rest, accelerate, cruise, and finally recede into the
// distance. 768 frames, all in 16-bit two's complement arithmetic. Intro thread only.
#include <array>
#include <cstdint>

namespace qex {

inline constexpr int kStarCount = 200;
inline constexpr std::int16_t kStarRangeX = 360;
inline constexpr std::int16_t kStarRangeY = 360;
inline constexpr std::uint8_t kStarFirstColour = 100;  // nearest star, grey level 40
inline constexpr std::uint8_t kStarLastColour = 120;   // last entry of the grey ramp: black
inline constexpr std::uint8_t kStarEraseColour = 0;
inline constexpr std::int16_t kFarDepth = 3096;

inline constexpr int kAccelerationSteps = 23;
inline constexpr int kFramesPerStep = 15;
inline constexpr int kCruiseFrames = 302;
inline constexpr int kFlyAwayFrames = 121;

struct Star {
  std::int16_t x = 0;  // world coordinates: 0 .. 359 when spawned
  std::int16_t y = 0;
  std::int16_t z = 0;        // depth: 1 .. 3096 at set-up, kFarDepth after a respawn
  std::int16_t screenX = 0;  // where the star was last drawn
  std::int16_t screenY = 0;
  std::int8_t speed = 0;  // depth change per frame
};

// The scene's records (the stars are numbered 1 to 200; element 0 is star 1).
struct StarfieldState {
  std::array<Star, kStarCount> stars{};
  std::array<std::int8_t, kStarCount> cruiseSpeed{};  // CruiseSpeed
  std::uint16_t stepCounter = 0;                      // StepCounter: acceleration steps done
  std::uint16_t frameInStep = 0;                      // FrameInStep: frames since the last step
};
extern StarfieldState Starfield;

// Where a star lands on the screen: column = x * 255 / z + 160, row = y * 255 / z + 100, the
// products wrapped to signed 16 bits and the quotients truncated towards zero.
struct StarProjection {
  std::int16_t column = 0;
  std::int16_t row = 0;
  bool visible = false;     // 0 < column < 320 and 0 < row < 200
  std::uint8_t colour = 0;  // low 8 bits of 100 + z / 154
};
StarProjection ProjectStar(const Star& star);

// The whole scene: sets mode 13h, returns after the last frame with it still on the screen.
void RunStarfield();

// The scene's steps.
void InitStars();          // seeds the random generator, spawns every star, loads the grey ramp
void StopStars();          // saves the cruise speeds, stops every star, StepCounter = 0
void DrawStars();          // erases, projects and draws; respawns stars that leave the screen
void MoveStars();          // brings every star nearer by its speed
void AccelerationFrame();  // DrawStars, MoveStars, and one more unit of speed every 15 frames
void DrawRecedingStars();  // DrawStars for the fly-away: no respawn, far stars left alone
void RecedeStars();        // moves every star away and raises its speed up to 20

}  // namespace qex
