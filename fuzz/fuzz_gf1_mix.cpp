// The GF1 mixer's paths on any span: every path this CPU runs adds the same sums and ends at the
// same position as the portable one, for any memory bytes, position, step, length and gains; and
// the same in every mode of MixSpanTo (padded or not), and for a ramp (MixRampSpan) from any
// volume at any step that stays inside 0..0xFFF.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/gf1_mix.h"
#include "machine/gf1_voice.h"

namespace {

using qex::machine::gf1::MixPath;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t Take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = v << 8 | (size > 0 ? *data : 0);
      if (size > 0) ++data, --size;
    }
    return v;
  }
};

// A gain as the chip makes it (a 12-bit volume and a pan), or now and then any value.
qex::machine::gf1::Gain TakeGain(Reader& r, bool left) {
  const std::uint32_t v = r.Take(2);
  if ((v & 0x8000) != 0) return static_cast<qex::machine::gf1::Gain>(r.Take(3) & 0xFFFFFF);
  qex::machine::gf1::Voice voice;
  voice.volume = static_cast<std::uint16_t>(v & 0xFFF);
  voice.pan = static_cast<std::uint8_t>((v >> 12) & 7) * 2;
  voice.UpdateGains();
  return left ? voice.left : voice.right;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kTop = qex::machine::gf1::kMaxMemoryBytes;
  static std::vector<std::int8_t> memory(kTop + qex::machine::gf1::kMixMemoryPadding);
  Reader r{data, size};
  const std::uint32_t address = r.Take(3) & (kTop - 1);
  const std::uint32_t position = address << 9 | (r.Take(2) & 511);
  const std::uint32_t step = r.Take(2) & 0x7FFF;
  const bool backwards = (r.Take(1) & 1) != 0;
  std::size_t n = r.Take(1);
  const qex::machine::gf1::Gain left = TakeGain(r, true), right = TakeGain(r, false);
  const auto mode = static_cast<qex::machine::gf1::SumsMode>(r.Take(1) & 3);
  const bool padded = (r.Take(1) & 1) != 0;
  const auto volume = static_cast<std::int32_t>(r.Take(2) & 0xFFF);
  const std::int32_t rampStep = static_cast<std::int32_t>(r.Take(1) & 0x3F) * (backwards ? -1 : 1);
  const auto leftOff = static_cast<std::int32_t>(r.Take(2) & 0x1FFF);
  const auto rightOff = static_cast<std::int32_t>(r.Take(2) & 0x1FFF);
  // The rest is the memory from a little before the address on.
  std::memset(memory.data(), 0, memory.size());
  const std::uint32_t from = address > 64 ? address - 64 : 0;
  std::memcpy(memory.data() + from, r.data, std::min<std::size_t>(r.size, kTop - from));
  memory[kTop] = memory[0];
  // The span stays inside memory, as a span inside a voice's bounds does.
  const std::uint64_t room = backwards ? position : ((std::uint64_t{kTop} << 9) - 1 - position);
  if (step != 0) n = std::min<std::uint64_t>(n, room / step + 1);
  const std::uint32_t delta = backwards ? 0u - step : step;

  // What each path makes: the plain span's sums, the mode's sums and output, the ramp's sums.
  struct Made {
    std::vector<std::int32_t> sums, modeSums, rampSums;
    std::vector<std::int16_t> out;
    std::uint32_t end, modeEnd, rampEnd;
    bool operator==(const Made&) const = default;
  };
  const std::size_t width = n + (padded ? qex::machine::gf1::kSpanPadding : 0);
  // The ramp's frames stay inside 0..0xFFF.
  std::size_t rampFrames = n;
  if (rampStep > 0) rampFrames = std::min<std::size_t>(n, (0xFFF - volume) / rampStep + 1);
  if (rampStep < 0) rampFrames = std::min<std::size_t>(n, volume / -rampStep + 1);
  auto make = [&](MixPath path) {
    Made m{std::vector<std::int32_t>(2 * n),
           std::vector<std::int32_t>(2 * width),
           std::vector<std::int32_t>(2 * n),
           std::vector<std::int16_t>(2 * width),
           0,
           0,
           0};
    for (std::size_t i = 0; i < 2 * n; ++i) {
      m.sums[i] = m.rampSums[i] = static_cast<std::int32_t>(i * 7919) - 99'991;
      m.modeSums[i % n + (i < n ? 0 : width)] = static_cast<std::int32_t>(i * 613) - 40'000;
    }
    qex::machine::gf1::UseMixPath(path);
    m.end = qex::machine::gf1::MixSpan(memory.data(), m.sums.data(), m.sums.data() + n, n, position,
                                       delta, left, right);
    const qex::machine::gf1::SpanSums sums{
        mode, m.modeSums.data(), m.modeSums.data() + width, m.out.data(), -12'345, 23'456, padded};
    m.modeEnd = qex::machine::gf1::MixSpanTo(memory.data(), sums, n, position, delta, left, right);
    m.rampEnd = qex::machine::gf1::MixRampSpan(memory.data(), m.rampSums.data(),
                                               m.rampSums.data() + n, rampFrames, position, delta,
                                               volume, rampStep, leftOff, rightOff);
    // What the modes may leave anything in: the padding, and the sums once the output is made.
    const bool toOutput =
        mode == qex::machine::gf1::SumsMode::kFinish || mode == qex::machine::gf1::SumsMode::kAlone;
    for (std::size_t i = 0; i < 2 * width; ++i) {
      if (toOutput || i % width >= n) m.modeSums[i] = 0;
      if (!toOutput || i >= 2 * n) m.out[i] = 0;
    }
    return m;
  };
  const Made expected = make(MixPath::kPortable);
  for (MixPath path : qex::machine::gf1::kMixPaths) {
    if (path == MixPath::kPortable || !qex::machine::gf1::MixPathAvailable(path)) continue;
    if (!(make(path) == expected)) __builtin_trap();
  }
  return 0;
}
