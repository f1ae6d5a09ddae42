#include "machine/gf1.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "machine/gf1_mix.h"

namespace qex::machine {

using namespace gf1;

namespace {

constexpr std::uint8_t HighByte(std::uint16_t word) {
  return static_cast<std::uint8_t>(word >> 8);
}

// A voice's owed frames, in pieces a 32-bit size_t holds (the browser build's): a silent run of
// over 4 G chip frames (about two hours) owes more. Advancing does not depend on how the frames
// are split.
void AdvanceVoiceOver(Voice& v, std::uint64_t frames) {
  constexpr std::uint64_t kMostAtOnce = UINT32_MAX;
  while (frames > 0) {
    const std::uint64_t piece = std::min(frames, kMostAtOnce);
    AdvanceVoice(v, static_cast<std::size_t>(piece));
    frames -= piece;
  }
}

}  // namespace

Gf1::Gf1(const TimeSource& time, const Gf1Config& config)
    : time_(time), base_(config.basePort), memoryBytes_(config.memoryBytes) {
  if (memoryBytes_ == 0 || memoryBytes_ > kMaxMemoryBytes || memoryBytes_ % kMemoryBankBytes != 0)
    throw std::invalid_argument("GF1 card memory must be 1 to 4 banks of 256 KiB, not " +
                                std::to_string(memoryBytes_) + " bytes");
  if (base_ > 0xFFFF - (kHighRangeStart + kHighRangeSize - 1))
    throw std::invalid_argument("GF1 base port too high for its port ranges");
  memory_.resize(kMaxMemoryBytes + kMixMemoryPadding);
  for (VoiceState& v : voices_) v.UpdateGains();
}

void Gf1::PowerOn() {
  std::fill(memory_.begin(), memory_.end(), std::int8_t{0});
  voices_ = {};
  for (VoiceState& v : voices_) v.UpdateGains();
  voiceSelect_ = 0;
  registerSelect_ = 0;
  dataLatch_ = 0;
  mixControl_ = 0;
  reset_ = 0;
  activeVoicesRegister_ = 0xCD;
  dramAddressLow_ = 0;
  dramAddressHigh_ = 0;
  otherGlobals_ = {};
  silentFrames_ = 0;
  voiceSilentFrames_ = {};
  clock_ = gf1::OutputClock();  // not silent, no parts sink
  mixLeft_ = {};
  mixRight_ = {};
  mutedVoices_ = 0;
  haltedLevelKnown_ = 0;
  stillKnown_ = 0;
  steadyHeard_ = ~0u;
  takesParts_ = false;
  voiceLeft_ = {};
  voiceRight_ = {};
  parts_.clear();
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
  CatchUp(time_.Now(), nullptr, false);
  WriteByte(port, value);
}

void Gf1::Out16(std::uint16_t port, std::uint16_t value) {
  CatchUp(time_.Now(), nullptr, false);
  WriteWord(port, value);
}

void Gf1::OutRun(const PortWrite* writes, std::size_t count) {
  CatchUp(time_.Now(), nullptr, false);
  const PortWrite* const end = writes + count;
  const auto selectPort = static_cast<std::uint16_t>(base_ + kRegisterSelectPort);
  const auto dataLowPort = static_cast<std::uint16_t>(base_ + kDataLowPort);
  const auto dramDataPort = static_cast<std::uint16_t>(base_ + kDramDataPort);
  for (const PortWrite* w = writes; w != end; ++w) {
    // An upload's byte: the register select of the DRAM address's low word, that word by a
    // 16-bit write, and the byte through the DRAM data port.
    if (w->port == selectPort && w->value == reg::kDramAddressLow && w->width == 8 &&
        end - w >= 3 && w[1].port == dataLowPort && w[1].width == 16 && w[2].port == dramDataPort &&
        w[2].width == 8) {
      registerSelect_ = reg::kDramAddressLow;
      dataLatch_ = w[1].value;
      dramAddressLow_ = w[1].value;
      if (!InReset()) WriteMemory(DramAddress(), static_cast<std::uint8_t>(w[2].value));
      w += 2;
      continue;
    }
    // Each on its own: the register select, the DRAM address's low word by a 16-bit write and
    // the DRAM data port as short paths, the rest as Out8 and Out16 take them.
    const int offset = w->port - base_;
    if (w->width == 8 && offset == kRegisterSelectPort) {
      registerSelect_ = static_cast<std::uint8_t>(w->value);
    } else if (w->width == 16 && offset == kDataLowPort &&
               registerSelect_ == reg::kDramAddressLow) {
      dataLatch_ = w->value;
      dramAddressLow_ = w->value;
    } else if (w->width == 8 && offset == kDramDataPort) {
      if (!InReset()) WriteMemory(DramAddress(), static_cast<std::uint8_t>(w->value));
    } else if (w->width == 16) {
      WriteWord(w->port, w->value);
    } else {
      WriteByte(w->port, static_cast<std::uint8_t>(w->value));
    }
  }
}

void Gf1::WriteWord(std::uint16_t port, std::uint16_t value) {
  if (port - base_ == kDataLowPort) {
    // A 16-bit write to the data low port covers both halves and commits the register.
    dataLatch_ = value;
    WriteRegister(registerSelect_, dataLatch_);
    return;
  }
  WriteByte(port, static_cast<std::uint8_t>(value & 0xFF));
  WriteByte(static_cast<std::uint16_t>(port + 1), HighByte(value));
}

std::uint8_t Gf1::In8(std::uint16_t port) {
  CatchUp(time_.Now(), nullptr, false);
  return ReadByte(port);
}

std::uint16_t Gf1::In16(std::uint16_t port) {
  CatchUp(time_.Now(), nullptr, false);
  if (port - base_ == kDataLowPort) return ReadRegister(registerSelect_);
  const std::uint16_t low = ReadByte(port);
  const std::uint16_t high = ReadByte(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void Gf1::WriteByte(std::uint16_t port, std::uint8_t value) {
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

std::uint8_t Gf1::ReadByte(std::uint16_t port) {
  switch (port - base_) {
    case kIrqStatusPort: {
      SyncVoices();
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
  haltedLevelKnown_ = 0;
}

int Gf1::ActiveVoiceCount() const {
  return std::max(kMinActiveVoices, 1 + (activeVoicesRegister_ & 31));
}

void Gf1::WriteRegister(std::uint8_t r, std::uint16_t word) {
  if (r <= reg::kLastVoiceRegister) {
    // In reset the chip takes no voice-register writes.
    if (!InReset()) {
      SyncVoice(voiceSelect_);
      WriteVoiceRegister(voices_[voiceSelect_], r, word);
      haltedLevelKnown_ &= ~(1u << voiceSelect_);
      stillKnown_ &= ~(1u << voiceSelect_);
    }
    return;
  }
  const std::uint8_t byte = HighByte(word);
  switch (r) {
    case reg::kActiveVoices:
      SyncVoices();  // the voices that move change
      activeVoicesRegister_ = byte;
      break;
    case reg::kDramAddressLow:
      dramAddressLow_ = word;
      break;
    case reg::kDramAddressHigh:
      dramAddressHigh_ = byte;
      break;
    case reg::kReset:
      SyncVoices();  // whether the voices move may change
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
      v.UpdateGains();
      break;
    case reg::kCurrentHigh:
      v.position = high | (v.position & 0xFFFF);
      break;
    case reg::kCurrentLow:
      v.position = (v.position & ~std::uint32_t{0xFFFF}) | word;
      break;
    case reg::kPan:
      v.pan = byte & 0x0F;
      v.UpdateGains();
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
  if (r >= reg::kReadOffset && r <= reg::kReadOffset + reg::kLastVoiceRegister)
    SyncVoice(voiceSelect_);
  else if (r == reg::kInterruptSource)
    SyncVoices();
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
// Sound

void Gf1::MixChipFrames(std::size_t count, std::int16_t* interleaved) {
  if (takesParts_) std::fill(parts_.begin(), parts_.begin() + 2 * kPartCount * count, 0);
  // Without run and DAC enable the chip makes no sound and its voices stand still.
  if ((reset_ & reset::kSounding) != reset::kSounding) {
    std::fill(interleaved, interleaved + 2 * count, std::int16_t{0});
    return;
  }
  // Use, then advance: every active voice, running or halted, adds its current sample; a muted
  // voice only advances.
  const int active = ActiveVoiceCount();
  if (takesParts_) {
    std::fill(mixLeft_.begin(), mixLeft_.begin() + static_cast<std::ptrdiff_t>(count), 0);
    std::fill(mixRight_.begin(), mixRight_.begin() + static_cast<std::ptrdiff_t>(count), 0);
    for (int i = 0; i < active; ++i) {
      haltedLevelKnown_ &= ~(1u << i);
      stillKnown_ &= ~(1u << i);
      if ((mutedVoices_ >> i & 1) != 0) {
        AdvanceVoice(voices_[i], count);
        continue;
      }
      // The voice on its own, then into the mix: integer sums, so the parts add up exactly.
      std::fill(voiceLeft_.begin(), voiceLeft_.begin() + static_cast<std::ptrdiff_t>(count), 0);
      std::fill(voiceRight_.begin(), voiceRight_.begin() + static_cast<std::ptrdiff_t>(count), 0);
      MixVoice(voices_[i], memory_.data(), voiceLeft_.data(), voiceRight_.data(), 0, count);
      for (std::size_t f = 0; f < count; ++f) {
        mixLeft_[f] += voiceLeft_[f];
        mixRight_[f] += voiceRight_[f];
        parts_[2 * (kPartCount * f + static_cast<std::size_t>(i))] = voiceLeft_[f];
        parts_[2 * (kPartCount * f + static_cast<std::size_t>(i)) + 1] = voiceRight_[f];
      }
    }
  } else {
    // A voice whose wave and ramp are both halted adds the same to every frame of the block:
    // those levels are summed once and the block's sums start from them. Which voices are
    // halted, their levels and their sum are kept from block to block until something may have
    // changed them.
    const std::uint32_t activeMask = active >= 32 ? ~0u : (1u << active) - 1;
    for (std::uint32_t m = activeMask & ~stillKnown_; m != 0; m &= m - 1) {
      const int i = std::countr_zero(m);
      const std::uint32_t bit = 1u << i;
      still_ = voices_[i].WaveHalted() && voices_[i].RampHalted() ? still_ | bit : still_ & ~bit;
    }
    stillKnown_ |= activeMask;
    const std::uint32_t still = still_ & activeMask;
    const std::uint32_t moving = activeMask & ~still;
    const std::uint32_t heard = still & ~mutedVoices_;
    haltedLevelKnown_ &= ~moving;
    if (const std::uint32_t unknown = heard & ~haltedLevelKnown_; unknown != 0) {
      for (std::uint32_t m = unknown; m != 0; m &= m - 1) {
        const int i = std::countr_zero(m);
        haltedLevels_[i] = HaltedLevel(voices_[i], memory_.data());
      }
      haltedLevelKnown_ |= unknown;
      steadyHeard_ = ~0u;  // none: the sum is made again below
    }
    if (heard != steadyHeard_) {
      steadyLeft_ = steadyRight_ = 0;
      for (std::uint32_t m = heard; m != 0; m &= m - 1) {
        const int i = std::countr_zero(m);
        steadyLeft_ += haltedLevels_[i].left;
        steadyRight_ += haltedLevels_[i].right;
      }
      steadyHeard_ = heard;
    }
    const std::int32_t steadyLeft = steadyLeft_, steadyRight = steadyRight_;
    // The voices that move now may be halted after the block (MixHeard keeps those that go as
    // one steady span, which do not halt).
    stillKnown_ &= ~(moving & mutedVoices_);
    for (std::uint32_t m = moving & mutedVoices_; m != 0; m &= m - 1)
      AdvanceVoice(voices_[std::countr_zero(m)], count);
    MixHeard(moving & ~mutedVoices_, count, steadyLeft, steadyRight, interleaved);
    return;
  }
  if ((mixControl_ & mix_control::kLineOutOff) != 0) {
    std::fill(interleaved, interleaved + 2 * count, std::int16_t{0});
    return;
  }
  ClipToInterleaved(mixLeft_.data(), mixRight_.data(), count, interleaved);
}

void Gf1::MixHeard(std::uint32_t mixed, std::size_t count, std::int32_t steadyLeft,
                   std::int32_t steadyRight, std::int16_t* interleaved) {
  // Voices that play the whole block as one steady span go last, all in one call, straight into
  // the sums with no fill before them (the first of them starts the sums from the steady levels)
  // and, the last of them, straight to the output with no clip after it. The others go one
  // frame or span at a time onto filled sums first. The sums are integers: any order gives the
  // same.
  std::array<SteadySpan, kVoiceCount> spans;
  std::array<std::uint8_t, kVoiceCount> owners;
  int whole = 0;
  std::uint32_t rest = 0;
  for (std::uint32_t m = mixed; m != 0; m &= m - 1) {
    const int i = std::countr_zero(m);
    const VoiceState& v = voices_[i];
    if (PlaysSteadily(v, count)) {
      spans[whole] = SteadySpan{v.position, SteadyDelta(v), v.left, v.right};
      owners[whole++] = static_cast<std::uint8_t>(i);
    } else {
      rest |= 1u << i;
    }
  }
  stillKnown_ &= ~rest;  // they may halt on the way
  const bool lineOut = (mixControl_ & mix_control::kLineOutOff) == 0;
  const bool onSums = rest != 0 || whole == 0;
  if (onSums) {
    FillSums(mixLeft_.data(), mixRight_.data(), count, steadyLeft, steadyRight);
    for (std::uint32_t m = rest; m != 0; m &= m - 1)
      MixVoice(voices_[std::countr_zero(m)], memory_.data(), mixLeft_.data(), mixRight_.data(), 0,
               count);
  }
  if (whole > 0) {
    static_assert(kSpanPadding <= kChipFramePadding &&
                  kSumsFrames >= OutputClock::kMaxChipFrames + kSpanPadding);
    const SpanSums sums{SumsMode::kAdd,
                        mixLeft_.data(),
                        mixRight_.data(),
                        interleaved,
                        steadyLeft,
                        steadyRight,
                        true};
    MixSteadySpans(memory_.data(), spans.data(), whole, count, sums, onSums, lineOut);
    for (int k = 0; k < whole; ++k) voices_[owners[k]].position = spans[k].position;
  }
  if (!lineOut) {
    std::fill(interleaved, interleaved + 2 * count, std::int16_t{0});
  } else if (whole == 0) {
    ClipToInterleaved(mixLeft_.data(), mixRight_.data(), count, interleaved);
  }
}

void Gf1::AdvanceChipFrames(std::size_t count) {
  if ((reset_ & reset::kSounding) != reset::kSounding) return;  // the voices stand still
  silentFrames_ += count;  // the voices take them when next seen
}

void Gf1::SyncVoice(int voice) {
  const std::uint64_t owed = silentFrames_ - voiceSilentFrames_[voice];
  if (owed == 0) return;
  voiceSilentFrames_[voice] = silentFrames_;
  VoiceState& v = voices_[voice];
  if (voice >= ActiveVoiceCount() || (v.WaveHalted() && v.RampHalted())) return;
  haltedLevelKnown_ &= ~(1u << voice);
  stillKnown_ &= ~(1u << voice);
  AdvanceVoiceOver(v, owed);
}

void Gf1::SyncVoices() {
  for (int i = 0; i < kVoiceCount; ++i) SyncVoice(i);
}

Gf1::VoiceState Gf1::SyncedVoice(int voice) const {
  VoiceState v = voices_[voice];
  const std::uint64_t owed = silentFrames_ - voiceSilentFrames_[voice];
  if (owed != 0 && voice < ActiveVoiceCount() && !(v.WaveHalted() && v.RampHalted()))
    AdvanceVoiceOver(v, owed);
  return v;
}

void Gf1::CatchUp(Ticks t, AudioSink* sink, bool deliver) {
  // A port access at an instant already made (the timer handler's many accesses at its expiry)
  // has nothing to make.
  if (!deliver && t <= clock_.MadeUntil()) return;
  clock_.MakeUntil(t, ActiveVoiceCount(), *this, sink, deliver);
}

void Gf1::RenderUntil(Ticks until, AudioSink* sink) {
  // A silent run makes no output frame, so it has none to deliver: it only makes what is owed.
  if (clock_.Silent()) return CatchUp(until, nullptr, false);
  CatchUp(until, sink, true);
}

// ---------------------------------------------------------------------------------------------
// Inspection

Gf1::VoiceSnapshot Gf1::Voice(int voice) const {
  const VoiceState v = SyncedVoice(voice & (kVoiceCount - 1));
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
  return static_cast<std::uint8_t>(memory_[address & (kMaxMemoryBytes - 1)]);
}

int Gf1::ActiveVoices() const {
  return ActiveVoiceCount();
}

std::uint64_t Gf1::ChipFrames() const {
  return clock_.ChipFrames();
}

std::uint64_t Gf1::NextOutputFrame() const {
  return clock_.NextOutputFrame();
}

// ---------------------------------------------------------------------------------------------
// Tools' controls

void Gf1::SetMutedVoices(std::uint32_t mask) {
  CatchUp(time_.Now(), nullptr, false);
  mutedVoices_ = mask;
}

void Gf1::SetSilent(bool silent) {
  CatchUp(time_.Now(), nullptr, false);
  if (!silent) SyncVoices();  // a mix takes every voice where the frames made so far left it
  clock_.SetSilent(silent);
}

Gf1::Registers Gf1::SaveRegisters() const {
  std::array<VoiceState, kVoiceCount> voices;
  for (int i = 0; i < kVoiceCount; ++i) voices[static_cast<std::size_t>(i)] = SyncedVoice(i);
  return Registers{voices, voiceSelect_,          registerSelect_, dataLatch_,       mixControl_,
                   reset_, activeVoicesRegister_, dramAddressLow_, dramAddressHigh_, otherGlobals_};
}

void Gf1::RestoreRegisters(const Registers& saved) {
  CatchUp(time_.Now(), nullptr, false);
  voices_ = saved.voices;
  voiceSelect_ = saved.voiceSelect;
  registerSelect_ = saved.registerSelect;
  dataLatch_ = saved.dataLatch;
  mixControl_ = saved.mixControl;
  reset_ = saved.reset;
  activeVoicesRegister_ = saved.activeVoices;
  dramAddressLow_ = saved.dramAddressLow;
  dramAddressHigh_ = saved.dramAddressHigh;
  otherGlobals_ = saved.otherGlobals;
  voiceSilentFrames_.fill(silentFrames_);  // the restored voices owe nothing
  haltedLevelKnown_ = 0;
  stillKnown_ = 0;
}

void Gf1::SetPartsSink(PartsSink* sink) {
  CatchUp(time_.Now(), nullptr, false);
  takesParts_ = sink != nullptr;
  if (takesParts_) parts_.assign(2 * kPartCount * (OutputClock::kBlockFrames + 2), 0);
  clock_.SetPartsSink(sink);
}

}  // namespace qex::machine
