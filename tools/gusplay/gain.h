#pragma once
// --gain and the volume keys: the sound scaled by a number of decibels on its way out, each
// sample that the scaling pushes past 16 bits clipped to the limit and counted, so that a clip is
// never silent.
//
// Thread contract: Apply on one thread at a time (the audio thread when the sound goes to the
// device); the rest from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "machine/audio.h"

namespace qex::gusplay {

// Tenths of a decibel, the range --gain and the keys allow.
constexpr int kMinGainTenthsDb = -300;
constexpr int kMaxGainTenthsDb = 300;

class Gain {
 public:
  explicit Gain(int tenthsDb) { Set(tenthsDb); }

  // Clamped to the range above.
  void Set(int tenthsDb);
  int TenthsDb() const { return tenthsDb_.load(); }
  // At 0 dB the samples pass untouched, bit for bit.
  bool Unity() const { return factorQ16_.load() == kUnityQ16; }

  // Scales interleaved samples in place.
  void Apply(std::int16_t* samples, std::size_t count);

  // Since the last Restart: the samples clipped, of all the samples scaled, and the loudest
  // sample before scaling.
  std::uint64_t Clipped() const { return clipped_.load(); }
  std::uint64_t Samples() const { return samples_.load(); }
  int Peak() const { return peak_.load(); }
  void Restart();

  // The largest gain that would not have clipped the loudest sample since the last Restart,
  // in tenths of a decibel, rounded down.
  int HeadroomTenthsDb() const;

 private:
  static constexpr std::int64_t kUnityQ16 = 1 << 16;
  std::atomic<int> tenthsDb_{0};
  std::atomic<std::int64_t> factorQ16_{kUnityQ16};
  std::atomic<std::uint64_t> clipped_{0};
  std::atomic<std::uint64_t> samples_{0};
  std::atomic<int> peak_{0};
};

// A sink that scales what passes through it on the way to another.
class GainSink : public machine::AudioSink {
 public:
  GainSink(Gain& gain, machine::AudioSink* out) : gain_(gain), out_(out) {}
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;

 private:
  Gain& gain_;
  machine::AudioSink* out_;
  std::int16_t block_[2048] = {};
};

}  // namespace qex::gusplay
