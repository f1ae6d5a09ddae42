/*
 * Scales 16-bit samples by a fixed-point gain, counts those it clips and keeps the loudest input.
 * Set turns decibels into the factor that Apply loads once per call, so a change takes hold at the
 * next call, never inside a block. GainSink scales in a buffer of its own, because the frames it
 * is given are const.
 */
#include "tools/gusplay/gain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qex::gusplay {

// The division by 200 is tenths of a decibel over 20 dB per decade: 60 gives 1.99526 * 65536,
// stored as 130762.
void Gain::Set(int tenthsDb) {
  tenthsDb = std::clamp(tenthsDb, kMinGainTenthsDb, kMaxGainTenthsDb);
  tenthsDb_.store(tenthsDb);
  // Fixed point, so that the same gain scales alike on every host.
  factorQ16_.store(tenthsDb == 0 ? kUnityQ16
                                 : std::llround(65536.0 * std::pow(10.0, tenthsDb / 200.0)));
}

void Gain::Apply(std::int16_t* samples, std::size_t count) {
  const std::int64_t factor = factorQ16_.load();
  int peak = peak_.load(std::memory_order_relaxed);
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t in = samples[i];
    peak = std::max(peak, static_cast<int>(in < 0 ? -in : in));
    if (factor == kUnityQ16) continue;
    // Rounded to nearest; the halves away from zero.
    const std::int64_t product = in * factor;
    // Integer division drops the fraction, so the half added takes the product's sign. With factor
    // 130762, 20000 becomes 39905 and is clipped to 32767.
    std::int64_t out = (product + (product < 0 ? -32768 : 32768)) / 65536;
    if (out > 32767 || out < -32768) {
      out = std::clamp<std::int64_t>(out, -32768, 32767);
      ++clipped;
    }
    samples[i] = static_cast<std::int16_t>(out);
  }
  peak_.store(peak, std::memory_order_relaxed);
  if (clipped != 0) clipped_.fetch_add(clipped);
  samples_.fetch_add(count, std::memory_order_relaxed);
}

void Gain::Restart() {
  clipped_.store(0);
  samples_.store(0);
  peak_.store(0);
}

int Gain::HeadroomTenthsDb() const {
  const int peak = Peak();
  if (peak == 0) return kMaxGainTenthsDb;
  // A sample of -32768 is the limit itself: no gain above 0 dB leaves it unclipped.
  const double db = 20.0 * std::log10(32767.0 / peak);
  // Floor keeps the answer on the unclipped side: peak 16384 gives 60.2, so 60, and peak 32768
  // gives -1.
  return std::clamp(static_cast<int>(std::floor(db * 10.0)), kMinGainTenthsDb, kMaxGainTenthsDb);
}

void GainSink::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  if (out_ == nullptr) return;
  if (gain_.Unity()) {
    out_->WriteFrames(interleaved, frames);
    return;
  }
  const std::size_t kBlockFrames = sizeof block_ / sizeof block_[0] / 2;
  while (frames > 0) {
    const std::size_t n = std::min(frames, kBlockFrames);
    std::copy(interleaved, interleaved + n * 2, block_);
    gain_.Apply(block_, n * 2);
    out_->WriteFrames(block_, n);
    interleaved += n * 2;
    frames -= n;
  }
}

}  // namespace qex::gusplay
