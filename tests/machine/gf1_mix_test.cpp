// The GF1 mixer's paths (portable, SSE2, AVX2 where the CPU has them) against each other: the
// inner loops on spans of every gain the chip makes, and the whole output of every test module
// and of the whole intro, which must be the same to the bit on every path.
#include "machine/gf1_mix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/headless/headless_run.h"
#include "host/music/module_render.h"
#include "host/options/options.h"
#include "machine/gf1_voice.h"
#include "support/test_machine.h"
#include "tools/introtool/assets.h"

namespace qex {
namespace {

using machine::gf1::MixPath;

// Runs each test on every path there is, and leaves the path as it found it.
class Gf1MixPathTest : public ::testing::Test {
 protected:
  void TearDown() override { machine::gf1::UseMixPath(saved_); }
  // The paths other than the portable one that this CPU runs.
  static std::vector<MixPath> VectorPaths() {
    std::vector<MixPath> paths;
    for (MixPath p : machine::gf1::kMixPaths)
      if (p != MixPath::kPortable && machine::gf1::MixPathAvailable(p)) paths.push_back(p);
    return paths;
  }

 private:
  MixPath saved_ = machine::gf1::CurrentMixPath();
};

TEST_F(Gf1MixPathTest, ThePortablePathIsAlwaysThereAndTheFastestIsTakenByDefault) {
  EXPECT_TRUE(machine::gf1::MixPathAvailable(MixPath::kPortable));
#if defined(__x86_64__)
  EXPECT_TRUE(machine::gf1::MixPathAvailable(MixPath::kSse2));
  EXPECT_NE(machine::gf1::CurrentMixPath(), MixPath::kPortable);
#endif
  for (MixPath p : machine::gf1::kMixPaths) {
    if (!machine::gf1::MixPathAvailable(p)) {
      EXPECT_FALSE(machine::gf1::UseMixPath(p));
      continue;
    }
    ASSERT_TRUE(machine::gf1::UseMixPath(p));
    EXPECT_EQ(machine::gf1::CurrentMixPath(), p) << machine::gf1::MixPathName(p);
  }
}

// Card memory as the mixer sees it: 1 MiB of random bytes with the extremes common, the byte
// after the top mirroring address 0, the padding after it.
std::vector<std::int8_t> RandomMemory(std::mt19937& rng) {
  std::vector<std::int8_t> memory(machine::gf1::kMaxMemoryBytes + machine::gf1::kMixMemoryPadding);
  std::uniform_int_distribution<int> byte(-128, 127), pick(0, 7);
  for (std::size_t a = 0; a < machine::gf1::kMaxMemoryBytes; ++a) {
    const int kind = pick(rng);
    memory[a] = static_cast<std::int8_t>(kind == 0 ? -128 : kind == 1 ? 127 : byte(rng));
  }
  memory[machine::gf1::kMaxMemoryBytes] = memory[0];
  for (std::size_t a = machine::gf1::kMaxMemoryBytes + 1; a < memory.size(); ++a) memory[a] = 0;
  return memory;
}

// Every gain the chip makes: each 12-bit volume less each pan attenuation, and silence.
std::vector<machine::gf1::Gain> EveryGain() {
  std::set<machine::gf1::Gain> gains;
  machine::gf1::Voice v;
  for (int volume = 0; volume < 0x1000; ++volume) {
    for (int pan = 0; pan < 16; ++pan) {
      v.volume = static_cast<std::uint16_t>(volume);
      v.pan = static_cast<std::uint8_t>(pan);
      v.UpdateGains();
      gains.insert(v.left);
      gains.insert(v.right);
    }
  }
  return {gains.begin(), gains.end()};
}

struct Span {
  std::uint32_t position, delta;
  std::size_t frames;
  machine::gf1::Gain left, right;
};

// One span mixed on `path` on top of sums that already hold something, against the portable path;
// then in each of the other modes, with sums and levels around the clip's rails.
void ExpectSameAsPortable(MixPath path, const std::vector<std::int8_t>& memory, const Span& s,
                          std::mt19937& rng) {
  std::vector<std::int32_t> left(s.frames), right(s.frames);
  std::uniform_int_distribution<std::int32_t> sum(-200'000, 200'000);
  for (std::size_t i = 0; i < s.frames; ++i) left[i] = sum(rng), right[i] = sum(rng);
  std::vector<std::int32_t> left2 = left, right2 = right;
  ASSERT_TRUE(machine::gf1::UseMixPath(MixPath::kPortable));
  const std::uint32_t end = machine::gf1::MixSpan(memory.data(), left.data(), right.data(),
                                                  s.frames, s.position, s.delta, s.left, s.right);
  ASSERT_TRUE(machine::gf1::UseMixPath(path));
  const std::uint32_t end2 = machine::gf1::MixSpan(memory.data(), left2.data(), right2.data(),
                                                   s.frames, s.position, s.delta, s.left, s.right);
  ASSERT_EQ(end2, end) << machine::gf1::MixPathName(path);
  ASSERT_EQ(left2, left) << machine::gf1::MixPathName(path) << " gain " << s.left << " position "
                         << s.position << " delta " << s.delta;
  ASSERT_EQ(right2, right) << machine::gf1::MixPathName(path) << " gain " << s.right;

  // Each mode, with sums that reach exactly n frames and with sums and an output padded (which
  // the span may overwrite past n), from sums and levels around the clip's rails.
  using machine::gf1::SumsMode;
  std::uniform_int_distribution<std::int32_t> near(-40'000, 40'000);
  for (SumsMode mode : {SumsMode::kAdd, SumsMode::kStart, SumsMode::kFinish, SumsMode::kAlone}) {
    for (bool padded : {false, true}) {
      const std::size_t room = s.frames + (padded ? machine::gf1::kSpanPadding : 0);
      struct Result {
        std::vector<std::int32_t> left, right;
        std::vector<std::int16_t> out;
        std::uint32_t end;
      };
      Result start{std::vector<std::int32_t>(room), std::vector<std::int32_t>(room),
                   std::vector<std::int16_t>(2 * room), 0};
      for (std::size_t i = 0; i < s.frames; ++i)
        start.left[i] = near(rng), start.right[i] = near(rng);
      const std::int32_t leftLevel = near(rng), rightLevel = near(rng);
      auto run = [&](MixPath p) {
        Result r = start;
        machine::gf1::SpanSums sums{mode,      r.left.data(), r.right.data(), r.out.data(),
                                    leftLevel, rightLevel,    padded};
        EXPECT_TRUE(machine::gf1::UseMixPath(p));
        r.end = machine::gf1::MixSpanTo(memory.data(), sums, s.frames, s.position, s.delta, s.left,
                                        s.right);
        // What the span may leave anything in: the padding, and the sums of the modes that write
        // the output.
        const bool sumsAreScratch = mode == SumsMode::kFinish || mode == SumsMode::kAlone;
        r.left.resize(sumsAreScratch ? 0 : s.frames);
        r.right.resize(sumsAreScratch ? 0 : s.frames);
        r.out.resize(sumsAreScratch ? 2 * s.frames : 0);
        return r;
      };
      const Result want = run(MixPath::kPortable), got = run(path);
      const std::string what = std::string(machine::gf1::MixPathName(path)) + " mode " +
                               std::to_string(static_cast<int>(mode)) + (padded ? " padded" : "") +
                               ", gains " + std::to_string(s.left) + ", " +
                               std::to_string(s.right) + ", delta " + std::to_string(s.delta) +
                               ", " + std::to_string(s.frames) + " frames";
      ASSERT_EQ(got.end, want.end) << what;
      ASSERT_EQ(got.out, want.out) << what;
      ASSERT_EQ(got.left, want.left) << what;
      ASSERT_EQ(got.right, want.right) << what;
    }
  }
}

TEST_F(Gf1MixPathTest, SpansComeOutTheSameOnEveryPathForEveryGainStepAndPlace) {
  const auto paths = VectorPaths();
  if (paths.empty()) GTEST_SKIP() << "this CPU runs the portable path only";
  std::mt19937 rng(1994);
  const std::vector<std::int8_t> memory = RandomMemory(rng);
  const std::vector<machine::gf1::Gain> gains = EveryGain();
  ASSERT_GT(gains.size(), 4000u);
  std::uniform_int_distribution<std::uint32_t> address(0, (1u << 20) - 600'000);
  std::uniform_int_distribution<std::uint32_t> step(0, 32767), fraction(0, 511);
  std::uniform_int_distribution<std::size_t> length(0, 70), gainIndex(0, gains.size() - 1);
  for (MixPath path : paths) {
    // Each gain on each side, at a random pitch forwards or backwards; the lengths cover the
    // vector loops and their remainders.
    for (std::size_t g = 0; g < gains.size(); ++g) {
      const std::uint32_t delta = step(rng);
      const std::size_t frames = length(rng);
      const bool backwards = g % 2 == 1;
      std::uint32_t position = (address(rng) << 9) | fraction(rng);
      if (backwards) position += static_cast<std::uint32_t>(frames) * delta;
      const Span span{position, backwards ? 0u - delta : delta, frames, gains[g],
                      gains[gainIndex(rng)]};
      ExpectSameAsPortable(path, memory, span, rng);
      if (HasFatalFailure()) return;
    }
    // Steps around the limits of the vector paths' ways of fetching (one window of bytes for
    // the slow steps, gathers for the others), each way on, with lengths around their blocks
    // of frames, at random places and at both ends of memory.
    for (std::uint32_t delta :
         {0u, 1u, 2u, 97u, 231u, 232u, 255u, 256u, 476u, 477u, 478u, 479u, 511u, 512u}) {
      for (bool backwards : {false, true}) {
        for (std::size_t frames : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 70u}) {
          const std::uint32_t reach = static_cast<std::uint32_t>(frames) * delta;
          const std::uint32_t lowest = ((1u << 20) - 1) << 9 | 511;
          for (std::uint32_t from :
               {(address(rng) << 9) | fraction(rng), fraction(rng) + reach, lowest - reach}) {
            // `from` is the start going forwards; going backwards the span starts where the
            // forward one would end, and the frames stay at the same addresses.
            const std::uint32_t position = backwards ? from + reach - delta : from;
            if (backwards && position > lowest) continue;
            const Span span{position, backwards ? 0u - delta : delta, frames, gains[gainIndex(rng)],
                            gains[gainIndex(rng)]};
            ExpectSameAsPortable(path, memory, span, rng);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
    // The very top of memory: the last frames read the byte that mirrors address 0.
    for (std::uint32_t delta : {0u, 1u, 7u, 512u}) {
      const std::uint32_t top = ((1u << 20) - 1) << 9 | 511;
      const Span span{top - 40 * delta, delta, 40, gains.back(), gains[gains.size() / 2]};
      ExpectSameAsPortable(path, memory, span, rng);
      if (HasFatalFailure()) return;
    }
  }
}

// A block's whole spans in one call, on every path against the portable one: one to five
// voices at random steps either way and gains, onto the sums or from the levels, to the output
// or into the sums, padded or not.
TEST_F(Gf1MixPathTest, ABlocksSteadySpansComeOutTheSameOnEveryPath) {
  std::mt19937 rng(1992);
  const std::vector<std::int8_t> memory = RandomMemory(rng);
  const std::vector<machine::gf1::Gain> gains = EveryGain();
  auto any = [&](std::uint32_t below) {
    return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(rng);
  };
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = any(515);
    const int count = 1 + static_cast<int>(any(5));
    const bool onSums = any(2) == 0, toOutput = any(2) == 0, padded = any(2) == 0;
    std::vector<machine::gf1::SteadySpan> spans(static_cast<std::size_t>(count));
    for (auto& s : spans) {
      const std::uint32_t step = any(4) == 0 ? any(2000) : any(480);
      const bool backwards = any(4) == 0;
      const std::uint32_t reach = static_cast<std::uint32_t>(n) * step;
      s.position = ((200'000 + any(500'000)) << 9) + (backwards ? reach : 0) + any(512);
      s.delta = backwards ? 0u - step : step;
      s.left = gains[any(static_cast<std::uint32_t>(gains.size()))];
      s.right = gains[any(static_cast<std::uint32_t>(gains.size()))];
    }
    const std::size_t room = n + (padded ? machine::gf1::kSpanPadding : 0);
    std::vector<std::int32_t> left(room), right(room);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = static_cast<std::int32_t>(any(80'000)) - 40'000;
      right[i] = static_cast<std::int32_t>(any(80'000)) - 40'000;
    }
    const std::int32_t leftLevel = static_cast<std::int32_t>(any(20'000)) - 10'000;
    const std::int32_t rightLevel = static_cast<std::int32_t>(any(20'000)) - 10'000;
    struct Result {
      std::vector<std::int32_t> left, right;
      std::vector<std::int16_t> out;
      std::vector<machine::gf1::SteadySpan> spans;
    };
    auto run = [&](MixPath path) {
      Result r{left, right, std::vector<std::int16_t>(2 * room), spans};
      EXPECT_TRUE(machine::gf1::UseMixPath(path));
      const machine::gf1::SpanSums sums{machine::gf1::SumsMode::kAdd,
                                        r.left.data(),
                                        r.right.data(),
                                        r.out.data(),
                                        leftLevel,
                                        rightLevel,
                                        padded};
      machine::gf1::MixSteadySpans(memory.data(), r.spans.data(), count, n, sums, onSums, toOutput);
      // What is left anything: the padding, and the sums once the output is made.
      r.left.resize(toOutput ? 0 : n);
      r.right.resize(toOutput ? 0 : n);
      r.out.resize(toOutput ? 2 * n : 0);
      return r;
    };
    const Result want = run(MixPath::kPortable);
    for (MixPath path : VectorPaths()) {
      const Result got = run(path);
      const std::string what =
          std::string(machine::gf1::MixPathName(path)) + ", round " + std::to_string(round);
      ASSERT_EQ(got.out, want.out) << what;
      ASSERT_EQ(got.left, want.left) << what;
      ASSERT_EQ(got.right, want.right) << what;
      for (int k = 0; k < count; ++k)
        ASSERT_EQ(got.spans[static_cast<std::size_t>(k)].position,
                  want.spans[static_cast<std::size_t>(k)].position)
            << what;
    }
  }
}

// A voice's frames one at a time, as the chip makes them: the sample at the current position and
// gains, then the wave's step, then the ramp's.
void MixFrameByFrame(machine::gf1::Voice& v, const std::int8_t* memory, std::int32_t* left,
                     std::int32_t* right, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t s = machine::gf1::Interpolate(memory, v.position);
    left[i] += machine::gf1::Apply(s, v.left);
    right[i] += machine::gf1::Apply(s, v.right);
    v.AdvanceWave();
    v.StepRamp();
  }
}

// Voices with running ramps (every rate, near and across their bounds and the rails, with the
// wave near its bounds or halted) mixed by MixVoice on every path, against the frames one at a
// time: the same sums and the same voice after them.
TEST_F(Gf1MixPathTest, RampingVoicesMixAsTheirFramesOneAtATime) {
  std::mt19937 rng(1987);
  const std::vector<std::int8_t> memory = RandomMemory(rng);
  auto any = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng); };
  for (int round = 0; round < 3000; ++round) {
    machine::gf1::Voice v;
    v.volume = static_cast<std::uint16_t>(any(3) == 0 ? (any(2) != 0 ? 0xFFF - any(80) : any(80))
                                                      : any(0x1000));
    v.rampStart = static_cast<std::uint8_t>(any(256));
    v.rampEnd = static_cast<std::uint8_t>(any(256));
    if (any(2) == 0) {  // bounds around the volume
      v.rampStart = static_cast<std::uint8_t>(std::max(0, (v.volume >> 4) - any(8)));
      v.rampEnd = static_cast<std::uint8_t>(std::min(255, (v.volume >> 4) + any(8)));
    }
    const int rates[] = {0, 1, 2, 3};
    v.rampRate = static_cast<std::uint8_t>((rates[any(4) == 0 ? any(4) : 0] << 6) | any(64));
    v.rampControl = static_cast<std::uint8_t>(any(128) & ~machine::gf1::ramp_control::kHalted);
    v.rampFrames = static_cast<std::uint16_t>(any(4) == 0 ? any(600) : 0);
    v.pan = static_cast<std::uint8_t>(any(16));
    v.control = static_cast<std::uint8_t>(any(128) & ~(any(4) == 0 ? 0 : 3));
    v.frequencyControl = static_cast<std::uint16_t>(any(4) == 0 ? any(65536) : any(2048));
    const std::uint32_t base = static_cast<std::uint32_t>(any(1 << 19)) << 9;
    v.loopStart = (base + static_cast<std::uint32_t>(any(1 << 16))) & machine::gf1::kBoundMask;
    v.end = (v.loopStart + static_cast<std::uint32_t>(any(1 << 18))) & machine::gf1::kBoundMask;
    v.position =
        v.loopStart + static_cast<std::uint32_t>(any(static_cast<int>(v.end - v.loopStart) + 600));
    v.UpdateGains();
    const std::size_t n = static_cast<std::size_t>(any(700));
    std::vector<std::int32_t> left(n), right(n);
    for (std::size_t i = 0; i < n; ++i) left[i] = any(20000) - 10000, right[i] = any(20000) - 10000;
    machine::gf1::Voice want = v;
    std::vector<std::int32_t> wantLeft = left, wantRight = right;
    MixFrameByFrame(want, memory.data(), wantLeft.data(), wantRight.data(), n);
    for (MixPath path : machine::gf1::kMixPaths) {
      if (!machine::gf1::UseMixPath(path)) continue;
      machine::gf1::Voice got = v;
      std::vector<std::int32_t> gotLeft = left, gotRight = right;
      machine::gf1::MixVoice(got, memory.data(), gotLeft.data(), gotRight.data(), 0, n);
      const std::string what =
          std::string(machine::gf1::MixPathName(path)) + ", round " + std::to_string(round);
      ASSERT_EQ(gotLeft, wantLeft) << what;
      ASSERT_EQ(gotRight, wantRight) << what;
      ASSERT_EQ(got.position, want.position) << what;
      ASSERT_EQ(got.volume, want.volume) << what;
      ASSERT_EQ(got.control, want.control) << what;
      ASSERT_EQ(got.rampControl, want.rampControl) << what;
      ASSERT_EQ(got.rampFrames, want.rampFrames) << what;
      ASSERT_EQ(got.waveIrqPending, want.waveIrqPending) << what;
      ASSERT_EQ(got.rampIrqPending, want.rampIrqPending) << what;
      ASSERT_EQ(got.left, want.left) << what;
      ASSERT_EQ(got.right, want.right) << what;
    }
  }
}

TEST_F(Gf1MixPathTest, TheClipIsTheSameOnEveryPath) {
  std::mt19937 rng(44'100);
  std::uniform_int_distribution<std::int32_t> sum(-300'000, 300'000), pick(0, 5);
  for (MixPath path : VectorPaths()) {
    for (std::size_t n = 0; n < 40; ++n) {
      std::vector<std::int32_t> left(n), right(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Around the rails often, so that every side of each rail is seen.
        auto value = [&] {
          switch (pick(rng)) {
            case 0:
              return std::int32_t{32767} + static_cast<std::int32_t>(i % 3) - 1;
            case 1:
              return std::int32_t{-32768} + static_cast<std::int32_t>(i % 3) - 1;
            default:
              return sum(rng);
          }
        };
        left[i] = value();
        right[i] = value();
      }
      std::vector<std::int16_t> out(2 * n), out2(2 * n);
      ASSERT_TRUE(machine::gf1::UseMixPath(MixPath::kPortable));
      machine::gf1::ClipToInterleaved(left.data(), right.data(), n, out.data());
      ASSERT_TRUE(machine::gf1::UseMixPath(path));
      machine::gf1::ClipToInterleaved(left.data(), right.data(), n, out2.data());
      ASSERT_EQ(out2, out) << machine::gf1::MixPathName(path) << ", " << n << " frames";
    }
  }
}

struct MemorySink final : machine::AudioSink {
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
  }
  std::vector<std::int16_t> samples;
};

TEST_F(Gf1MixPathTest, EveryTestModuleSoundsTheSameOnEveryPath) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const auto paths = VectorPaths();
  if (paths.empty()) GTEST_SKIP() << "this CPU runs the portable path only";
  int modules = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(QEX_TESTDATA_DIR) / "mods")) {
    if (entry.path().extension() != ".mod") continue;
    auto render = [&](MixPath path, bool* loads) {
      EXPECT_TRUE(machine::gf1::UseMixPath(path));
      host::ModuleRenderConfig config;
      config.file = entry.path();
      host::ModuleRender r(config);
      std::string reason;
      MemorySink sink;
      *loads = r.Load(&reason);
      if (*loads) r.Render(std::nullopt, 600 * machine::kTicksPerSecond, &sink);
      return sink.samples;
    };
    bool loads = false;
    const std::vector<std::int16_t> portable = render(MixPath::kPortable, &loads);
    if (!loads) continue;  // a file that is no MOD module (the module tests say which)
    ++modules;
    ASSERT_GT(portable.size(), 2u * 44'100 * 10) << entry.path();
    for (MixPath path : paths) {
      bool again = false;
      const std::vector<std::int16_t> pcm = render(path, &again);
      ASSERT_EQ(pcm.size(), portable.size()) << entry.path() << machine::gf1::MixPathName(path);
      std::size_t first = 0;
      while (first < pcm.size() && pcm[first] == portable[first]) ++first;
      EXPECT_EQ(first, pcm.size())
          << entry.path().filename() << " on " << machine::gf1::MixPathName(path)
          << " differs from frame " << first / 2;
    }
  }
  EXPECT_GE(modules, 7);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(Gf1MixPathTest, TheWholeIntroSoundsTheSameOnEveryPath) {
  const auto paths = VectorPaths();
  if (paths.empty()) GTEST_SKIP() << "this CPU runs the portable path only";
  test::TemporaryDirectory data, out;
  std::string error;
  ASSERT_TRUE(introtool::WriteDefaultAssets(data.Path(), &error)) << error;
  auto run = [&](MixPath path) {
    EXPECT_TRUE(machine::gf1::UseMixPath(path));
    host::IntroOptions options;
    options.headless = true;
    options.dataDirectory = data.Path();
    options.seedHundredths = 0;
    options.wavFile = out.Path() / (std::string(machine::gf1::MixPathName(path)) + ".wav");
    ::testing::internal::CaptureStdout();  // the intro's text screen
    EXPECT_EQ(host::RunHeadless(options), 0);
    ::testing::internal::GetCapturedStdout();
    return ReadBytes(options.wavFile);
  };
  const std::vector<std::uint8_t> portable = run(MixPath::kPortable);
  ASSERT_GT(portable.size(), 44u + 4 * 44'100 * 30);
  for (MixPath path : paths)
    EXPECT_TRUE(run(path) == portable)
        << "the intro's sound on " << machine::gf1::MixPathName(path);
}

}  // namespace
}  // namespace qex
