#include "machine/gf1_mix.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

// The vector paths are for x86-64 only; every other target (the browser build among them) gets
// the portable path and no x86 intrinsics.
#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#define QEX_GF1_MIX_X86 1
#include <immintrin.h>
#endif

namespace qex::machine::gf1 {

namespace {

using MixSpanFunction = std::uint32_t (*)(const std::int8_t*, std::int32_t*, std::int32_t*,
                                          std::size_t, std::uint32_t, std::uint32_t, Gain, Gain);
using ClipFunction = void (*)(const std::int32_t*, const std::int32_t*, std::size_t, std::int16_t*);
using FillFunction = void (*)(std::int32_t*, std::int32_t*, std::size_t, std::int32_t,
                              std::int32_t);
using MixSpanToFunction = std::uint32_t (*)(const std::int8_t*, const SpanSums&, std::size_t,
                                            std::uint32_t, std::uint32_t, Gain, Gain);
using MixSteadyFunction = void (*)(const std::int8_t*, SteadySpan*, int, std::size_t,
                                   const SpanSums&, bool, bool);
using MixRampFunction = std::uint32_t (*)(const std::int8_t*, std::int32_t*, std::int32_t*,
                                          std::size_t, std::uint32_t, std::uint32_t, std::int32_t,
                                          std::int32_t, std::int32_t, std::int32_t);

struct Kernels {
  MixPath path;
  MixSpanFunction mixSpan;
  ClipFunction clip;
  FillFunction fill;
  MixSpanToFunction mixSpanTo;
  MixRampFunction mixRamp;
  MixSteadyFunction mixSteady;
};

// The mode of span k of count in MixSteadySpans.
constexpr SumsMode SteadyMode(int k, int count, bool onSums, bool toOutput) {
  const bool first = k == 0, last = k == count - 1;
  if (last && toOutput) return first && !onSums ? SumsMode::kAlone : SumsMode::kFinish;
  return first && !onSums ? SumsMode::kStart : SumsMode::kAdd;
}

// MixSteadySpans by one MixSpanTo of the path after another.
template <MixSpanToFunction mixTo>
void MixSteadyInSteps(const std::int8_t* memory, SteadySpan* spans, int count, std::size_t n,
                      const SpanSums& sums, bool onSums, bool toOutput) {
  SpanSums each = sums;
  for (int k = 0; k < count; ++k) {
    SteadySpan& s = spans[k];
    each.mode = SteadyMode(k, count, onSums, toOutput);
    s.position = mixTo(memory, each, n, s.position, s.delta, s.left, s.right);
  }
}

// A mode as a fill, the span added to the sums, and a clip: the paths without a way of their own.
template <MixSpanFunction mix, FillFunction fill, ClipFunction clip>
std::uint32_t MixSpanToInSteps(const std::int8_t* memory, const SpanSums& sums, std::size_t n,
                               std::uint32_t position, std::uint32_t delta, Gain leftGain,
                               Gain rightGain) {
  if (sums.mode == SumsMode::kStart || sums.mode == SumsMode::kAlone)
    fill(sums.left, sums.right, n, sums.leftLevel, sums.rightLevel);
  position = mix(memory, sums.left, sums.right, n, position, delta, leftGain, rightGain);
  if (sums.mode == SumsMode::kFinish || sums.mode == SumsMode::kAlone)
    clip(sums.left, sums.right, n, sums.out);
  return position;
}

std::uint32_t MixSpanPortable(const std::int8_t* __restrict memory, std::int32_t* __restrict left,
                              std::int32_t* __restrict right, std::size_t n, std::uint32_t position,
                              std::uint32_t delta, Gain leftGain, Gain rightGain) {
  for (std::size_t i = 0; i < n; ++i, position += delta) {
    const std::int32_t s = Interpolate(memory, position);
    left[i] += Apply(s, leftGain);
    right[i] += Apply(s, rightGain);
  }
  return position;
}

std::uint32_t MixRampPortable(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                              std::size_t n, std::uint32_t position, std::uint32_t delta,
                              std::int32_t volume, std::int32_t volumeStep,
                              std::int32_t leftAttenuation, std::int32_t rightAttenuation) {
  for (std::size_t i = 0; i < n; ++i, position += delta, volume += volumeStep) {
    const std::int32_t s = Interpolate(memory, position);
    left[i] += Apply(s, GainOfLevel(volume - leftAttenuation));
    right[i] += Apply(s, GainOfLevel(volume - rightAttenuation));
  }
  return position;
}

void FillPortable(std::int32_t* left, std::int32_t* right, std::size_t n, std::int32_t l,
                  std::int32_t r) {
  std::fill(left, left + n, l);
  std::fill(right, right + n, r);
}

std::int16_t Clip(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

void ClipPortable(const std::int32_t* left, const std::int32_t* right, std::size_t n,
                  std::int16_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = Clip(left[i]);
    out[2 * i + 1] = Clip(right[i]);
  }
}

#ifdef QEX_GF1_MIX_X86

// A gain in the form the vector paths apply it. A gain is mult << e (mult below 512, e up to
// 15), so for a sample s
//   Apply(s, gain) = (s x gain + 2^23) >> 24 = (s x mult + 2^(23 - e)) >> (24 - e)
// exactly, and s x mult + 2^(23 - e) is one multiply-add of the 16-bit pairs (s, -256) and
// (mult, -2^(15 - e)), all inside 32 bits. False for a value of another form (none is made):
// the portable path takes that span.
struct VectorGain {
  std::int32_t pair;  // mult in the low half, -2^(15 - e) in the high half
  int shift;          // 24 - e
};
constexpr std::int16_t kSampleMate = -256;

__attribute__((always_inline)) inline bool ToVectorGain(Gain gain, VectorGain* out) {
  if (gain < 0) return false;
  const int e = std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint32_t>(gain))) - 9);
  if (e > 15) return false;
  const std::int32_t mult = gain >> e;
  if ((mult << e) != gain) return false;
  const auto rounding = static_cast<std::uint16_t>(-(1 << (15 - e)));
  out->pair = static_cast<std::int32_t>(static_cast<std::uint32_t>(mult) |
                                        (static_cast<std::uint32_t>(rounding) << 16));
  out->shift = 24 - e;
  return true;
}

// SSE2: eight frames at a time. The two bytes at each frame's address are fetched as one 16-bit
// word into its lane (SSE2 has no gather); the interpolation and the gains work on all lanes.
std::uint32_t MixSpanSse2(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                          std::size_t n, std::uint32_t position, std::uint32_t delta, Gain leftGain,
                          Gain rightGain) {
  VectorGain l{}, r{};
  std::size_t i = 0;
  if (n >= 8 && ToVectorGain(leftGain, &l) && ToVectorGain(rightGain, &r)) {
    const __m128i mate = _mm_set1_epi16(kSampleMate);
    const __m128i lPair = _mm_set1_epi32(l.pair), rPair = _mm_set1_epi32(r.pair);
    const __m128i lShift = _mm_cvtsi32_si128(l.shift), rShift = _mm_cvtsi32_si128(r.shift);
    // Each lane's position << 7 (mod 2^16): its high byte is the 8-bit fraction f.
    auto fractionOf = [position, delta](int k) {
      return static_cast<short>((position + static_cast<std::uint32_t>(k) * delta) << 7);
    };
    __m128i fraction = _mm_setr_epi16(fractionOf(0), fractionOf(1), fractionOf(2), fractionOf(3),
                                      fractionOf(4), fractionOf(5), fractionOf(6), fractionOf(7));
    const __m128i fractionStep = _mm_set1_epi16(static_cast<short>((8 * delta) << 7));
    for (; i + 8 <= n; i += 8) {
      auto fetch = [&](std::uint32_t k) {
        std::int16_t word;
        std::memcpy(&word, memory + ((position + k * delta) >> kFractionBits), sizeof word);
        return word;
      };
      const __m128i pairs = _mm_setr_epi16(fetch(0), fetch(1), fetch(2), fetch(3), fetch(4),
                                           fetch(5), fetch(6), fetch(7));
      position += 8 * delta;
      // s0 x 256 + (s1 - s0) x f, in 16 bits: the product may wrap, the sum fits.
      const __m128i s0 = _mm_srai_epi16(_mm_slli_epi16(pairs, 8), 8);
      const __m128i s1 = _mm_srai_epi16(pairs, 8);
      const __m128i f = _mm_srli_epi16(fraction, 8);
      const __m128i samples =
          _mm_add_epi16(_mm_slli_epi16(s0, 8), _mm_mullo_epi16(_mm_sub_epi16(s1, s0), f));
      fraction = _mm_add_epi16(fraction, fractionStep);
      const __m128i lo = _mm_unpacklo_epi16(samples, mate);  // frames 0-3
      const __m128i hi = _mm_unpackhi_epi16(samples, mate);  // frames 4-7
      auto add = [](std::int32_t* sums, __m128i v) {
        __m128i* p = reinterpret_cast<__m128i*>(sums);
        _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
      };
      add(left + i, _mm_sra_epi32(_mm_madd_epi16(lo, lPair), lShift));
      add(left + i + 4, _mm_sra_epi32(_mm_madd_epi16(hi, lPair), lShift));
      add(right + i, _mm_sra_epi32(_mm_madd_epi16(lo, rPair), rShift));
      add(right + i + 4, _mm_sra_epi32(_mm_madd_epi16(hi, rPair), rShift));
    }
  }
  return MixSpanPortable(memory, left + i, right + i, n - i, position, delta, leftGain, rightGain);
}

void ClipSse2(const std::int32_t* left, const std::int32_t* right, std::size_t n,
              std::int16_t* out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
    // Signed saturation to 16 bits is the clip.
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
  }
  ClipPortable(left + i, right + i, n - i, out + 2 * i);
}

void FillSse2(std::int32_t* left, std::int32_t* right, std::size_t n, std::int32_t l,
              std::int32_t r) {
  const __m128i vl = _mm_set1_epi32(l), vr = _mm_set1_epi32(r);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), vl);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), vr);
  }
  FillPortable(left + i, right + i, n - i, l, r);
}

__attribute__((target("avx2"))) void FillAvx2(std::int32_t* left, std::int32_t* right,
                                              std::size_t n, std::int32_t l, std::int32_t r) {
  const __m256i vl = _mm256_set1_epi32(l), vr = _mm256_set1_epi32(r);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), vl);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + i), vr);
  }
  FillSse2(left + i, right + i, n - i, l, r);
}

// Adds eight sums.
__attribute__((target("avx2"), always_inline)) inline void AddAvx2(std::int32_t* sums, __m256i v) {
  __m256i* p = reinterpret_cast<__m256i*>(sums);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), v));
}

// Adds the lanes of v whose mask lane is all ones; the others are neither read nor written.
__attribute__((target("avx2"), always_inline)) inline void AddMaskedAvx2(std::int32_t* sums,
                                                                         __m256i v, __m256i mask) {
  auto* p = reinterpret_cast<int*>(sums);
  _mm256_maskstore_epi32(p, mask, _mm256_add_epi32(_mm256_maskload_epi32(p, mask), v));
}

// The 16 frames' interpolated samples, in the lane order below: `a` holds the positions of the
// frames of gather A, `fraction` each lane's position << 7 (mod 2^16, its high byte the 8-bit
// fraction f); `maskA` and `maskB` choose the lanes of gathers A and B that are fetched.
__attribute__((target("avx2"), always_inline)) inline __m256i SamplesAvx2(
    const int* words, __m256i a, __m256i delta, __m256i fraction, __m256i maskA, __m256i maskB) {
  const __m256i b = _mm256_add_epi32(a, delta);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wordsA =
      _mm256_mask_i32gather_epi32(zero, words, _mm256_srli_epi32(a, kFractionBits), maskA, 1);
  const __m256i wordsB =
      _mm256_mask_i32gather_epi32(zero, words, _mm256_srli_epi32(b, kFractionBits), maskB, 1);
  // Lanes of (s0, s1) byte pairs, and of the weights (255 - f, f).
  const __m256i pairs = _mm256_blend_epi16(wordsA, _mm256_slli_epi32(wordsB, 16), 0xAA);
  // Copies each lane's high byte into both of its bytes.
  const __m256i highByteTwice =
      _mm256_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15, 1, 1, 3, 3, 5, 5, 7, 7,
                       9, 9, 11, 11, 13, 13, 15, 15);
  const __m256i weights =
      _mm256_xor_si256(_mm256_shuffle_epi8(fraction, highByteTwice), _mm256_set1_epi16(0x00FF));
  // s0 x (255 - f) + s1 x f + s0 = s0 x 256 + (s1 - s0) x f.
  return _mm256_add_epi16(_mm256_maddubs_epi16(weights, pairs),
                          _mm256_srai_epi16(_mm256_slli_epi16(pairs, 8), 8));
}

// Sixteen frames' samples, whose 16-bit lanes hold frames 0-3 8-11 | 4-7 12-15 (the order
// that the unpacks below turn into frames 0-7 and 8-15), times the gains of both sides, added to
// the sums of those frames; with `partial`, only to those of the first `count` frames.
struct SidesAvx2 {
  __m256i lPair, rPair;
  __m128i lShift, rShift;
};

template <bool partial>
__attribute__((target("avx2"), always_inline)) inline void AddSamplesAvx2(
    const SidesAvx2& g, __m256i s, std::int32_t* left, std::int32_t* right, std::size_t count) {
  const __m256i mate = _mm256_set1_epi16(kSampleMate);
  const __m256i lo = _mm256_unpacklo_epi16(s, mate);  // frames 0-7
  const __m256i hi = _mm256_unpackhi_epi16(s, mate);  // frames 8-15
  const __m256i l0 = _mm256_sra_epi32(_mm256_madd_epi16(lo, g.lPair), g.lShift);
  const __m256i r0 = _mm256_sra_epi32(_mm256_madd_epi16(lo, g.rPair), g.rShift);
  const __m256i l1 = _mm256_sra_epi32(_mm256_madd_epi16(hi, g.lPair), g.lShift);
  const __m256i r1 = _mm256_sra_epi32(_mm256_madd_epi16(hi, g.rPair), g.rShift);
  if constexpr (!partial) {
    AddAvx2(left, l0);
    AddAvx2(left + 8, l1);
    AddAvx2(right, r0);
    AddAvx2(right + 8, r1);
  } else {
    const __m256i rest = _mm256_set1_epi32(static_cast<int>(count));
    const __m256i first8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i maskLo = _mm256_cmpgt_epi32(rest, first8);
    AddMaskedAvx2(left, l0, maskLo);
    AddMaskedAvx2(right, r0, maskLo);
    if (count > 8) {
      const __m256i maskHi =
          _mm256_cmpgt_epi32(rest, _mm256_add_epi32(first8, _mm256_set1_epi32(8)));
      AddMaskedAvx2(left + 8, l1, maskHi);
      AddMaskedAvx2(right + 8, r1, maskHi);
    }
  }
}

// The largest step (in 1/512 bytes per frame) for which the bytes of 16 frames lie in one
// window of 16: 15 steps from a fraction of up to 511 reach at most 14 bytes on, and the last
// frame reads the byte after its own.
constexpr std::uint32_t kWindowStepLimit = 477;
static_assert(511 + 15 * kWindowStepLimit < 15 * 512 &&
              511 + 15 * (kWindowStepLimit + 1) >= 15 * 512);

// Sixteen frames' samples from one 16-byte window of card memory, for a step up to
// kWindowStepLimit. `anchor` is the position of the frame with the lowest address (the first
// going forwards, the last going backwards), where the window starts; offsets[lane] is that
// lane's frame's position less the anchor's (mod 2^16). Each lane's position less the window's
// first address, rel (below 8 x 1024), gives the byte in the window (rel >> 9) and the
// fraction f (bits 8-1); a byte shuffle picks every lane's (s0, s1).
__attribute__((target("avx2"), always_inline)) inline __m256i WindowAvx2(const std::int8_t* memory,
                                                                         std::uint32_t anchor) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + (anchor >> kFractionBits))));
}

// `fraction`: the anchor's fraction (anchor & 511) in every lane.
__attribute__((target("avx2"), always_inline)) inline __m256i SamplesFromWindowAvx2(
    __m256i window, __m256i fraction, __m256i offsets) {
  // rel >> 1: the byte index i in the high byte, the fraction f in the low byte.
  const __m256i indexAndFraction = _mm256_srli_epi16(_mm256_add_epi16(fraction, offsets), 1);
  // Bytes (i, i + 1) of the window, and the weights (255 - f, f).
  const __m256i highByteTwice =
      _mm256_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15, 1, 1, 3, 3, 5, 5, 7, 7,
                       9, 9, 11, 11, 13, 13, 15, 15);
  const __m256i lowByteTwice =
      _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 0, 0, 2, 2, 4, 4, 6, 6,
                       8, 8, 10, 10, 12, 12, 14, 14);
  const __m256i pick = _mm256_add_epi16(_mm256_shuffle_epi8(indexAndFraction, highByteTwice),
                                        _mm256_set1_epi16(0x0100));
  const __m256i pairs = _mm256_shuffle_epi8(window, pick);
  const __m256i weights = _mm256_xor_si256(_mm256_shuffle_epi8(indexAndFraction, lowByteTwice),
                                           _mm256_set1_epi16(0x00FF));
  // s0 x (255 - f) + s1 x f + s0 = s0 x 256 + (s1 - s0) x f.
  return _mm256_add_epi16(_mm256_maddubs_epi16(weights, pairs),
                          _mm256_srai_epi16(_mm256_slli_epi16(pairs, 8), 8));
}

__attribute__((target("avx2"), always_inline)) inline __m256i WindowSamplesAvx2(
    const std::int8_t* memory, std::uint32_t anchor, __m256i offsets) {
  return SamplesFromWindowAvx2(WindowAvx2(memory, anchor),
                               _mm256_set1_epi16(static_cast<short>(anchor & 511)), offsets);
}

// The largest step for which the bytes of 32 frames lie in one window of 16, as above.
constexpr std::uint32_t kWideWindowStepLimit = 231;
static_assert(511 + 31 * kWideWindowStepLimit < 15 * 512 &&
              511 + 31 * (kWideWindowStepLimit + 1) >= 15 * 512);

// Longer steps: the samples fetched by two gathers of one 32-bit word at each frame's byte
// address (its low two bytes are s0 and s1). Gather A fetches frames 0 2 8 10 4 6 12 14, gather
// B the frame after each, and lane 2k holds A's k-th frame, lane 2k + 1 B's.
__attribute__((target("avx2"))) std::uint32_t MixGatheredSpanAvx2(
    const std::int8_t* memory, std::int32_t* left, std::int32_t* right, std::size_t n,
    std::uint32_t position, std::uint32_t delta, const SidesAvx2& g) {
  const auto* words = reinterpret_cast<const int*>(memory);
  const __m256i vDelta = _mm256_set1_epi32(static_cast<int>(delta));
  const __m256i vStep = _mm256_set1_epi32(static_cast<int>(16 * delta));
  const __m256i orderA = _mm256_setr_epi32(0, 2, 8, 10, 4, 6, 12, 14);
  __m256i a = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(position)),
                               _mm256_mullo_epi32(orderA, vDelta));
  // Each lane's position << 7 (mod 2^16): its high byte is the 8-bit fraction f.
  __m256i fraction = _mm256_blend_epi16(_mm256_slli_epi32(a, 7),
                                        _mm256_slli_epi32(_mm256_add_epi32(a, vDelta), 23), 0xAA);
  const __m256i fractionStep = _mm256_set1_epi16(static_cast<short>((16 * delta) << 7));
  const __m256i all = _mm256_set1_epi32(-1);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    AddSamplesAvx2<false>(g, SamplesAvx2(words, a, vDelta, fraction, all, all), left + i, right + i,
                          16);
    a = _mm256_add_epi32(a, vStep);
    fraction = _mm256_add_epi16(fraction, fractionStep);
  }
  if (i < n) {
    // The last 1 to 15 frames: the words of the frames from `rest` on are not fetched.
    const __m256i rest = _mm256_set1_epi32(static_cast<int>(n - i));
    const __m256i maskA = _mm256_cmpgt_epi32(rest, orderA);
    const __m256i maskB = _mm256_cmpgt_epi32(rest, _mm256_add_epi32(orderA, _mm256_set1_epi32(1)));
    AddSamplesAvx2<true>(g, SamplesAvx2(words, a, vDelta, fraction, maskA, maskB), left + i,
                         right + i, n - i);
  }
  return position + static_cast<std::uint32_t>(n) * delta;
}

__attribute__((target("avx2"))) void ClipAvx2(const std::int32_t* left, const std::int32_t* right,
                                              std::size_t n, std::int16_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + i));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + i));
    // The unpacks and the pack all work inside 128-bit halves, which keeps frames in order.
    const __m256i packed =
        _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
  }
  ClipSse2(left + i, right + i, n - i, out + 2 * i);
}

// The fused AVX2 span: the 16 frames' sums of both sides, as four vectors of eight, go where the
// mode says; with `partial` only the first `count` frames are touched.
struct TargetAvx2 {
  std::int32_t* left;
  std::int32_t* right;
  std::int16_t* out;
  __m256i leftLevel, rightLevel;
};

// Left and right of 16 frames clipped and interleaved into out[0..32) (the unpacks and the pack
// work inside 128-bit halves, which keeps the frames in order).
__attribute__((target("avx2"), always_inline)) inline __m256i PackAvx2(__m256i l, __m256i r) {
  return _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
}

__attribute__((target("avx2"), always_inline)) inline __m256i LoadAvx2(const void* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"), always_inline)) inline void StoreAvx2(void* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <SumsMode mode, bool partial>
__attribute__((target("avx2"), always_inline)) inline void PutAvx2(const TargetAvx2& t,
                                                                   std::size_t i, __m256i l0,
                                                                   __m256i l1, __m256i r0,
                                                                   __m256i r1, std::size_t count) {
  if constexpr (!partial) {
    if constexpr (mode == SumsMode::kAdd) {
      StoreAvx2(t.left + i, _mm256_add_epi32(LoadAvx2(t.left + i), l0));
      StoreAvx2(t.left + i + 8, _mm256_add_epi32(LoadAvx2(t.left + i + 8), l1));
      StoreAvx2(t.right + i, _mm256_add_epi32(LoadAvx2(t.right + i), r0));
      StoreAvx2(t.right + i + 8, _mm256_add_epi32(LoadAvx2(t.right + i + 8), r1));
    } else if constexpr (mode == SumsMode::kStart) {
      StoreAvx2(t.left + i, _mm256_add_epi32(t.leftLevel, l0));
      StoreAvx2(t.left + i + 8, _mm256_add_epi32(t.leftLevel, l1));
      StoreAvx2(t.right + i, _mm256_add_epi32(t.rightLevel, r0));
      StoreAvx2(t.right + i + 8, _mm256_add_epi32(t.rightLevel, r1));
    } else {
      const __m256i baseL0 = mode == SumsMode::kFinish ? LoadAvx2(t.left + i) : t.leftLevel;
      const __m256i baseL1 = mode == SumsMode::kFinish ? LoadAvx2(t.left + i + 8) : t.leftLevel;
      const __m256i baseR0 = mode == SumsMode::kFinish ? LoadAvx2(t.right + i) : t.rightLevel;
      const __m256i baseR1 = mode == SumsMode::kFinish ? LoadAvx2(t.right + i + 8) : t.rightLevel;
      StoreAvx2(t.out + 2 * i,
                PackAvx2(_mm256_add_epi32(baseL0, l0), _mm256_add_epi32(baseR0, r0)));
      StoreAvx2(t.out + 2 * i + 16,
                PackAvx2(_mm256_add_epi32(baseL1, l1), _mm256_add_epi32(baseR1, r1)));
    }
  } else {
    const __m256i rest = _mm256_set1_epi32(static_cast<int>(count));
    const __m256i first8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i masks[2] = {
        _mm256_cmpgt_epi32(rest, first8),
        _mm256_cmpgt_epi32(rest, _mm256_add_epi32(first8, _mm256_set1_epi32(8)))};
    const __m256i ls[2] = {l0, l1}, rs[2] = {r0, r1};
    for (std::size_t h = 0; h < 2 && 8 * h < count; ++h) {
      int* left = reinterpret_cast<int*>(t.left + i + 8 * h);
      int* right = reinterpret_cast<int*>(t.right + i + 8 * h);
      const __m256i m = masks[h];
      if constexpr (mode == SumsMode::kAdd) {
        _mm256_maskstore_epi32(left, m, _mm256_add_epi32(_mm256_maskload_epi32(left, m), ls[h]));
        _mm256_maskstore_epi32(right, m, _mm256_add_epi32(_mm256_maskload_epi32(right, m), rs[h]));
      } else if constexpr (mode == SumsMode::kStart) {
        _mm256_maskstore_epi32(left, m, _mm256_add_epi32(t.leftLevel, ls[h]));
        _mm256_maskstore_epi32(right, m, _mm256_add_epi32(t.rightLevel, rs[h]));
      } else {
        const __m256i baseL =
            mode == SumsMode::kFinish ? _mm256_maskload_epi32(left, m) : t.leftLevel;
        const __m256i baseR =
            mode == SumsMode::kFinish ? _mm256_maskload_epi32(right, m) : t.rightLevel;
        // One 32-bit lane of the packed vector is one frame's left and right.
        _mm256_maskstore_epi32(
            reinterpret_cast<int*>(t.out + 2 * (i + 8 * h)), m,
            PackAvx2(_mm256_add_epi32(baseL, ls[h]), _mm256_add_epi32(baseR, rs[h])));
      }
    }
  }
}

// A gain in the form the fused path applies it. With `exact16` (a gain that is a multiple of 512
// below 2^24: every gain of a volume of 0x900 and up, and silence) the 16-bit multiply with
// rounding is the whole of it: (s x gain + 2^23) >> 24 = (s x (gain / 512) + 2^14) >> 15.
// Otherwise the 32-bit pair form of VectorGain.
struct FusedGainsAvx2 {
  __m256i left, right;
  __m128i leftShift, rightShift;
};

// The sound of 16 frames whose samples are in `s`, as the left and right sums of frames 0-7 and
// 8-15. With exact16 the 16-bit lanes hold frames 0 8 1 9 2 10 ... 7 15 (lane 2j frame j, lane
// 2j + 1 frame j + 8); otherwise frames 0-3 8-11 | 4-7 12-15, as AddSamplesAvx2 takes them.
template <bool exact16>
__attribute__((target("avx2"), always_inline)) inline void SoundAvx2(const FusedGainsAvx2& g,
                                                                     __m256i s, __m256i& l0,
                                                                     __m256i& l1, __m256i& r0,
                                                                     __m256i& r1) {
  if constexpr (exact16) {
    const __m256i l = _mm256_mulhrs_epi16(s, g.left);
    const __m256i r = _mm256_mulhrs_epi16(s, g.right);
    // The even lanes sign-extended by a multiply-add with (1, 0), the odd ones by a shift.
    const __m256i low = _mm256_set1_epi32(1);
    l0 = _mm256_madd_epi16(l, low);
    l1 = _mm256_srai_epi32(l, 16);
    r0 = _mm256_madd_epi16(r, low);
    r1 = _mm256_srai_epi32(r, 16);
  } else {
    const __m256i mate = _mm256_set1_epi16(kSampleMate);
    const __m256i lo = _mm256_unpacklo_epi16(s, mate);  // frames 0-7
    const __m256i hi = _mm256_unpackhi_epi16(s, mate);  // frames 8-15
    l0 = _mm256_sra_epi32(_mm256_madd_epi16(lo, g.left), g.leftShift);
    r0 = _mm256_sra_epi32(_mm256_madd_epi16(lo, g.right), g.rightShift);
    l1 = _mm256_sra_epi32(_mm256_madd_epi16(hi, g.left), g.leftShift);
    r1 = _mm256_sra_epi32(_mm256_madd_epi16(hi, g.right), g.rightShift);
  }
}

// Steps up to kWindowStepLimit either way: 16 frames from one window (32 for steps up to
// kWideWindowStepLimit), their sound put where the mode says.
template <SumsMode mode, bool exact16>
__attribute__((target("avx2"), always_inline)) inline std::uint32_t MixFusedSpanAvx2(
    const std::int8_t* memory, const SpanSums& sums, std::size_t n, std::uint32_t position,
    std::uint32_t delta, const FusedGainsAvx2 g) {
  const TargetAvx2 t{sums.left, sums.right, sums.out, _mm256_set1_epi32(sums.leftLevel),
                     _mm256_set1_epi32(sums.rightLevel)};
  const bool forwards = delta <= kWindowStepLimit;
  // The frame (of 16) with the lowest address, and each lane's frame.
  const int anchorFrame = forwards ? 0 : 15;
  const __m256i laneFrames =
      exact16 ? _mm256_setr_epi16(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15)
              : _mm256_setr_epi16(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  const __m256i vDelta = _mm256_set1_epi16(static_cast<short>(delta));
  const std::uint32_t end = position + static_cast<std::uint32_t>(n) * delta;
  std::size_t i = 0;
  __m256i l0, l1, r0, r1;
  const bool wide = delta <= kWideWindowStepLimit || 0u - delta <= kWideWindowStepLimit;
  if (forwards && sums.padded) {
    // Padded sums going forwards (the blocks' whole spans): whole vectors to the end, past n
    // into the padding. The fraction of the window's first frame is kept in the low 9 bits of
    // a vector that moves as the position does.
    const __m256i nine = _mm256_set1_epi16(511);
    __m256i low16 = _mm256_set1_epi16(static_cast<short>(position));
    const __m256i first = _mm256_mullo_epi16(laneFrames, vDelta);
    if (wide) {
      const __m256i second =
          _mm256_add_epi16(first, _mm256_set1_epi16(static_cast<short>(16 * delta)));
      const __m256i advance16 = _mm256_set1_epi16(static_cast<short>(32 * delta));
      for (std::uint32_t anchor = position; i < n; i += 32, anchor += 32 * delta) {
        const __m256i window = WindowAvx2(memory, anchor);
        const __m256i fraction = _mm256_and_si256(low16, nine);
        low16 = _mm256_add_epi16(low16, advance16);
        SoundAvx2<exact16>(g, SamplesFromWindowAvx2(window, fraction, first), l0, l1, r0, r1);
        PutAvx2<mode, false>(t, i, l0, l1, r0, r1, 16);
        SoundAvx2<exact16>(g, SamplesFromWindowAvx2(window, fraction, second), l0, l1, r0, r1);
        PutAvx2<mode, false>(t, i + 16, l0, l1, r0, r1, 16);
      }
    } else {
      const __m256i advance16 = _mm256_set1_epi16(static_cast<short>(16 * delta));
      for (std::uint32_t anchor = position; i < n; i += 16, anchor += 16 * delta) {
        const __m256i window = WindowAvx2(memory, anchor);
        const __m256i fraction = _mm256_and_si256(low16, nine);
        low16 = _mm256_add_epi16(low16, advance16);
        SoundAvx2<exact16>(g, SamplesFromWindowAvx2(window, fraction, first), l0, l1, r0, r1);
        PutAvx2<mode, false>(t, i, l0, l1, r0, r1, 16);
      }
    }
    return end;
  }
  if (wide) {
    // Slower still (most notes of the lower octaves): 32 frames from one window.
    const int wideAnchorFrame = forwards ? 0 : 31;
    const __m256i first = _mm256_mullo_epi16(
        _mm256_sub_epi16(laneFrames, _mm256_set1_epi16(static_cast<short>(wideAnchorFrame))),
        vDelta);
    const __m256i second =
        _mm256_add_epi16(first, _mm256_set1_epi16(static_cast<short>(16 * delta)));
    std::uint32_t anchor = position + static_cast<std::uint32_t>(wideAnchorFrame) * delta;
    const std::uint32_t advance = 32 * delta;
    for (; i + 32 <= n; i += 32, anchor += advance) {
      const __m256i window = WindowAvx2(memory, anchor);
      const __m256i fraction = _mm256_set1_epi16(static_cast<short>(anchor & 511));
      SoundAvx2<exact16>(g, SamplesFromWindowAvx2(window, fraction, first), l0, l1, r0, r1);
      PutAvx2<mode, false>(t, i, l0, l1, r0, r1, 16);
      SoundAvx2<exact16>(g, SamplesFromWindowAvx2(window, fraction, second), l0, l1, r0, r1);
      PutAvx2<mode, false>(t, i + 16, l0, l1, r0, r1, 16);
    }
  }
  const __m256i offsets = _mm256_mullo_epi16(
      _mm256_sub_epi16(laneFrames, _mm256_set1_epi16(static_cast<short>(anchorFrame))), vDelta);
  std::uint32_t anchor = position + static_cast<std::uint32_t>(i) * delta +
                         static_cast<std::uint32_t>(anchorFrame) * delta;
  const std::uint32_t advance = 16 * delta;
  for (; i + 16 <= n; i += 16, anchor += advance) {
    SoundAvx2<exact16>(g, WindowSamplesAvx2(memory, anchor, offsets), l0, l1, r0, r1);
    PutAvx2<mode, false>(t, i, l0, l1, r0, r1, 16);
  }
  if (i < n) {
    const std::size_t rest = n - i;
    // The last 1 to 15 frames: going backwards the anchor is the last of them, so the window
    // holds no byte before the span's; the lanes past them hold anything and go nowhere.
    const std::uint32_t last = forwards ? 0 : static_cast<std::uint32_t>(rest - 1);
    const std::uint32_t moved = (static_cast<std::uint32_t>(anchorFrame) - last) * delta;
    const __m256i s =
        WindowSamplesAvx2(memory, anchor - moved,
                          _mm256_add_epi16(offsets, _mm256_set1_epi16(static_cast<short>(moved))));
    SoundAvx2<exact16>(g, s, l0, l1, r0, r1);
    PutAvx2<mode, true>(t, i, l0, l1, r0, r1, rest);
  }
  return end;
}

constexpr bool Exact16(Gain gain) {
  return (gain & 511) == 0 && gain >= 0 && gain < (1 << 24);
}

template <SumsMode mode>
__attribute__((target("avx2"), always_inline)) inline std::uint32_t MixSpanToAvx2Mode(
    const std::int8_t* memory, const SpanSums& sums, std::size_t n, std::uint32_t position,
    std::uint32_t delta, Gain leftGain, Gain rightGain) {
  FusedGainsAvx2 g;
  if (Exact16(leftGain) && Exact16(rightGain)) {
    g.left = _mm256_set1_epi16(static_cast<short>(leftGain >> 9));
    g.right = _mm256_set1_epi16(static_cast<short>(rightGain >> 9));
    return MixFusedSpanAvx2<mode, true>(memory, sums, n, position, delta, g);
  }
  VectorGain l{}, r{};
  if (!ToVectorGain(leftGain, &l) || !ToVectorGain(rightGain, &r))
    return MixSpanToInSteps<MixSpanPortable, FillAvx2, ClipAvx2>(memory, sums, n, position, delta,
                                                                 leftGain, rightGain);
  g.left = _mm256_set1_epi32(l.pair);
  g.right = _mm256_set1_epi32(r.pair);
  g.leftShift = _mm_cvtsi32_si128(l.shift);
  g.rightShift = _mm_cvtsi32_si128(r.shift);
  return MixFusedSpanAvx2<mode, false>(memory, sums, n, position, delta, g);
}

// AVX2: sixteen frames at a time. The last frames of a span that fill no whole sixteen take the
// same path with the lanes past the span masked off: their sums are not touched.
__attribute__((target("avx2,lzcnt"))) std::uint32_t MixSpanAvx2(
    const std::int8_t* memory, std::int32_t* left, std::int32_t* right, std::size_t n,
    std::uint32_t position, std::uint32_t delta, Gain leftGain, Gain rightGain) {
  VectorGain l{}, r{};
  if (n == 0) return position;
  if (delta <= kWindowStepLimit || 0u - delta <= kWindowStepLimit)
    return MixSpanToAvx2Mode<SumsMode::kAdd>(memory, SpanSums{SumsMode::kAdd, left, right}, n,
                                             position, delta, leftGain, rightGain);
  if (!ToVectorGain(leftGain, &l) || !ToVectorGain(rightGain, &r))
    return MixSpanPortable(memory, left, right, n, position, delta, leftGain, rightGain);
  const SidesAvx2 g{_mm256_set1_epi32(l.pair), _mm256_set1_epi32(r.pair),
                    _mm_cvtsi32_si128(l.shift), _mm_cvtsi32_si128(r.shift)};
  return MixGatheredSpanAvx2(memory, left, right, n, position, delta, g);
}

// One side of eight frames of a ramp: the samples s at the levels (volume less attenuation) of
// each lane. With the gain (256 + m) << e of a level (0 below 0), the exact
// (s x gain + 2^23) >> 24 is (s x (256 + m) + 2^(23 - e)) >> (24 - e), all inside 32 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i RampSideAvx2(__m256i s,
                                                                           __m256i level) {
  const __m256i silent = _mm256_cmpgt_epi32(_mm256_setzero_si256(), level);
  const __m256i e = _mm256_srli_epi32(_mm256_max_epi32(level, _mm256_setzero_si256()), 8);
  const __m256i mult = _mm256_andnot_si256(
      silent,
      _mm256_add_epi32(_mm256_and_si256(level, _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(256)));
  const __m256i rounding = _mm256_srlv_epi32(_mm256_set1_epi32(1 << 23), e);
  return _mm256_srav_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, mult), rounding),
                           _mm256_sub_epi32(_mm256_set1_epi32(24), e));
}

// Eight frames at a time: each lane's two bytes from one gathered word, its gains from its own
// volume; the last frames that fill no eight go the portable way.
__attribute__((target("avx2"))) std::uint32_t MixRampAvx2(
    const std::int8_t* memory, std::int32_t* left, std::int32_t* right, std::size_t n,
    std::uint32_t position, std::uint32_t delta, std::int32_t volume, std::int32_t volumeStep,
    std::int32_t leftAttenuation, std::int32_t rightAttenuation) {
  const auto* words = reinterpret_cast<const int*>(memory);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i positions =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(position)),
                       _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(delta))));
  __m256i volumes = _mm256_add_epi32(_mm256_set1_epi32(volume),
                                     _mm256_mullo_epi32(lanes, _mm256_set1_epi32(volumeStep)));
  const __m256i positionStep = _mm256_set1_epi32(static_cast<int>(8 * delta));
  const __m256i volumeStep8 = _mm256_set1_epi32(8 * volumeStep);
  const __m256i leftOff = _mm256_set1_epi32(leftAttenuation);
  const __m256i rightOff = _mm256_set1_epi32(rightAttenuation);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i w = _mm256_i32gather_epi32(words, _mm256_srli_epi32(positions, kFractionBits), 1);
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24);
    const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 24);
    const __m256i f = _mm256_and_si256(_mm256_srli_epi32(positions, 1), _mm256_set1_epi32(0xFF));
    const __m256i s =
        _mm256_add_epi32(_mm256_slli_epi32(s0, 8), _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), f));
    auto* l = reinterpret_cast<__m256i*>(left + i);
    auto* r = reinterpret_cast<__m256i*>(right + i);
    _mm256_storeu_si256(l, _mm256_add_epi32(_mm256_loadu_si256(l),
                                            RampSideAvx2(s, _mm256_sub_epi32(volumes, leftOff))));
    _mm256_storeu_si256(r, _mm256_add_epi32(_mm256_loadu_si256(r),
                                            RampSideAvx2(s, _mm256_sub_epi32(volumes, rightOff))));
    positions = _mm256_add_epi32(positions, positionStep);
    volumes = _mm256_add_epi32(volumes, volumeStep8);
  }
  const auto done = static_cast<std::uint32_t>(i);
  return MixRampPortable(memory, left + i, right + i, n - i, position + done * delta, delta,
                         volume + static_cast<std::int32_t>(done) * volumeStep, volumeStep,
                         leftAttenuation, rightAttenuation);
}

__attribute__((target("avx2,lzcnt"), always_inline)) inline std::uint32_t MixSpanToAvx2Inline(
    const std::int8_t* memory, const SpanSums& sums, std::size_t n, std::uint32_t position,
    std::uint32_t delta, Gain leftGain, Gain rightGain) {
  if (n == 0) return position;
  if (delta > kWindowStepLimit && 0u - delta > kWindowStepLimit)
    return MixSpanToInSteps<MixSpanAvx2, FillAvx2, ClipAvx2>(memory, sums, n, position, delta,
                                                             leftGain, rightGain);
  switch (sums.mode) {
    case SumsMode::kAdd:
      return MixSpanToAvx2Mode<SumsMode::kAdd>(memory, sums, n, position, delta, leftGain,
                                               rightGain);
    case SumsMode::kStart:
      return MixSpanToAvx2Mode<SumsMode::kStart>(memory, sums, n, position, delta, leftGain,
                                                 rightGain);
    case SumsMode::kFinish:
      return MixSpanToAvx2Mode<SumsMode::kFinish>(memory, sums, n, position, delta, leftGain,
                                                  rightGain);
    case SumsMode::kAlone:
      return MixSpanToAvx2Mode<SumsMode::kAlone>(memory, sums, n, position, delta, leftGain,
                                                 rightGain);
  }
  return position;
}

__attribute__((target("avx2,lzcnt"))) std::uint32_t MixSpanToAvx2(
    const std::int8_t* memory, const SpanSums& sums, std::size_t n, std::uint32_t position,
    std::uint32_t delta, Gain leftGain, Gain rightGain) {
  return MixSpanToAvx2Inline(memory, sums, n, position, delta, leftGain, rightGain);
}

// The spans in one call: each goes to its mode's fused loop with no call between.
__attribute__((target("avx2,lzcnt"))) void MixSteadyAvx2(const std::int8_t* memory,
                                                         SteadySpan* spans, int count,
                                                         std::size_t n, const SpanSums& sums,
                                                         bool onSums, bool toOutput) {
  SpanSums each = sums;
  for (int k = 0; k < count; ++k) {
    SteadySpan& s = spans[k];
    each.mode = SteadyMode(k, count, onSums, toOutput);
    s.position = MixSpanToAvx2Inline(memory, each, n, s.position, s.delta, s.left, s.right);
  }
}

#endif  // QEX_GF1_MIX_X86

constexpr Kernels kPortable{
    MixPath::kPortable,
    MixSpanPortable,
    ClipPortable,
    FillPortable,
    MixSpanToInSteps<MixSpanPortable, FillPortable, ClipPortable>,
    MixRampPortable,
    MixSteadyInSteps<MixSpanToInSteps<MixSpanPortable, FillPortable, ClipPortable>>};
#ifdef QEX_GF1_MIX_X86
constexpr Kernels kSse2{MixPath::kSse2,
                        MixSpanSse2,
                        ClipSse2,
                        FillSse2,
                        MixSpanToInSteps<MixSpanSse2, FillSse2, ClipSse2>,
                        MixRampPortable,
                        MixSteadyInSteps<MixSpanToInSteps<MixSpanSse2, FillSse2, ClipSse2>>};
constexpr Kernels kAvx2{MixPath::kAvx2, MixSpanAvx2, ClipAvx2,     FillAvx2,
                        MixSpanToAvx2,  MixRampAvx2, MixSteadyAvx2};
#endif

const Kernels* KernelsOf(MixPath path) {
  switch (path) {
    case MixPath::kPortable:
      return &kPortable;
#ifdef QEX_GF1_MIX_X86
    case MixPath::kSse2:
      return &kSse2;
    case MixPath::kAvx2:
      return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
#else
    default:
      return nullptr;
#endif
  }
  return nullptr;
}

// The path named by QEX_MIX_PATH where this CPU runs it, else the fastest.
const Kernels* Default() {
  if (const char* wanted = std::getenv("QEX_MIX_PATH")) {
    for (MixPath path : kMixPaths)
      if (std::strcmp(wanted, MixPathName(path)) == 0)
        if (const Kernels* k = KernelsOf(path)) return k;
  }
  for (MixPath path : {MixPath::kAvx2, MixPath::kSse2})
    if (const Kernels* k = KernelsOf(path)) return k;
  return &kPortable;
}

std::atomic<const Kernels*> current{nullptr};

const Kernels& Current() {
  const Kernels* k = current.load(std::memory_order_relaxed);
  if (k == nullptr) {
    k = Default();
    current.store(k, std::memory_order_relaxed);
  }
  return *k;
}

}  // namespace

std::uint32_t MixSpan(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                      std::size_t n, std::uint32_t position, std::uint32_t delta, Gain leftGain,
                      Gain rightGain) {
  return Current().mixSpan(memory, left, right, n, position, delta, leftGain, rightGain);
}

std::uint32_t MixSpanTo(const std::int8_t* memory, const SpanSums& sums, std::size_t n,
                        std::uint32_t position, std::uint32_t delta, Gain leftGain,
                        Gain rightGain) {
  return Current().mixSpanTo(memory, sums, n, position, delta, leftGain, rightGain);
}

std::uint32_t MixRampSpan(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                          std::size_t n, std::uint32_t position, std::uint32_t delta,
                          std::int32_t volume, std::int32_t volumeStep,
                          std::int32_t leftAttenuation, std::int32_t rightAttenuation) {
  return Current().mixRamp(memory, left, right, n, position, delta, volume, volumeStep,
                           leftAttenuation, rightAttenuation);
}

void MixSteadySpans(const std::int8_t* memory, SteadySpan* spans, int count, std::size_t n,
                    const SpanSums& sums, bool onSums, bool toOutput) {
  Current().mixSteady(memory, spans, count, n, sums, onSums, toOutput);
}

void ClipToInterleaved(const std::int32_t* left, const std::int32_t* right, std::size_t n,
                       std::int16_t* out) {
  Current().clip(left, right, n, out);
}

void FillSums(std::int32_t* left, std::int32_t* right, std::size_t n, std::int32_t leftLevel,
              std::int32_t rightLevel) {
  Current().fill(left, right, n, leftLevel, rightLevel);
}

const char* MixPathName(MixPath path) {
  switch (path) {
    case MixPath::kPortable:
      return "portable";
    case MixPath::kSse2:
      return "sse2";
    case MixPath::kAvx2:
      return "avx2";
  }
  return "?";
}

bool MixPathAvailable(MixPath path) {
  return KernelsOf(path) != nullptr;
}

MixPath CurrentMixPath() {
  return Current().path;
}

bool UseMixPath(MixPath path) {
  const Kernels* k = KernelsOf(path);
  if (k == nullptr) return false;
  current.store(k, std::memory_order_relaxed);
  return true;
}

}  // namespace qex::machine::gf1
