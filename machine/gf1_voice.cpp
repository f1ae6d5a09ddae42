#include "machine/gf1_voice.h"

#include <algorithm>
#include <array>

#include "machine/gf1_mix.h"

namespace qex::machine::gf1 {

namespace {

// Pan is an attenuation subtracted from the 12-bit volume before the gain stage: the left side
// uses entry p, the right side entry 15 - p. Entry 15 mutes its side.
constexpr std::array<std::int32_t, 16> kPanAttenuation = {
    0, 32, 64, 96, 128, 144, 192, 224, 256, 336, 400, 480, 608, 736, 1024, 0x1000};

}  // namespace

void Voice::UpdateGains() {
  // gain = (1 + m/256) x 2^(e - 16) for the 12-bit volume with exponent e (bits 11-8) and
  // mantissa m (bits 7-0): (256 + m) << e in units of 2^-24.
  auto gain = [this](std::int32_t attenuation) -> Gain {
    const std::int32_t v = std::int32_t{volume} - attenuation;
    if (v < 0) return 0;
    return (256 + (v & 0xFF)) << (v >> 8);
  };
  left = gain(kPanAttenuation[pan]);
  right = gain(kPanAttenuation[15 - pan]);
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

template <bool kSum>
void RunVoice(Voice& v, const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
              std::size_t begin, std::size_t end) {
  // While the ramp runs the gain changes from frame to frame: one frame at a time until it ends,
  // then a steady path takes the rest.
  for (std::size_t i = begin; i < end && !v.RampHalted(); ++i, ++begin) {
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

std::size_t SteadyFrames(const Voice& v, std::size_t frames) {
  if (!v.RampHalted() || v.WaveHalted()) return 0;
  // As the first span of RunSteadyVoice.
  const std::uint32_t step = v.frequencyControl >> 1;
  const bool decreasing = (v.control & voice_control::kDecreasing) != 0;
  if (decreasing ? v.position < v.loopStart : v.position > v.end) return 0;
  if (step == 0) return frames;
  const std::uint32_t room = (decreasing ? v.position - v.loopStart : v.end - v.position) / step;
  return std::min<std::size_t>(frames, room);
}

void MixVoice(Voice& v, const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
              std::size_t begin, std::size_t end) {
  RunVoice<true>(v, memory, left, right, begin, end);
}

void AdvanceVoice(Voice& v, std::size_t frames) {
  // As MixVoice without the sums. While the ramp runs, the wave and the ramp go their own ways
  // (the ramp changes no bit the wave reads, and reads nothing of the wave's), so the wave goes a
  // stretch at a time, up to the frame on which the ramp steps, and the ramp takes that step.
  std::size_t done = 0;
  while (done < frames && !v.RampHalted()) {
    const std::uint32_t period = 1u << (3 * (v.rampRate >> 6));
    // Frames up to and including the one on which StepRamp reaches the period.
    const std::size_t toStep = v.rampFrames < period ? period - v.rampFrames : 1;
    const std::size_t n = std::min(toStep, frames - done);
    if (!v.WaveHalted()) RunSteadyVoice<false>(v, nullptr, nullptr, nullptr, 0, n);
    v.rampFrames = static_cast<std::uint16_t>(v.rampFrames + n - 1);  // those frames only count
    v.StepRamp();
    done += n;
  }
  if (done < frames && !v.WaveHalted())
    RunSteadyVoice<false>(v, nullptr, nullptr, nullptr, done, frames);
}

}  // namespace qex::machine::gf1
