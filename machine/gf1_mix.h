#pragma once
// The GF1 model's inner loops: one voice at a steady gain over a span of frames (added to a
// block's sums, or starting them, or going with them straight to the clipped output), a block's
// steady spans in one call, a voice whose ramp moves its volume every frame, and the fill and the
// clip of a block's sums.
//
// Each has a portable path and, on x86-64, vector paths (SSE2, always there; AVX2 where the CPU
// has it), all with the same integer arithmetic and the same results to the bit. The fastest
// path the CPU runs is chosen once, at the first mix, unless the environment variable
// QEX_MIX_PATH names another that it runs (portable, sse2 or avx2: for comparing the paths'
// outputs); tests and benchmarks may choose another with UseMixPath.
#include <cstddef>
#include <cstdint>

#include "machine/gf1_sample.h"

namespace qex::machine::gf1 {

// Card memory handed to MixSpan reaches this many bytes past its highest address (the vector
// paths read whole words, or 16 bytes, from a byte address; the byte after the top mirrors
// address 0).
inline constexpr std::size_t kMixMemoryPadding = 16;

// Adds n frames of one voice at a steady gain whose position stays inside its bounds (no end
// check, no wrap) to left[0..n) and right[0..n), the position moving by delta (mod 2^32) each
// frame. Returns the position after them.
std::uint32_t MixSpan(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                      std::size_t n, std::uint32_t position, std::uint32_t delta, Gain leftGain,
                      Gain rightGain);

// Adds n frames of one voice whose volume moves by volumeStep each frame from `volume` (all of
// them inside 0..0xFFF) while its position stays inside its bounds and moves by delta: frame i
// at the gains of volume + i x volumeStep less each side's attenuation (GainOfLevel). Returns the
// position after them.
std::uint32_t MixRampSpan(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                          std::size_t n, std::uint32_t position, std::uint32_t delta,
                          std::int32_t volume, std::int32_t volumeStep,
                          std::int32_t leftAttenuation, std::int32_t rightAttenuation);

// Where a span's sound goes: the block's sums, or (for the last voice of a block) straight to
// the block's output, clipped, so that the sums need not be filled first or clipped after.
enum class SumsMode {
  kAdd,     // left[i] += the voice's left sound, right[i] likewise
  kStart,   // left[i] = leftLevel + the voice's left sound, right[i] likewise
  kFinish,  // out[2i], out[2i + 1] = left[i], right[i] plus the voice's sound, each clipped
  kAlone,   // out[2i], out[2i + 1] = leftLevel, rightLevel plus the voice's sound, each clipped
};
struct SpanSums {
  SumsMode mode = SumsMode::kAdd;
  // The sums from the span's first frame on: kAdd and kStart leave the result there, kFinish
  // reads them; kFinish and kAlone may leave anything in them (n frames).
  std::int32_t* left = nullptr;
  std::int32_t* right = nullptr;
  std::int16_t* out = nullptr;  // kFinish, kAlone: the span's first output frame, interleaved
  std::int32_t leftLevel = 0, rightLevel = 0;  // kStart, kAlone
  // The sums and the output reach kSpanPadding frames past n, which the span may overwrite
  // with anything: a vector path then writes whole vectors to the end.
  bool padded = false;
};
inline constexpr std::size_t kSpanPadding = 32;

// MixSpan with the sound going where `sums` says; the same results as MixSpan followed by the
// fill and the clip that the mode stands for.
std::uint32_t MixSpanTo(const std::int8_t* memory, const SpanSums& sums, std::size_t n,
                        std::uint32_t position, std::uint32_t delta, Gain leftGain, Gain rightGain);

// One voice's steady span over a whole block, for MixSteadySpans.
struct SteadySpan {
  std::uint32_t position, delta;
  Gain left, right;
};
// The n frames of count (at least 1) steady spans, one after another: the first onto the sums
// (onSums) or from the levels, the last to the output (toOutput) or into the sums, the others
// onto the sums; `sums` gives the buffers, the levels and the padding (its mode is not read).
// Each span's position moves past them. The same results as MixSpanTo span by span in those
// modes, without the call for each.
void MixSteadySpans(const std::int8_t* memory, SteadySpan* spans, int count, std::size_t n,
                    const SpanSums& sums, bool onSums, bool toOutput);

// Sets left[0..n) to leftLevel and right[0..n) to rightLevel: the sums a block starts from.
void FillSums(std::int32_t* left, std::int32_t* right, std::size_t n, std::int32_t leftLevel,
              std::int32_t rightLevel);

// Each side's sum clipped to signed 16 bits, interleaved left, right into out[0..2n).
void ClipToInterleaved(const std::int32_t* left, const std::int32_t* right, std::size_t n,
                       std::int16_t* out);

enum class MixPath { kPortable, kSse2, kAvx2 };
inline constexpr MixPath kMixPaths[] = {MixPath::kPortable, MixPath::kSse2, MixPath::kAvx2};
const char* MixPathName(MixPath path);
// True where this build and this CPU can run the path.
bool MixPathAvailable(MixPath path);
// The path every mix takes: the fastest available, unless one was chosen.
MixPath CurrentMixPath();
// Makes every later mix take `path`; false (nothing changes) where it is not available.
bool UseMixPath(MixPath path);

}  // namespace qex::machine::gf1
