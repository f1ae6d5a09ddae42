#include "machine/gf1_voice.h"

#include <algorithm>
#include <array>

#include "machine/gf1_mix.h"

namespace qex::machine::gf1 {

void Voice::UpdateGains() {
  left = GainOfLevel(std::int32_t{volume} - LeftAttenuation());
  right = GainOfLevel(std::int32_t{volume} - RightAttenuation());
}

void Voice::AdvanceWave() {
  if (WaveHalted()) return;
  // Kept from the original: the chip ignores bit 0 of the frequency control.
  const std::int32_t step = frequencyControl >> 1;
  const std::int32_t pos = static_cast<std::int32_t>(position);
  const std::int32_t start = static_cast<std::int32_t>(loopStart);
  const std::int32_t last = static_cast<std::int32_t>(end);
  const bool decreasing = (control & voice_control::kDecreasing) != 0;
  const bool loop = (control & voice_control::kLoop) != 0;
  const bool rollover = (rampControl & ramp_control::kRollover) != 0;
  std::int32_t next = decreasing ? pos - step : pos + step;
  const BoundOutcome outcome = BoundedStep(next, decreasing, start, last, loop,
                                           (control & voice_control::kBidirectional) != 0);
  if (outcome == BoundOutcome::kInside) {
    position = static_cast<std::uint32_t>(next);
    return;
  }
  // The position moved from inside the bounds to beyond them.
  const bool crossed = decreasing ? pos >= start : pos <= last;
  if (outcome == BoundOutcome::kBounced) {
    control ^= voice_control::kDecreasing;
  } else if (outcome == BoundOutcome::kPassed && !rollover) {
    control |= voice_control::kStopped;  // the position stays where it was
    next = pos;
  }
  // Position arithmetic is 29 bits wide and wraps at 1 MiB.
  position = static_cast<std::uint32_t>(next) & kPositionMask;
  // The end raises the wave interrupt; running on past it (rollover) only when crossing it.
  const bool raise = loop || !rollover || crossed;
  if (raise && (control & voice_control::kIrqEnable) != 0) waveIrqPending = true;
}

void Voice::StepRamp() {
  if (RampHalted()) return;
  // Rate RRMMMMMM: MMMMMM volume units once every 1, 8, 64 or 512 frames.
  const std::uint32_t period = 1u << (3 * (rampRate >> 6));
  if (++rampFrames < period) return;
  rampFrames = 0;
  const std::int32_t increment = rampRate & 0x3F;
  const bool decreasing = (rampControl & ramp_control::kDecreasing) != 0;
  // Kept from the original: the chip's 12-bit volume wraps at the rails (0xFE0 + 63 gives
  // 0x01F); software keeps its ramps away from them.
  std::int32_t next = (decreasing ? volume - increment : volume + increment) & 0xFFF;
  const BoundOutcome outcome = BoundedStep(
      next, decreasing, std::int32_t{rampStart} << 4, std::int32_t{rampEnd} << 4,
      (rampControl & ramp_control::kLoop) != 0, (rampControl & ramp_control::kBidirectional) != 0);
  if (outcome == BoundOutcome::kBounced) {
    rampControl ^= ramp_control::kDecreasing;
  } else if (outcome == BoundOutcome::kPassed) {
    next = volume;  // stops at the last value that did not pass the bound
    rampControl |= ramp_control::kStopped;
  }
  volume = static_cast<std::uint16_t>(next & 0xFFF);
  UpdateGains();
  if (outcome != BoundOutcome::kInside && (rampControl & ramp_control::kIrqEnable) != 0)
    rampIrqPending = true;
}

namespace {

void MixHaltedSteadyVoice(const Voice& v, const std::int8_t* memory, std::int32_t* left,
                          std::int32_t* right, std::size_t begin, std::size_t end) {
  // Kept from the original: a halted voice still adds its current sample at its current volume,
  // which is why the player silences a voice before it re-points it.
  const auto [l, r] = HaltedLevel(v, memory);
  if (l == 0 && r == 0) return;
  for (std::size_t i = begin; i < end; ++i) {
    left[i] += l;
    right[i] += r;
  }
}

// kSum: the voice's sound is added to left and right. Without it the voice only advances, by
// the same steps at the same frames, so that its state after a span is the same either way.
template <bool kSum>
void RunSteadyVoice(Voice& v, const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                    std::size_t begin, std::size_t end) {
  const std::uint32_t step = v.frequencyControl >> 1;
  std::size_t i = begin;
  while (i < end) {
    // Frames whose advance stays inside the bounds need no check.
    // A position already beyond its bound (also at step 0) meets it on this frame's advance.
    std::size_t span = end - i;
    const bool decreasing = (v.control & voice_control::kDecreasing) != 0;
    const bool inside = decreasing ? v.position >= v.loopStart : v.position <= v.end;
    if (!inside) {
      span = 0;
    } else if (step != 0) {
      const std::uint32_t room =
          (decreasing ? v.position - v.loopStart : v.end - v.position) / step;
      span = std::min<std::size_t>(span, room);
    }
    const std::uint32_t delta = decreasing ? 0u - step : step;  // wraps: adds -step
    if constexpr (kSum) {
      v.position = MixSpan(memory, left + i, right + i, span, v.position, delta, v.left, v.right);
    } else {
      v.position += static_cast<std::uint32_t>(span) * delta;  // as MixSpan moves it (mod 2^32)
    }
    i += span;
    if (i == end) break;
    // This frame's advance reaches a bound.
    if constexpr (kSum) {
      const std::int32_t s = Interpolate(memory, v.position);
      left[i] += Apply(s, v.left);
      right[i] += Apply(s, v.right);
    }
    ++i;
    v.AdvanceWave();
    if (v.WaveHalted()) {
      if constexpr (kSum) MixHaltedSteadyVoice(v, memory, left, right, i, end);
      return;
    }
  }
}

// Of the next `frames` frames of a ramp that steps every frame, how many step without reaching a
// bound (nor the rails, where the volume would wrap).
std::size_t RampRoom(const Voice& v, std::size_t frames) {
  const std::int32_t increment = v.rampRate & 0x3F;
  const std::int32_t volume = v.volume;
  std::int32_t room = 0;
  if ((v.rampControl & ramp_control::kDecreasing) == 0) {
    room = (std::min(std::int32_t{v.rampEnd} << 4, 0xFFF) - volume);
  } else {
    room = volume - (std::int32_t{v.rampStart} << 4);
  }
  if (room < 0) return 0;
  if (increment == 0) return frames;
  return std::min<std::size_t>(frames, static_cast<std::size_t>(room / increment));
}

// Frames of a running ramp that go together rather than one at a time, from frame i on: frames
// on which a ramp that steps every frame stays inside its bounds (their volumes are a straight
// line), or frames before the next step of a slower ramp (at a steady gain); in both the wave
// reaches no bound. Returns how many went (0: the next frame goes on its own).
template <bool kSum>
std::size_t RunRampStretch(Voice& v, const std::int8_t* memory, std::int32_t* left,
                           std::int32_t* right, std::size_t i, std::size_t end) {
  const std::uint32_t period = 1u << (3 * (v.rampRate >> 6));
  std::size_t n = WaveRoom(v, end - i);
  if (period == 1) {
    n = RampRoom(v, n);
  } else {
    n = v.rampFrames + 1u < period ? std::min<std::size_t>(n, period - 1 - v.rampFrames) : 0;
  }
  if (n == 0) return 0;
  const std::uint32_t delta = v.WaveHalted() ? 0 : SteadyDelta(v);
  if (period == 1) {
    const std::int32_t increment = v.rampRate & 0x3F;
    const std::int32_t volumeStep =
        (v.rampControl & ramp_control::kDecreasing) != 0 ? -increment : increment;
    if constexpr (kSum) {
      v.position = MixRampSpan(memory, left + i, right + i, n, v.position, delta, v.volume,
                               volumeStep, v.LeftAttenuation(), v.RightAttenuation());
    } else {
      v.position += static_cast<std::uint32_t>(n) * delta;
    }
    v.volume = static_cast<std::uint16_t>(v.volume + static_cast<std::int32_t>(n) * volumeStep);
    v.rampFrames = 0;
    v.UpdateGains();
  } else {
    if constexpr (kSum) {
      v.position = MixSpan(memory, left + i, right + i, n, v.position, delta, v.left, v.right);
    } else {
      v.position += static_cast<std::uint32_t>(n) * delta;
    }
    v.rampFrames = static_cast<std::uint16_t>(v.rampFrames + n);
  }
  return n;
}

template <bool kSum>
void RunVoice(Voice& v, const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
              std::size_t begin, std::size_t end) {
  // While the ramp runs the gain changes from frame to frame: stretches of frames whose volumes
  // are a straight line, or one frame at a time at a bound, until it ends; then a steady path
  // takes the rest.
  for (std::size_t i = begin; i < end && !v.RampHalted(); ++i, ++begin) {
    if (const std::size_t n = RunRampStretch<kSum>(v, memory, left, right, i, end); n != 0) {
      i += n - 1;
      begin += n - 1;
      continue;
    }
    if constexpr (kSum) {
      const std::int32_t s = Interpolate(memory, v.position);
      left[i] += Apply(s, v.left);
      right[i] += Apply(s, v.right);
    }
    v.AdvanceWave();
    v.StepRamp();
  }
  if (begin == end) return;
  if (v.WaveHalted()) {
    if constexpr (kSum) MixHaltedSteadyVoice(v, memory, left, right, begin, end);
  } else {
    RunSteadyVoice<kSum>(v, memory, left, right, begin, end);
  }
}

}  // namespace

void MixVoice(Voice& v, const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
              std::size_t begin, std::size_t end) {
  RunVoice<true>(v, memory, left, right, begin, end);
}

namespace {

// The ramp over `frames` frames, as StepRamp takes them one at a time. Steps that stay inside
// the bounds (without reaching the 12-bit wrap) need no check: they are taken together; a step
// that meets a bound is StepRamp's. The gains follow the volume once, at the end.
void AdvanceRamp(Voice& v, std::size_t frames) {
  bool volumeMoved = false;
  while (frames > 0 && !v.RampHalted()) {
    const std::uint32_t period = 1u << (3 * (v.rampRate >> 6));
    // Frames up to and including the one on which StepRamp reaches the period.
    const std::size_t toStep = v.rampFrames < period ? period - v.rampFrames : 1;
    if (frames < toStep) {
      v.rampFrames = static_cast<std::uint16_t>(v.rampFrames + frames);  // stays below period
      break;
    }
    const std::size_t steps = 1 + (frames - toStep) / period;  // the steps these frames take
    const std::int32_t increment = v.rampRate & 0x3F;
    const std::int32_t volume = v.volume;
    const bool decreasing = (v.rampControl & ramp_control::kDecreasing) != 0;
    // How many steps from here land inside the bounds: volume +/- k increments up to the end
    // (at most 0xFF0, below the wrap) or down to the start (at least 0).
    const std::int32_t room = decreasing ? volume - (std::int32_t{v.rampStart} << 4)
                                         : (std::int32_t{v.rampEnd} << 4) - volume;
    std::size_t inside = 0;
    if (room >= 0) inside = increment == 0 ? steps : static_cast<std::size_t>(room / increment);
    const std::size_t bulk = std::min(steps, inside);
    if (bulk > 0) {
      // At most the room: within the 12 bits.
      const std::int32_t moved = increment == 0 ? 0 : static_cast<std::int32_t>(bulk) * increment;
      v.volume = static_cast<std::uint16_t>(decreasing ? volume - moved : volume + moved);
      v.rampFrames = 0;
      frames -= toStep + (bulk - 1) * period;
      volumeMoved = true;
      continue;
    }
    // This step meets a bound (or wraps): StepRamp takes it.
    v.rampFrames = static_cast<std::uint16_t>(v.rampFrames + toStep - 1);  // those frames count
    v.StepRamp();
    frames -= toStep;
  }
  if (volumeMoved) v.UpdateGains();
}

}  // namespace

void AdvanceVoice(Voice& v, std::size_t frames) {
  // As MixVoice without the sums. The wave and the ramp go their own ways (the ramp changes no
  // bit the wave reads, and reads nothing of the wave's), so each takes all the frames at once.
  if (!v.WaveHalted()) RunSteadyVoice<false>(v, nullptr, nullptr, nullptr, 0, frames);
  AdvanceRamp(v, frames);
}

}  // namespace qex::machine::gf1
