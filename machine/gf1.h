#pragma once
// The Gravis UltraSound's GF1 synthesizer: a device on the I/O bus at one base port, with card
// memory, 32 wavetable voices with their volume ramps, and its audio output as the machine's
// sound source.
//
// Time: the chip runs 617,400 voice slots a second; one frame (a left/right pair) takes one slot
// per active voice, so it makes 617,400 / N frames a second for N active voices (44,100 at 14).
// Every port access first renders the frames owed up to the accessing context's now, so that a
// register change lands between the right two frames; a write takes effect from the next frame.
// Time never goes backwards: an access or render call for an instant already rendered acts at
// once.
//
// The parts: the chip (ports and registers) here; each voice's wave, ramp, gain and sound in
// gf1_voice.h, their inner loops in gf1_mix.h; the output clock that takes the chip's frames to
// the machine's 44,100 Hz stream in gf1_output_clock.h.
//
// Output frames made by a port access wait inside the card and go to the sink of the next render
// call. Mixing is integer arithmetic throughout and bit-exact on every host.
//
// Power-on: held in reset (0x4C = 0), 14 active voices, every voice halted with its ramp stopped,
// volume 0, pan 7, card memory cleared. Holding the chip in reset drops DRAM accesses and
// voice-register writes but clears no state. Not modelled: 16-bit sample data (bit 2 of the voice
// control is kept and read back; voices play 8-bit data), DMA, the card's timers, sampling, MIDI
// and the IRQ/DMA latches; their registers keep what is written.
//
// Thread contract: one thread at a time, the thread that owns the PC (machine/pc.h), which runs
// the timer context too; every front end touches the card from the intro thread alone. So the
// card takes no lock: a port access is the register work and, when the machine's time has moved
// since the last one, the catch-up of the frames owed.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "machine/audio.h"
#include "machine/gf1_output_clock.h"
#include "machine/gf1_registers.h"
#include "machine/gf1_voice.h"
#include "machine/io_bus.h"
#include "machine/time.h"

namespace qex::machine {

struct Gf1Config {
  std::uint16_t basePort = 0x220;
  // 256 KiB, 512 KiB, 768 KiB or 1 MiB: whole 256 KiB banks from address 0 up.
  std::uint32_t memoryBytes = gf1::kMaxMemoryBytes;
};

class Gf1 final : public IoDevice, public SoundSource, private gf1::ChipFrameSource {
 public:
  // time: the instant of whichever context makes a port access (the Pc).
  Gf1(const TimeSource& time, const Gf1Config& config);
  Gf1(const Gf1&) = delete;
  Gf1& operator=(const Gf1&) = delete;

  // Maps the card's two port ranges (base+0x000..0x00F, base+0x100..0x10F) on the bus.
  void MapOn(IoBus& bus);
  // True for a port in one of those ranges.
  bool DecodesPort(std::uint16_t port) const;
  std::uint16_t BasePort() const { return base_; }
  std::uint32_t MemoryBytes() const { return memoryBytes_; }

  void Out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t In8(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t In16(std::uint16_t port) override;
  // A run at one instant: the frames owed are made once, then the writes take effect in order.
  void OutRun(const PortWrite* writes, std::size_t count) override;

  void RenderUntil(Ticks until, AudioSink* sink) override;

  // Back to the power-on state, card memory cleared and the controls for tools off: what a new
  // card on the same ports with the same memory is, without allocating the memory again (the
  // fuzz targets make one a run).
  void PowerOn();

  // Inspection for tests and tools: the state as the frames rendered so far left it.
  struct VoiceSnapshot {
    std::uint32_t position;   // 20.9
    std::uint32_t loopStart;  // 20.9 with the low 5 bits 0
    std::uint32_t end;
    std::uint16_t frequencyControl;
    std::uint8_t control;  // voice control as read at 0x80
    std::uint16_t volume;  // 12 bits
    std::uint8_t rampRate, rampStart, rampEnd;
    std::uint8_t rampControl;  // as read at 0x8D
    std::uint8_t pan;
  };
  VoiceSnapshot Voice(int voice) const;
  std::uint8_t MemoryByte(std::uint32_t address) const;
  int ActiveVoices() const;
  // Chip frames made since power-on.
  std::uint64_t ChipFrames() const;
  // The index of the next output frame a render call delivers.
  std::uint64_t NextOutputFrame() const;

  // Controls for tools, which no program on the machine can see or undo. Each acts from the next
  // chip frame made.
  //
  // Voices whose bit is set (bit v for voice v) are left out of the mix: they run exactly as
  // before, unheard, so the mix of the others is exactly what it would be with them.
  void SetMutedVoices(std::uint32_t mask);
  // A silent run (gf1::OutputClock::SetSilent): the voices advance exactly as a mix advances
  // them (positions, wave ends, ramps, interrupts), without being mixed, and no output is made.
  void SetSilent(bool silent);
  // The mix's parts, one voice each, alongside the output (gf1::OutputClock::SetPartsSink). The
  // card sums each voice on its own in integers and adds those sums up to the mix, so the parts
  // of a chip frame add up to its mix before the clip exactly, and the output clock keeps that
  // for every output frame.
  void SetPartsSink(gf1::PartsSink* sink);

  // Every register and voice as they stand, card memory and the output clock aside: a tool puts
  // the card back to a moment it saved, to play from there again without loading anew.
  struct Registers {
    std::array<gf1::Voice, gf1::kVoiceCount> voices;
    std::uint8_t voiceSelect, registerSelect;
    std::uint16_t dataLatch;
    std::uint8_t mixControl, reset, activeVoices;
    std::uint16_t dramAddressLow;
    std::uint8_t dramAddressHigh;
    std::array<std::uint16_t, 0x10> otherGlobals;
  };
  Registers SaveRegisters() const;
  void RestoreRegisters(const Registers& saved);

 private:
  using VoiceState = gf1::Voice;

  // Makes everything owed up to t; a render call (deliver) also hands the output frames before
  // t to the sink.
  void CatchUp(Ticks t, AudioSink* sink, bool deliver);
  void MixChipFrames(std::size_t count, std::int16_t* interleaved) override;
  // The block's voices that are heard and move (`mixed`), on top of the halted voices' levels,
  // to the block's output.
  void MixHeard(std::uint32_t mixed, std::size_t count, std::int32_t steadyLeft,
                std::int32_t steadyRight, std::int16_t* interleaved);
  void AdvanceChipFrames(std::size_t count) override;
  const std::int32_t* ChipFrameParts() const override { return parts_.data(); }

  // A silent run moves the voices lazily: it counts the chip frames it runs while the chip
  // sounds, and each voice takes the frames it owes at once when a port access reads or changes
  // it, when the voice count or the reset changes, and when the run ends. Splitting a voice's
  // frames does not change where they take it (gf1::AdvanceVoice).
  void SyncVoice(int voice);
  void SyncVoices();
  // The voice as the frames made so far left it, the card's own copy untouched.
  VoiceState SyncedVoice(int voice) const;

  void WriteRegister(std::uint8_t reg, std::uint16_t word);
  void WriteVoiceRegister(VoiceState& v, std::uint8_t reg, std::uint16_t word);
  std::uint16_t ReadRegister(std::uint8_t reg);
  std::uint32_t DramAddress() const;
  void WriteMemory(std::uint32_t address, std::uint8_t value);
  bool InReset() const { return (reset_ & gf1::reset::kRun) == 0; }
  int ActiveVoiceCount() const;
  void WriteByte(std::uint16_t port, std::uint8_t value);
  void WriteWord(std::uint16_t port, std::uint16_t value);
  std::uint8_t ReadByte(std::uint16_t port);

  const TimeSource& time_;
  const std::uint16_t base_;
  const std::uint32_t memoryBytes_;

  // Card memory: always the full 1 MiB, so that a voice can read any address without a check.
  // Missing banks stay 0 (writes there are dropped). One byte past the end mirrors address 0:
  // interpolation reads address + 1, which wraps to 0 at the top; the mixer's padding after it
  // (gf1::kMixMemoryPadding in all) stays 0. Allocated zeroed by calloc and not cleared again:
  // the pages never written or read stay unmapped (a run of the intro touches a tenth of them).
  template <class T>
  struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    explicit ZeroedAllocator(const ZeroedAllocator<U>&) {}
    static T* allocate(std::size_t n) {
      if (void* bytes = std::calloc(n, sizeof(T))) return static_cast<T*>(bytes);
      throw std::bad_alloc();
    }
    static void deallocate(T* bytes, std::size_t) { std::free(bytes); }
    static void construct(T*) {}  // a new element is the 0 that calloc left there
    bool operator==(const ZeroedAllocator&) const = default;
  };
  std::vector<std::int8_t, ZeroedAllocator<std::int8_t>> memory_;

  std::array<VoiceState, gf1::kVoiceCount> voices_{};
  std::uint8_t voiceSelect_ = 0;
  std::uint8_t registerSelect_ = 0;
  std::uint16_t dataLatch_ = 0;
  std::uint8_t mixControl_ = 0;
  std::uint8_t reset_ = 0;  // held in reset from power-on
  std::uint8_t activeVoicesRegister_ = 0xCD;
  std::uint16_t dramAddressLow_ = 0;
  std::uint8_t dramAddressHigh_ = 0;
  std::array<std::uint16_t, 0x10> otherGlobals_{};  // 0x40-0x4F without a modelled meaning

  // What each voice adds while its wave and ramp are halted, for the voices whose bit is set in
  // haltedLevelKnown_: kept from block to block until a write to one of the voice's registers
  // or to card memory, or a block in which the voice moves, may change it.
  std::array<gf1::Level, gf1::kVoiceCount> haltedLevels_{};
  std::uint32_t haltedLevelKnown_ = 0;
  // Which voices are halted (wave and ramp), for the voices whose bit is set in stillKnown_: kept
  // until a write to one of the voice's registers or a block in which it moves. And the sum of
  // the levels of the halted voices in steadyHeard_ (~0: none made).
  std::uint32_t still_ = 0;
  std::uint32_t stillKnown_ = 0;
  std::int32_t steadyLeft_ = 0, steadyRight_ = 0;
  std::uint32_t steadyHeard_ = ~0u;

  // Chip frames run silently while the chip sounds, and how many of them each voice has taken.
  std::uint64_t silentFrames_ = 0;
  std::array<std::uint64_t, gf1::kVoiceCount> voiceSilentFrames_{};

  gf1::OutputClock clock_;

  // Each side's sums for one block of chip frames, and the mixer's scratch past them.
  static constexpr std::size_t kSumsFrames =
      gf1::OutputClock::kMaxChipFrames + gf1::kChipFramePadding;
  std::array<std::int32_t, kSumsFrames> mixLeft_{};
  std::array<std::int32_t, kSumsFrames> mixRight_{};

  std::uint32_t mutedVoices_ = 0;
  bool takesParts_ = false;
  // While parts are taken: one voice's sums of a block, and the block's parts frame by frame.
  std::array<std::int32_t, gf1::OutputClock::kBlockFrames + 2> voiceLeft_{};
  std::array<std::int32_t, gf1::OutputClock::kBlockFrames + 2> voiceRight_{};
  std::vector<std::int32_t> parts_;
};

}  // namespace qex::machine
