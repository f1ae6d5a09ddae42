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
// The machine's output stream runs at 44,100 Hz. At 14 voices each output frame is the chip's
// frame at its instant. At any other voice count the output frame at instant t is the straight
// line between the two chip frames around t minus one chip frame: that delay of one chip frame
// makes every output frame depend only on frames already made, so the stream is the same however
// the render calls are split.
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
// Any thread: one internal mutex covers each port access, each render call and each inspection.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "machine/audio.h"
#include "machine/gf1_registers.h"
#include "machine/io_bus.h"
#include "machine/time.h"

namespace qex::machine {

struct Gf1Config {
  std::uint16_t basePort = 0x220;
  // 256 KiB, 512 KiB, 768 KiB or 1 MiB: whole 256 KiB banks from address 0 up.
  std::uint32_t memoryBytes = gf1::kMaxMemoryBytes;
};

class Gf1 final : public IoDevice, public SoundSource {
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

  void RenderUntil(Ticks until, AudioSink* sink) override;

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

 private:
  // A gain as a factor of 2^-24: (256 + mantissa) << exponent, 0 for silence.
  using Gain = std::int32_t;
  struct VoiceState {
    std::uint32_t position = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t end = 0;
    std::uint16_t frequencyControl = 0;
    std::uint8_t control = gf1::voice_control::kHalted;
    bool waveIrqPending = false;
    std::uint16_t volume = 0;  // 12 bits
    std::uint8_t rampRate = 0;
    std::uint8_t rampStart = 0;
    std::uint8_t rampEnd = 0;
    std::uint8_t rampControl = gf1::ramp_control::kHalted;
    bool rampIrqPending = false;
    std::uint16_t rampFrames = 0;  // frames since the last ramp step
    std::uint8_t pan = 7;
    Gain left = 0, right = 0;
  };
  struct Frame {
    std::int16_t left = 0, right = 0;
  };
  struct HistoryFrame {
    std::int64_t slot;
    Frame value;
  };

  // Everything below runs with mutex_ held.
  // Makes everything owed up to t; a render call (deliver) also hands the output frames before
  // t to the sink.
  void CatchUp(Ticks t, AudioSink* sink, bool deliver);
  void Deliver(AudioSink* sink, std::uint64_t beforeFrame);
  void MixChipFrames(std::size_t count, Frame* out);
  // Adds the voice to the mix for chip frames begin..end-1 of the block and advances it.
  void MixVoice(VoiceState& v, std::size_t begin, std::size_t end);
  void MixHaltedSteadyVoice(const VoiceState& v, std::size_t begin, std::size_t end);
  void MixRunningSteadyVoice(VoiceState& v, std::size_t begin, std::size_t end);
  void MixVoiceFrameByFrame(VoiceState& v, std::size_t begin, std::size_t end);
  std::int32_t SampleAt(std::uint32_t position) const;
  static std::uint32_t MixSpan(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                               std::size_t n, std::uint32_t position, std::uint32_t delta, Gain l,
                               Gain r);
  void AdvanceWave(VoiceState& v);
  void StepRamp(VoiceState& v);
  void UpdateGains(VoiceState& v);
  Frame OutputFrameAt(std::int64_t slot) const;

  void WriteRegister(std::uint8_t reg, std::uint16_t word);
  void WriteVoiceRegister(VoiceState& v, std::uint8_t reg, std::uint16_t word);
  std::uint16_t ReadRegister(std::uint8_t reg);
  std::uint32_t DramAddress() const;
  void WriteMemory(std::uint32_t address, std::uint8_t value);
  bool InReset() const { return (reset_ & gf1::reset::kRun) == 0; }
  int ActiveVoicesLocked() const;
  void Out8Locked(std::uint16_t port, std::uint8_t value);
  std::uint8_t In8Locked(std::uint16_t port);

  const TimeSource& time_;
  const std::uint16_t base_;
  const std::uint32_t memoryBytes_;
  mutable std::mutex mutex_;

  // Card memory: always the full 1 MiB, so that a voice can read any address without a check.
  // Missing banks stay 0 (writes there are dropped). One byte past the end mirrors address 0:
  // interpolation reads address + 1, which wraps to 0 at the top.
  std::vector<std::int8_t> memory_;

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

  // Time: chip frames are stamped in voice slots since power-on (an output frame n lies at slot
  // 14 n). renderedUntil_ is the instant up to which everything has been made.
  Ticks renderedUntil_ = 0;
  std::uint64_t nextFrameSlot_ = 0;  // slot of the next chip frame
  std::uint64_t chipFrames_ = 0;
  std::uint64_t outputFrames_ = 0;       // output frames made (handed out or pending)
  std::array<HistoryFrame, 2> history_;  // the last two chip frames, older first

  // Output frames made by port accesses, waiting for the next render call (interleaved).
  std::vector<std::int16_t> pending_;
  std::uint64_t pendingFirstFrame_ = 0;

  // Mixing scratch, one block of chip frames.
  static constexpr std::size_t kBlockFrames = 512;
  std::array<std::int32_t, kBlockFrames + 2> mixLeft_{};
  std::array<std::int32_t, kBlockFrames + 2> mixRight_{};
  std::array<Frame, kBlockFrames + 2> chipBlock_{};
};

}  // namespace qex::machine
