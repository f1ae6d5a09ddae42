#pragma once
// One voice of the GF1: the registers the chip keeps for it and what it does with them on every
// chip frame.
//
//   wave   the 20.9 position steps through card memory by the frequency control, between the
//          loop start and the end address, looping, bouncing or stopping there;
//   ramp   the 12-bit volume steps by the ramp rate towards the ramp start or end, the same way;
//   gain   the volume, less the pan attenuation of each side, as a linear factor per side;
//   sound  the sample at the position, interpolated between two neighbouring bytes, times the
//          gain of each side.
//
// The wave and the ramp are one kind of counter (BoundedStep below): a value that moves up or down
// by a step between two inclusive bounds and, on passing one, wraps to the other, bounces, or
// holds. A frame uses the voice's current position and volume; both advance after it.
#include <cstddef>
#include <cstdint>

#include "machine/gf1_registers.h"
#include "machine/gf1_sample.h"

namespace qex::machine::gf1 {

// What a bounded counter did on one step.
enum class BoundOutcome {
  kInside,   // the next value lies within the bounds: it is taken as it is
  kWrapped,  // it passed a bound and looped: it continues from the other bound by the overshoot
  kBounced,  // it passed a bound and bounced: it comes back by the overshoot, direction flipped
  kPassed,   // it passed a bound without a loop: the caller holds the value or runs on
};

// The step of a counter that moves between the inclusive bounds start..end: `next` is the value
// after the step (value +/- step as the caller's arithmetic makes it), rewritten on a loop or a
// bounce.
inline BoundOutcome BoundedStep(std::int32_t& next, bool decreasing, std::int32_t start,
                                std::int32_t end, bool loop, bool bidirectional) {
  if (!decreasing) {
    if (next <= end) return BoundOutcome::kInside;
    if (!loop) return BoundOutcome::kPassed;
    const std::int32_t overshoot = next - end;
    next = bidirectional ? end - overshoot : start + overshoot;
  } else {
    if (next >= start) return BoundOutcome::kInside;
    if (!loop) return BoundOutcome::kPassed;
    const std::int32_t overshoot = start - next;
    next = bidirectional ? start + overshoot : end - overshoot;
  }
  return bidirectional ? BoundOutcome::kBounced : BoundOutcome::kWrapped;
}

// Pan is an attenuation subtracted from the 12-bit volume before the gain stage: the left side
// uses entry p, the right side entry 15 - p. Entry 15 mutes its side.
inline constexpr std::int32_t kPanAttenuation[16] = {0,   32,  64,  96,  128, 144, 192,  224,
                                                     256, 336, 400, 480, 608, 736, 1024, 0x1000};

struct Voice {
  std::uint32_t position = 0;   // 20.9
  std::uint32_t loopStart = 0;  // 20.9 with the low 5 bits 0
  std::uint32_t end = 0;
  std::uint16_t frequencyControl = 0;
  std::uint8_t control = voice_control::kHalted;
  bool waveIrqPending = false;
  std::uint16_t volume = 0;  // 12 bits
  std::uint8_t rampRate = 0;
  std::uint8_t rampStart = 0;
  std::uint8_t rampEnd = 0;
  std::uint8_t rampControl = ramp_control::kHalted;
  bool rampIrqPending = false;
  std::uint16_t rampFrames = 0;  // frames since the last ramp step
  std::uint8_t pan = 7;
  Gain left = 0, right = 0;  // from volume and pan (UpdateGains)

  bool WaveHalted() const { return (control & voice_control::kHalted) != 0; }
  bool RampHalted() const { return (rampControl & ramp_control::kHalted) != 0; }

  // The gain of each side for the current volume and pan; called on every change of either.
  void UpdateGains();
  // What the pan takes off the volume on each side before the gain stage.
  std::int32_t LeftAttenuation() const { return kPanAttenuation[pan & 15]; }
  std::int32_t RightAttenuation() const { return kPanAttenuation[15 - (pan & 15)]; }
  // One frame's step of the position (nothing while the voice is halted).
  void AdvanceWave();
  // One frame's step of the volume ramp (nothing while the ramp is halted).
  void StepRamp();
};

// What a voice whose wave and ramp are both halted adds to every frame, on each side: its
// current sample at its current gains, the same frame after frame.
struct Level {
  std::int32_t left, right;
};
inline Level HaltedLevel(const Voice& v, const std::int8_t* memory) {
  const std::int32_t s = Interpolate(memory, v.position);
  return {Apply(s, v.left), Apply(s, v.right)};
}

// Of the next `frames` frames, how many the wave goes without reaching a bound (all of them
// while it is halted).
inline std::size_t WaveRoom(const Voice& v, std::size_t frames) {
  if (v.WaveHalted()) return frames;
  const std::uint32_t step = v.frequencyControl >> 1;
  const bool decreasing = (v.control & voice_control::kDecreasing) != 0;
  if (decreasing ? v.position < v.loopStart : v.position > v.end) return 0;
  if (step == 0) return frames;
  const std::uint32_t room = (decreasing ? v.position - v.loopStart : v.end - v.position) / step;
  return room < frames ? room : frames;
}
// True when MixVoice plays the next `frames` frames as one steady span (at the current gains,
// the wave reaching no bound), which only moves the position: the ramp is halted, the wave is
// not, and WaveRoom is all of them (without its division).
inline bool PlaysSteadily(const Voice& v, std::size_t frames) {
  if (!v.RampHalted() || v.WaveHalted()) return false;
  const std::uint64_t step = v.frequencyControl >> 1;
  const bool decreasing = (v.control & voice_control::kDecreasing) != 0;
  if (decreasing ? v.position < v.loopStart : v.position > v.end) return false;
  const std::uint64_t room = decreasing ? v.position - v.loopStart : v.end - v.position;
  return room >= step * frames;
}
// The step the voice's position takes each frame of a steady span (mod 2^32).
inline std::uint32_t SteadyDelta(const Voice& v) {
  const std::uint32_t step = v.frequencyControl >> 1;
  return (v.control & voice_control::kDecreasing) != 0 ? 0u - step : step;
}

// Adds the voice to the mix for frames begin..end-1 of a block (left and right hold the block's
// sums) and advances it over them.
void MixVoice(Voice& v, const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
              std::size_t begin, std::size_t end);
// Advances the voice over `frames` frames exactly as MixVoice would (position, wave end, ramp,
// interrupts), without computing its sound: for time that is not heard.
void AdvanceVoice(Voice& v, std::size_t frames);

}  // namespace qex::machine::gf1
