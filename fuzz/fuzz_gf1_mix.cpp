// The GF1 mixer's paths on any span: every path this CPU runs adds the same sums and ends at the
// same position as the portable one, for any memory bytes, position, step, length and gains.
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
  // The rest is the memory from a little before the address on.
  std::memset(memory.data(), 0, memory.size());
  const std::uint32_t from = address > 64 ? address - 64 : 0;
  std::memcpy(memory.data() + from, r.data, std::min<std::size_t>(r.size, kTop - from));
  memory[kTop] = memory[0];
  // The span stays inside memory, as a span inside a voice's bounds does.
  const std::uint64_t room = backwards ? position : ((std::uint64_t{kTop} << 9) - 1 - position);
  if (step != 0) n = std::min<std::uint64_t>(n, room / step + 1);
  const std::uint32_t delta = backwards ? 0u - step : step;

  std::vector<std::int32_t> sums(2 * n);
  for (std::size_t i = 0; i < sums.size(); ++i)
    sums[i] = static_cast<std::int32_t>(i * 7919) - 99'991;
  std::vector<std::int32_t> expected = sums;
  qex::machine::gf1::UseMixPath(MixPath::kPortable);
  const std::uint32_t end = qex::machine::gf1::MixSpan(
      memory.data(), expected.data(), expected.data() + n, n, position, delta, left, right);
  for (MixPath path : qex::machine::gf1::kMixPaths) {
    if (path == MixPath::kPortable || !qex::machine::gf1::UseMixPath(path)) continue;
    std::vector<std::int32_t> got = sums;
    const std::uint32_t gotEnd = qex::machine::gf1::MixSpan(
        memory.data(), got.data(), got.data() + n, n, position, delta, left, right);
    if (gotEnd != end || got != expected) __builtin_trap();
  }
  return 0;
}
