#include "machine/gf1.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qex::machine {

using namespace gf1;

namespace {

constexpr std::uint8_t HighByte(std::uint16_t word) {
  return static_cast<std::uint8_t>(word >> 8);
}

// Pan is an attenuation subtracted from the 12-bit volume before the gain stage: the left side
// uses entry p, the right side entry 15 - p. Entry 15 mutes its side.
constexpr std::array<std::int32_t, 16> kPanAttenuation = {
    0, 32, 64, 96, 128, 144, 192, 224, 256, 336, 400, 480, 608, 736, 1024, 0x1000};

// Slots of the chip's time whose instants lie before t (slot s lies at s / 617,400 s).
std::uint64_t SlotsBefore(Ticks t) {
  const std::uint64_t q = t / kTicksPerOutputSample;
  const std::uint64_t r = t % kTicksPerOutputSample;
  return q * kSlotsPerOutputSample +
         (r * kSlotsPerOutputSample + kTicksPerOutputSample - 1) / kTicksPerOutputSample;
}

std::int16_t Clip(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// Output frames made by port accesses wait for the next render call; at most this many are kept
// (for a machine whose sound is never collected), older ones are dropped.
constexpr std::size_t kMaxPendingFrames = 10 * 44'100;

}  // namespace

Gf1::Gf1(const TimeSource& time, const Gf1Config& config)
    : time_(time), base_(config.basePort), memoryBytes_(config.memoryBytes) {
  if (memoryBytes_ == 0 || memoryBytes_ > kMaxMemoryBytes || memoryBytes_ % kMemoryBankBytes != 0)
    throw std::invalid_argument("GF1 card memory must be 1 to 4 banks of 256 KiB, not " +
                                std::to_string(memoryBytes_) + " bytes");
  if (base_ > 0xFFFF - (kHighRangeStart + kHighRangeSize - 1))
    throw std::invalid_argument("GF1 base port too high for its port ranges");
  memory_.assign(kMaxMemoryBytes + 1, 0);
  for (VoiceState& v : voices_) UpdateGains(v);
  // Before the first chip frame: silence.
  history_ = {HistoryFrame{-64, {}}, HistoryFrame{-32, {}}};
}

void Gf1::MapOn(IoBus& bus) {
  bus.Map(base_, static_cast<std::uint16_t>(base_ + kLowRangeSize - 1), this);
  bus.Map(static_cast<std::uint16_t>(base_ + kHighRangeStart),
          static_cast<std::uint16_t>(base_ + kHighRangeStart + kHighRangeSize - 1), this);
}

bool Gf1::DecodesPort(std::uint16_t port) const {
  const int offset = port - base_;
  return (offset >= 0 && offset < kLowRangeSize) ||
         (offset >= kHighRangeStart && offset < kHighRangeStart + kHighRangeSize);
}

// ---------------------------------------------------------------------------------------------
// Ports

void Gf1::Out8(std::uint16_t port, std::uint8_t value) {
  const std::lock_guard lock(mutex_);
  CatchUp(time_.Now(), nullptr, false);
  Out8Locked(port, value);
}

void Gf1::Out16(std::uint16_t port, std::uint16_t value) {
  const std::lock_guard lock(mutex_);
  CatchUp(time_.Now(), nullptr, false);
  if (port - base_ == kDataLowPort) {
    // A 16-bit write to the data low port covers both halves and commits the register.
    dataLatch_ = value;
    WriteRegister(registerSelect_, dataLatch_);
    return;
  }
  Out8Locked(port, static_cast<std::uint8_t>(value & 0xFF));
  Out8Locked(static_cast<std::uint16_t>(port + 1), HighByte(value));
}

std::uint8_t Gf1::In8(std::uint16_t port) {
  const std::lock_guard lock(mutex_);
  CatchUp(time_.Now(), nullptr, false);
  return In8Locked(port);
}

std::uint16_t Gf1::In16(std::uint16_t port) {
  const std::lock_guard lock(mutex_);
  CatchUp(time_.Now(), nullptr, false);
  if (port - base_ == kDataLowPort) return ReadRegister(registerSelect_);
  const std::uint16_t low = In8Locked(port);
  const std::uint16_t high = In8Locked(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void Gf1::Out8Locked(std::uint16_t port, std::uint8_t value) {
  switch (port - base_) {
    case kMixControlPort:
      mixControl_ = value;
      break;
    case kVoiceSelectPort:
      voiceSelect_ = value & (kVoiceCount - 1);
      break;
    case kRegisterSelectPort:
      registerSelect_ = value;
      break;
    case kDataLowPort:
      // A byte write to the low half only latches it.
      dataLatch_ = static_cast<std::uint16_t>((dataLatch_ & 0xFF00) | value);
      break;
    case kDataHighPort:
      dataLatch_ = static_cast<std::uint16_t>((dataLatch_ & 0x00FF) | (value << 8));
      WriteRegister(registerSelect_, dataLatch_);
      break;
    case kDramDataPort:
      if (!InReset()) WriteMemory(DramAddress(), value);
      break;
    default:
      break;  // not modelled
  }
}

std::uint8_t Gf1::In8Locked(std::uint16_t port) {
  switch (port - base_) {
    case kIrqStatusPort: {
      std::uint8_t status = 0;
      for (const VoiceState& v : voices_) {
        if (v.waveIrqPending) status |= irq_status::kWave;
        if (v.rampIrqPending) status |= irq_status::kRamp;
      }
      return status;
    }
    case kVoiceSelectPort:
      return voiceSelect_;
    case kRegisterSelectPort:
      return registerSelect_;
    case kDataLowPort:
      return static_cast<std::uint8_t>(ReadRegister(registerSelect_) & 0xFF);
    case kDataHighPort:
      return HighByte(ReadRegister(registerSelect_));
    case kDramDataPort:
      // In reset the chip makes no memory access: the port reads 0.
      if (InReset()) return 0;
      return static_cast<std::uint8_t>(memory_[DramAddress()]);
    default:
      return 0xFF;  // write-only or not modelled
  }
}

// ---------------------------------------------------------------------------------------------
// Registers

std::uint32_t Gf1::DramAddress() const {
  return (std::uint32_t{dramAddressHigh_ & 0x0Fu} << 16) | dramAddressLow_;
}

void Gf1::WriteMemory(std::uint32_t address, std::uint8_t value) {
  if (address >= memoryBytes_) return;  // a missing bank: the write is dropped
  memory_[address] = static_cast<std::int8_t>(value);
  if (address == 0) memory_[kMaxMemoryBytes] = static_cast<std::int8_t>(value);
}

int Gf1::ActiveVoicesLocked() const {
  return std::max(kMinActiveVoices, 1 + (activeVoicesRegister_ & 31));
}

void Gf1::WriteRegister(std::uint8_t r, std::uint16_t word) {
  if (r <= reg::kLastVoiceRegister) {
    // In reset the chip takes no voice-register writes.
    if (!InReset()) WriteVoiceRegister(voices_[voiceSelect_], r, word);
    return;
  }
  const std::uint8_t byte = HighByte(word);
  switch (r) {
    case reg::kActiveVoices:
      activeVoicesRegister_ = byte;
      break;
    case reg::kDramAddressLow:
      dramAddressLow_ = word;
      break;
    case reg::kDramAddressHigh:
      dramAddressHigh_ = byte;
      break;
    case reg::kReset:
      reset_ = byte;
      break;
    default:
      // DMA, timer, sampling and the other global registers are kept and read back only.
      if (r >= 0x40 && r <= 0x4F) otherGlobals_[r - 0x40] = IsWordRegister(r) ? word : byte;
      break;
  }
}

void Gf1::WriteVoiceRegister(VoiceState& v, std::uint8_t r, std::uint16_t word) {
  const std::uint8_t byte = HighByte(word);
  const std::uint32_t high = std::uint32_t{word & 0x1FFFu} << 16;
  switch (r) {
    case reg::kVoiceControl:
      v.control = byte & 0x7F;
      if ((byte & voice_control::kIrqEnable) == 0) v.waveIrqPending = false;
      break;
    case reg::kFrequencyControl:
      v.frequencyControl = word;
      break;
    case reg::kLoopStartHigh:
      v.loopStart = (high | (v.loopStart & 0xFFFF)) & kBoundMask;
      break;
    case reg::kLoopStartLow:
      v.loopStart = ((v.loopStart & ~std::uint32_t{0xFFFF}) | word) & kBoundMask;
      break;
    case reg::kEndHigh:
      v.end = (high | (v.end & 0xFFFF)) & kBoundMask;
      break;
    case reg::kEndLow:
      v.end = ((v.end & ~std::uint32_t{0xFFFF}) | word) & kBoundMask;
      break;
    case reg::kRampRate:
      v.rampRate = byte;
      break;
    case reg::kRampStart:
      v.rampStart = byte;
      break;
    case reg::kRampEnd:
      v.rampEnd = byte;
      break;
    case reg::kCurrentVolume:
      v.volume = static_cast<std::uint16_t>(word >> 4);
      UpdateGains(v);
      break;
    case reg::kCurrentHigh:
      v.position = high | (v.position & 0xFFFF);
      break;
    case reg::kCurrentLow:
      v.position = (v.position & ~std::uint32_t{0xFFFF}) | word;
      break;
    case reg::kPan:
      v.pan = byte & 0x0F;
      UpdateGains(v);
      break;
    case reg::kRampControl:
      v.rampControl = byte & 0x7F;
      v.rampFrames = 0;
      if ((byte & ramp_control::kIrqEnable) == 0) v.rampIrqPending = false;
      break;
    default:
      break;
  }
}

std::uint16_t Gf1::ReadRegister(std::uint8_t r) {
  auto asByte = [](std::uint32_t value) { return static_cast<std::uint16_t>((value & 0xFF) << 8); };
  auto highPart = [](std::uint32_t pos) {
    return static_cast<std::uint16_t>((pos >> 16) & 0x1FFF);
  };
  auto lowPart = [](std::uint32_t pos) { return static_cast<std::uint16_t>(pos & 0xFFFF); };
  const VoiceState& v = voices_[voiceSelect_];
  switch (r) {
    case reg::kReadOffset + reg::kVoiceControl:
      return asByte(v.control | (v.waveIrqPending ? voice_control::kIrqPending : 0));
    case reg::kReadOffset + reg::kFrequencyControl:
      return v.frequencyControl;
    case reg::kReadOffset + reg::kLoopStartHigh:
      return highPart(v.loopStart);
    case reg::kReadOffset + reg::kLoopStartLow:
      return lowPart(v.loopStart);
    case reg::kReadOffset + reg::kEndHigh:
      return highPart(v.end);
    case reg::kReadOffset + reg::kEndLow:
      return lowPart(v.end);
    case reg::kReadOffset + reg::kRampRate:
      return asByte(v.rampRate);
    case reg::kReadOffset + reg::kRampStart:
      return asByte(v.rampStart);
    case reg::kReadOffset + reg::kRampEnd:
      return asByte(v.rampEnd);
    case reg::kReadOffset + reg::kCurrentVolume:
      return static_cast<std::uint16_t>(v.volume << 4);
    case reg::kReadOffset + reg::kCurrentHigh:
      return highPart(v.position);
    case reg::kReadOffset + reg::kCurrentLow:
      return lowPart(v.position);
    case reg::kReadOffset + reg::kPan:
      return asByte(v.pan);
    case reg::kReadOffset + reg::kRampControl:
      return asByte(v.rampControl | (v.rampIrqPending ? ramp_control::kIrqPending : 0));
    case reg::kReadOffset + reg::kActiveVoices:
      return asByte(activeVoicesRegister_);
    case reg::kInterruptSource: {
      // The lowest voice with an interrupt pending; reading acknowledges it.
      for (int i = 0; i < kVoiceCount; ++i) {
        VoiceState& p = voices_[i];
        if (!p.waveIrqPending && !p.rampIrqPending) continue;
        const std::uint32_t source = static_cast<std::uint32_t>(i) | interrupt_source::kAlwaysSet |
                                     (p.waveIrqPending ? 0u : interrupt_source::kNoWaveIrq) |
                                     (p.rampIrqPending ? 0u : interrupt_source::kNoRampIrq);
        p.waveIrqPending = p.rampIrqPending = false;
        return asByte(source);
      }
      return asByte(0xFF);
    }
    case reg::kDramAddressLow:
      return dramAddressLow_;
    case reg::kDramAddressHigh:
      return asByte(dramAddressHigh_);
    case reg::kReset:
      return asByte(reset_);
    default:
      if (r >= 0x40 && r <= 0x4F) {
        const std::uint16_t kept = otherGlobals_[r - 0x40];
        return IsWordRegister(r) ? kept : asByte(kept);
      }
      return 0;  // a write-only or unknown register reads 0
  }
}

// ---------------------------------------------------------------------------------------------
// Voices

void Gf1::UpdateGains(VoiceState& v) {
  // gain = (1 + m/256) x 2^(e - 16) for the 12-bit volume with exponent e (bits 11-8) and
  // mantissa m (bits 7-0): (256 + m) << e in units of 2^-24.
  auto gain = [&v](std::int32_t attenuation) -> Gain {
    const std::int32_t volume = std::int32_t{v.volume} - attenuation;
    if (volume < 0) return 0;
    return (256 + (volume & 0xFF)) << (volume >> 8);
  };
  v.left = gain(kPanAttenuation[v.pan]);
  v.right = gain(kPanAttenuation[15 - v.pan]);
}

inline std::int32_t Gf1::SampleAt(std::uint32_t position) const {
  // Linear interpolation between the byte at the address and the next one, with the top 8 of
  // the 9 fraction bits: s0 x (256 - f) + s1 x f, for 8-bit data taken as s8 x 256.
  const std::uint32_t address = position >> kFractionBits;
  const std::int32_t s0 = memory_[address];
  const std::int32_t s1 = memory_[address + 1];
  const std::int32_t f = static_cast<std::int32_t>((position >> 1) & 0xFF);
  return s0 * 256 + (s1 - s0) * f;
}

namespace {
// A sample times a gain, rounded to the nearest integer (halves up).
inline std::int32_t Apply(std::int32_t sample, std::int32_t gain) {
  return static_cast<std::int32_t>((std::int64_t{sample} * gain + (1 << 23)) >> 24);
}
}  // namespace

// The hot loop: n frames of one voice at a steady volume whose position stays inside its bounds
// (no end check, no wrap). Returns the position after them.
std::uint32_t Gf1::MixSpan(const std::int8_t* __restrict memory, std::int32_t* __restrict left,
                           std::int32_t* __restrict right, std::size_t n, std::uint32_t position,
                           std::uint32_t delta, Gain l, Gain r) {
  for (std::size_t i = 0; i < n; ++i, position += delta) {
    const std::uint32_t address = position >> kFractionBits;
    const std::int32_t s0 = memory[address];
    const std::int32_t s1 = memory[address + 1];
    const std::int32_t f = static_cast<std::int32_t>((position >> 1) & 0xFF);
    const std::int32_t s = s0 * 256 + (s1 - s0) * f;
    left[i] += Apply(s, l);
    right[i] += Apply(s, r);
  }
  return position;
}

void Gf1::AdvanceWave(VoiceState& v) {
  if ((v.control & voice_control::kHalted) != 0) return;
  // Kept from the original: the chip ignores bit 0 of the frequency control.
  const std::int32_t step = v.frequencyControl >> 1;
  const std::int32_t pos = static_cast<std::int32_t>(v.position);
  const std::int32_t start = static_cast<std::int32_t>(v.loopStart);
  const std::int32_t end = static_cast<std::int32_t>(v.end);
  const bool loop = (v.control & voice_control::kLoop) != 0;
  const bool bidirectional = (v.control & voice_control::kBidirectional) != 0;
  const bool rollover = (v.rampControl & ramp_control::kRollover) != 0;
  std::int32_t next = 0;
  bool crossed = false;  // the position moved from inside the bounds to beyond them
  if ((v.control & voice_control::kDecreasing) == 0) {
    next = pos + step;
    if (next <= end) {
      v.position = static_cast<std::uint32_t>(next);
      return;
    }
    crossed = pos <= end;
    if (loop) {
      const std::int32_t overshoot = next - end;
      if (bidirectional) {
        next = end - overshoot;
        v.control |= voice_control::kDecreasing;
      } else {
        next = start + overshoot;
      }
    } else if (!rollover) {
      v.control |= voice_control::kStopped;  // the position stays where it was
      next = pos;
    }
  } else {
    next = pos - step;
    if (next >= start) {
      v.position = static_cast<std::uint32_t>(next);
      return;
    }
    crossed = pos >= start;
    if (loop) {
      const std::int32_t overshoot = start - next;
      if (bidirectional) {
        next = start + overshoot;
        v.control &= static_cast<std::uint8_t>(~voice_control::kDecreasing);
      } else {
        next = end - overshoot;
      }
    } else if (!rollover) {
      v.control |= voice_control::kStopped;
      next = pos;
    }
  }
  // Position arithmetic is 29 bits wide and wraps at 1 MiB.
  v.position = static_cast<std::uint32_t>(next) & kPositionMask;
  // The end raises the wave interrupt; running on past it (rollover) only when crossing it.
  const bool raise = loop || !rollover || crossed;
  if (raise && (v.control & voice_control::kIrqEnable) != 0) v.waveIrqPending = true;
}

void Gf1::StepRamp(VoiceState& v) {
  if ((v.rampControl & ramp_control::kHalted) != 0) return;
  // Rate RRMMMMMM: MMMMMM volume units once every 1, 8, 64 or 512 frames.
  const std::uint32_t period = 1u << (3 * (v.rampRate >> 6));
  if (++v.rampFrames < period) return;
  v.rampFrames = 0;
  const std::int32_t increment = v.rampRate & 0x3F;
  const std::int32_t start = std::int32_t{v.rampStart} << 4;
  const std::int32_t end = std::int32_t{v.rampEnd} << 4;
  const bool loop = (v.rampControl & ramp_control::kLoop) != 0;
  const bool bidirectional = (v.rampControl & ramp_control::kBidirectional) != 0;
  const std::int32_t volume = v.volume;
  std::int32_t next = 0;
  if ((v.rampControl & ramp_control::kDecreasing) == 0) {
    // Kept from the original: the chip's 12-bit volume wraps at the rails (0xFE0 + 63 gives
    // 0x01F); software keeps its ramps away from them.
    next = (volume + increment) & 0xFFF;
    if (next <= end) {
      v.volume = static_cast<std::uint16_t>(next);
      UpdateGains(v);
      return;
    }
    const std::int32_t overshoot = next - end;
    if (!loop) {
      next = volume;  // stops at the last value that did not pass the end
      v.rampControl |= ramp_control::kStopped;
    } else if (bidirectional) {
      next = end - overshoot;
      v.rampControl |= ramp_control::kDecreasing;
    } else {
      next = start + overshoot;
    }
  } else {
    next = (volume - increment) & 0xFFF;
    if (next >= start) {
      v.volume = static_cast<std::uint16_t>(next);
      UpdateGains(v);
      return;
    }
    const std::int32_t overshoot = start - next;
    if (!loop) {
      next = volume;
      v.rampControl |= ramp_control::kStopped;
    } else if (bidirectional) {
      next = start + overshoot;
      v.rampControl &= static_cast<std::uint8_t>(~ramp_control::kDecreasing);
    } else {
      next = end - overshoot;
    }
  }
  v.volume = static_cast<std::uint16_t>(next & 0xFFF);
  UpdateGains(v);
  if ((v.rampControl & ramp_control::kIrqEnable) != 0) v.rampIrqPending = true;
}

void Gf1::MixVoice(VoiceState& v, std::size_t begin, std::size_t end) {
  if ((v.rampControl & ramp_control::kHalted) == 0)
    MixVoiceFrameByFrame(v, begin, end);
  else if ((v.control & voice_control::kHalted) != 0)
    MixHaltedSteadyVoice(v, begin, end);
  else
    MixRunningSteadyVoice(v, begin, end);
}

void Gf1::MixHaltedSteadyVoice(const VoiceState& v, std::size_t begin, std::size_t end) {
  // Kept from the original: a halted voice still adds its current sample at its current volume,
  // which is why the player silences a voice before it re-points it.
  const std::int32_t s = SampleAt(v.position);
  const std::int32_t left = Apply(s, v.left);
  const std::int32_t right = Apply(s, v.right);
  if (left == 0 && right == 0) return;
  for (std::size_t i = begin; i < end; ++i) {
    mixLeft_[i] += left;
    mixRight_[i] += right;
  }
}

void Gf1::MixRunningSteadyVoice(VoiceState& v, std::size_t begin, std::size_t end) {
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
    v.position = MixSpan(memory_.data(), mixLeft_.data() + i, mixRight_.data() + i, span,
                         v.position, delta, v.left, v.right);
    i += span;
    if (i == end) break;
    // This frame's advance reaches a bound.
    const std::int32_t s = SampleAt(v.position);
    mixLeft_[i] += Apply(s, v.left);
    mixRight_[i] += Apply(s, v.right);
    ++i;
    AdvanceWave(v);
    if ((v.control & voice_control::kHalted) != 0) {
      MixHaltedSteadyVoice(v, i, end);
      return;
    }
  }
}

void Gf1::MixVoiceFrameByFrame(VoiceState& v, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    const std::int32_t s = SampleAt(v.position);
    mixLeft_[i] += Apply(s, v.left);
    mixRight_[i] += Apply(s, v.right);
    AdvanceWave(v);
    StepRamp(v);
    if ((v.rampControl & ramp_control::kHalted) != 0) {
      MixVoice(v, i + 1, end);  // the ramp is over: the steady paths take the rest
      return;
    }
  }
}

void Gf1::MixChipFrames(std::size_t count, Frame* out) {
  // Without run and DAC enable the chip makes no sound and its voices stand still.
  if ((reset_ & reset::kSounding) != reset::kSounding) {
    std::fill(out, out + count, Frame{});
    return;
  }
  std::fill(mixLeft_.begin(), mixLeft_.begin() + static_cast<std::ptrdiff_t>(count), 0);
  std::fill(mixRight_.begin(), mixRight_.begin() + static_cast<std::ptrdiff_t>(count), 0);
  // Use, then advance: every active voice, running or halted, adds its current sample.
  const int active = ActiveVoicesLocked();
  for (int i = 0; i < active; ++i) MixVoice(voices_[i], 0, count);
  if ((mixControl_ & mix_control::kLineOutOff) != 0) {
    std::fill(out, out + count, Frame{});
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = Frame{Clip(mixLeft_[i]), Clip(mixRight_[i])};
}

// ---------------------------------------------------------------------------------------------
// Time and output

Gf1::Frame Gf1::OutputFrameAt(std::int64_t slot) const {
  // The chip's output as a straight line through its frames, read at the given slot.
  const HistoryFrame& a = history_[0];
  const HistoryFrame& b = history_[1];
  if (slot >= b.slot) return b.value;
  if (slot <= a.slot) return a.value;
  const std::int64_t num = slot - a.slot, den = b.slot - a.slot;
  auto lerp = [num, den](std::int16_t x, std::int16_t y) {
    return static_cast<std::int16_t>(x + (std::int64_t{y - x} * num) / den);
  };
  return Frame{lerp(a.value.left, b.value.left), lerp(a.value.right, b.value.right)};
}

void Gf1::CatchUp(Ticks t, AudioSink* sink, bool deliver) {
  if (t > renderedUntil_) {
    const std::uint64_t slotLimit = SlotsBefore(t);  // chip frames before this slot are owed
    const std::uint64_t outputLimit = OutputFramesBefore(t);
    const int active = ActiveVoicesLocked();
    // One chip frame of delay except at 14 voices, where chip and output frames coincide.
    const std::int64_t delaySlots = active == kMinActiveVoices ? 0 : active;
    while (outputFrames_ < outputLimit || nextFrameSlot_ < slotLimit) {
      // A block: up to kBlockFrames output frames, and the chip frames up to the last one's
      // slot (at the end, every chip frame owed).
      const std::uint64_t outputEnd = std::min(outputLimit, outputFrames_ + kBlockFrames);
      if (delaySlots == 0 && nextFrameSlot_ == kSlotsPerOutputSample * outputFrames_ &&
          outputEnd > outputFrames_) {
        // At 14 voices chip frame k lies at output frame k's instant and is that frame: the
        // block's frames go out as they are, with no resampling to do.
        const auto count = static_cast<std::size_t>(outputEnd - outputFrames_);
        MixChipFrames(count, chipBlock_.data());
        const std::uint64_t firstSlot = nextFrameSlot_;
        nextFrameSlot_ += count * kSlotsPerOutputSample;
        chipFrames_ += count;
        pending_.reserve(pending_.size() + 2 * count);
        for (std::size_t i = 0; i < count; ++i) {
          pending_.push_back(chipBlock_[i].left);
          pending_.push_back(chipBlock_[i].right);
        }
        auto slotOf = [&](std::size_t i) {
          return static_cast<std::int64_t>(firstSlot + i * kSlotsPerOutputSample);
        };
        history_[0] =
            count >= 2 ? HistoryFrame{slotOf(count - 2), chipBlock_[count - 2]} : history_[1];
        history_[1] = {slotOf(count - 1), chipBlock_[count - 1]};
        outputFrames_ = outputEnd;
        if (deliver) Deliver(sink, outputFrames_);
        continue;
      }
      const std::uint64_t slotEnd =
          outputEnd == outputLimit ? slotLimit : kSlotsPerOutputSample * (outputEnd - 1) + 1;
      std::uint64_t count = 0;
      if (nextFrameSlot_ < slotEnd)
        count = (slotEnd - nextFrameSlot_ + static_cast<std::uint64_t>(active) - 1) /
                static_cast<std::uint64_t>(active);
      count = std::min<std::uint64_t>(count, chipBlock_.size());
      MixChipFrames(static_cast<std::size_t>(count), chipBlock_.data());
      const std::uint64_t firstSlot = nextFrameSlot_;
      nextFrameSlot_ += count * static_cast<std::uint64_t>(active);
      chipFrames_ += count;

      std::size_t used = 0;
      auto take = [&]() {
        history_[0] = history_[1];
        history_[1] = {
            static_cast<std::int64_t>(firstSlot + used * static_cast<std::uint64_t>(active)),
            chipBlock_[used]};
        ++used;
      };
      // Output frame n lies at slot 14 n; it is made once every chip frame up to it is.
      for (; outputFrames_ < outputEnd; ++outputFrames_) {
        const std::uint64_t target = kSlotsPerOutputSample * outputFrames_;
        if (target >= nextFrameSlot_) break;
        while (used < count && firstSlot + used * static_cast<std::uint64_t>(active) <= target)
          take();
        const Frame f = OutputFrameAt(static_cast<std::int64_t>(target) - delaySlots);
        pending_.push_back(f.left);
        pending_.push_back(f.right);
      }
      while (used < count) take();
      if (deliver) Deliver(sink, outputFrames_);
    }
    renderedUntil_ = t;
    if (pending_.size() > 2 * kMaxPendingFrames) {
      const std::size_t drop = pending_.size() / 2 - kMaxPendingFrames / 2;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
      pendingFirstFrame_ += drop;
    }
  }
  if (deliver) Deliver(sink, OutputFramesBefore(t));
}

void Gf1::Deliver(AudioSink* sink, std::uint64_t beforeFrame) {
  if (beforeFrame <= pendingFirstFrame_) return;
  const std::size_t n = std::min<std::size_t>(
      pending_.size() / 2, static_cast<std::size_t>(beforeFrame - pendingFirstFrame_));
  if (n == 0) return;
  if (sink != nullptr) sink->WriteFrames(pending_.data(), n);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * n));
  pendingFirstFrame_ += n;
}

void Gf1::RenderUntil(Ticks until, AudioSink* sink) {
  const std::lock_guard lock(mutex_);
  CatchUp(until, sink, true);
}

// ---------------------------------------------------------------------------------------------
// Inspection

Gf1::VoiceSnapshot Gf1::Voice(int voice) const {
  const std::lock_guard lock(mutex_);
  const VoiceState& v = voices_[static_cast<std::size_t>(voice & (kVoiceCount - 1))];
  return VoiceSnapshot{
      v.position,
      v.loopStart,
      v.end,
      v.frequencyControl,
      static_cast<std::uint8_t>(v.control | (v.waveIrqPending ? voice_control::kIrqPending : 0)),
      v.volume,
      v.rampRate,
      v.rampStart,
      v.rampEnd,
      static_cast<std::uint8_t>(v.rampControl | (v.rampIrqPending ? ramp_control::kIrqPending : 0)),
      v.pan};
}

std::uint8_t Gf1::MemoryByte(std::uint32_t address) const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::uint8_t>(memory_[address & (kMaxMemoryBytes - 1)]);
}

int Gf1::ActiveVoices() const {
  const std::lock_guard lock(mutex_);
  return ActiveVoicesLocked();
}

std::uint64_t Gf1::ChipFrames() const {
  const std::lock_guard lock(mutex_);
  return chipFrames_;
}

}  // namespace qex::machine
