// The GF1 model against the chip's facts: pitch, loops, ends, ramps, volume, pan, card memory,
// the register protocol and the timing of port accesses against the output stream.
#include "machine/gf1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qex {
namespace {

using machine::kTicksPerOutputSample;
using machine::Ticks;
namespace reg = machine::gf1::reg;

struct ManualTime final : machine::TimeSource {
  Ticks now = 0;
  Ticks Now() const override { return now; }
};

struct CollectingSink final : machine::AudioSink {
  std::vector<std::int16_t> samples;
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
  }
  std::size_t Frames() const { return samples.size() / 2; }
  std::int16_t Left(std::size_t i) const { return samples[2 * i]; }
  std::int16_t Right(std::size_t i) const { return samples[2 * i + 1]; }
};

constexpr std::uint16_t kBase = 0x240;

// A card on its own bus, on a clock the test moves by whole output frames.
class Gf1Test : public ::testing::Test {
 protected:
  explicit Gf1Test(std::uint32_t memoryBytes = machine::gf1::kMaxMemoryBytes)
      : card_(time_, machine::Gf1Config{kBase, memoryBytes}) {
    card_.MapOn(bus_);
  }

  void Select(std::uint8_t voice) { bus_.Out8(kBase + 0x102, voice); }
  void Write8(std::uint8_t r, std::uint8_t value) {
    bus_.Out8(kBase + 0x103, r);
    bus_.Out8(kBase + 0x105, value);
  }
  void Write16(std::uint8_t r, std::uint16_t value) {
    bus_.Out8(kBase + 0x103, r);
    bus_.Out16(kBase + 0x104, value);
  }
  std::uint8_t Read8(std::uint8_t r) {
    bus_.Out8(kBase + 0x103, r);
    return bus_.In8(kBase + 0x105);
  }
  std::uint16_t Read16(std::uint8_t r) {
    bus_.Out8(kBase + 0x103, r);
    return bus_.In16(kBase + 0x104);
  }
  void Poke(std::uint32_t address, std::uint8_t value) {
    Write16(reg::kDramAddressLow, static_cast<std::uint16_t>(address & 0xFFFF));
    Write8(reg::kDramAddressHigh, static_cast<std::uint8_t>(address >> 16));
    bus_.Out8(kBase + 0x107, value);
  }
  std::uint8_t Peek(std::uint32_t address) {
    Write16(reg::kDramAddressLow, static_cast<std::uint16_t>(address & 0xFFFF));
    Write8(reg::kDramAddressHigh, static_cast<std::uint8_t>(address >> 16));
    return bus_.In8(kBase + 0x107);
  }
  void PokeBytes(std::uint32_t address, const std::vector<std::int8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      Poke(static_cast<std::uint32_t>(address + i), static_cast<std::uint8_t>(bytes[i]));
  }
  // A 20.9 position (or a 20-bit address << 9) into a high/low register pair.
  void WritePosition(std::uint8_t highReg, std::uint32_t position) {
    Write16(highReg, static_cast<std::uint16_t>((position >> 16) & 0x1FFF));
    Write16(static_cast<std::uint8_t>(highReg + 1), static_cast<std::uint16_t>(position & 0xFFFF));
  }
  std::uint32_t ReadPosition() {
    const std::uint32_t high = Read16(reg::kReadOffset + reg::kCurrentHigh);
    return (high << 16) | Read16(reg::kReadOffset + reg::kCurrentLow);
  }
  void PowerUp() { Write8(reg::kReset, 0x07); }
  // Starts a voice at FC fc over [start, end] (byte addresses) with a 16-bit volume and a pan.
  void StartVoice(std::uint8_t voice, std::uint32_t start, std::uint32_t loopStart,
                  std::uint32_t end, std::uint16_t fc, std::uint8_t mode, std::uint16_t volume,
                  std::uint8_t pan) {
    Select(voice);
    WritePosition(reg::kCurrentHigh, start << 9);
    WritePosition(reg::kLoopStartHigh, loopStart << 9);
    WritePosition(reg::kEndHigh, end << 9);
    Write16(reg::kFrequencyControl, fc);
    Write16(reg::kCurrentVolume, volume);
    Write8(reg::kPan, pan);
    Write8(reg::kVoiceControl, mode);
  }
  // Moves the clock on by n output frames and renders them.
  void Play(std::size_t n) {
    time_.now += n * kTicksPerOutputSample;
    card_.RenderUntil(time_.now, &out_);
  }
  void Wait(std::size_t n) { time_.now += n * kTicksPerOutputSample; }

  ManualTime time_;
  machine::IoBus bus_;
  machine::Gf1 card_;
  CollectingSink out_;
};

// 12-bit volume 0xF00 is a gain of exactly 1/2: an 8-bit sample s comes out as s x 128.
constexpr std::uint16_t kHalfGain = 0xF000;

TEST_F(Gf1Test, FrequencyControl1024PlaysOneSamplePerOutputFrameExactlyTheBytes) {
  PowerUp();
  const std::vector<std::int8_t> bytes = {0, 10, -20, 30, 127, -128, -1, 1, 64, -64, 5, 0};
  PokeBytes(0x12345, bytes);
  StartVoice(0, 0x12345, 0x12345, 0x12345 + 11, 1024, 0x00, kHalfGain, 0);
  Play(bytes.size());
  ASSERT_EQ(out_.Frames(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(out_.Left(i), bytes[i] * 128) << "frame " << i;
    EXPECT_EQ(out_.Right(i), 0) << "frame " << i;  // pan 0: the right side is muted
  }
}

TEST_F(Gf1Test, HalfSpeedInterpolatesLinearlyBetweenNeighbours) {
  PowerUp();
  PokeBytes(0x100, {0, 100, -100, 0});
  StartVoice(0, 0x100, 0x100, 0x103, 512, 0x00, kHalfGain, 0);
  Play(6);
  const std::vector<int> expected = {0, 50 * 128, 100 * 128, 0, -100 * 128, -50 * 128};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out_.Left(i), expected[i]) << i;
}

TEST_F(Gf1Test, LoopingVoiceWrapsToItsLoopStartWithALoopPeriodOfEndMinusStart) {
  PowerUp();
  PokeBytes(0x200, {1, 2, 3, 4, 5, 6, 7});
  // Start 0x200, loop 0x202..0x205: the end byte is played, then start + overshoot.
  StartVoice(0, 0x200, 0x202, 0x205, 1024, 0x08, kHalfGain, 0);
  Play(12);
  const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out_.Left(i), expected[i] * 128) << i;
  Select(0);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kVoiceControl), 0x08);  // still running
}

TEST_F(Gf1Test, OneShotVoiceStopsAtItsEndShowsTheStoppedBitAndStillSounds) {
  PowerUp();
  PokeBytes(0x300, {10, 20, 30, 40, 50});
  StartVoice(1, 0x300, 0x300, 0x303, 1024, 0x00, kHalfGain, 0);
  Play(3);
  Select(1);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kVoiceControl) & 0x01, 0);
  Play(5);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kVoiceControl), 0x01);
  EXPECT_EQ(ReadPosition(), 0x303u << 9);  // the position stays at the end
  // Its end byte is played, then the stopped voice goes on adding its current sample.
  const std::vector<int> expected = {10, 20, 30, 40, 40, 40, 40, 40};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out_.Left(i), expected[i] * 128) << i;
}

TEST_F(Gf1Test, BidirectionalLoopBouncesAtBothEnds) {
  PowerUp();
  PokeBytes(0x400, {1, 2, 3, 4});
  StartVoice(0, 0x400, 0x400, 0x403, 1024, 0x18, kHalfGain, 0);
  Play(10);
  const std::vector<int> expected = {1, 2, 3, 4, 3, 2, 1, 2, 3, 4};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out_.Left(i), expected[i] * 128) << i;
}

// The end is reached when the next position would pass it, also at frequency 0 (the next
// position is the current one): a voice left beyond its bounds meets its end on the first frame,
// whether or not a volume ramp is running at the same time.
TEST_F(Gf1Test, AVoiceBeyondItsBoundsMeetsItsEndEvenAtFrequencyZero) {
  struct Case {
    const char* name;
    std::uint32_t position;  // byte address; loop 0x100..0x108
    std::uint8_t mode;
    std::uint8_t control;   // voice control after the first frame
    std::uint32_t settled;  // byte address after it
  };
  const Case cases[] = {
      {"one-shot past the end", 0x110, 0x00, 0x01, 0x110},
      {"one-shot backwards before the start", 0x0F0, 0x40, 0x41, 0x0F0},
      {"loop past the end: start + overshoot", 0x110, 0x08, 0x08, 0x108},
      {"loop backwards before the start: end - overshoot", 0x0FC, 0x48, 0x48, 0x104},
  };
  PowerUp();
  for (const Case& c : cases) {
    for (const bool ramping : {false, true}) {
      Select(0);
      Write8(reg::kVoiceControl, 0x03);
      Write8(reg::kRampControl, 0x03);
      StartVoice(0, c.position, 0x100, 0x108, 0, c.mode, kHalfGain, 0);
      if (ramping) {
        Write8(reg::kRampRate, 0xC1);  // one unit every 512 frames
        Write8(reg::kRampStart, 0x00);
        Write8(reg::kRampEnd, 0xF8);
        Write8(reg::kRampControl, 0x00);
      }
      Play(3);
      Select(0);
      EXPECT_EQ(Read8(reg::kReadOffset + reg::kVoiceControl), c.control)
          << c.name << (ramping ? ", ramping" : "");
      EXPECT_EQ(ReadPosition(), c.settled << 9) << c.name << (ramping ? ", ramping" : "");
    }
  }
}

TEST_F(Gf1Test, RampAtRate3FFrom4E2UpTo0DF0TakesThirtySixFramesAndStopsAt0DBE) {
  PowerUp();
  Select(2);
  Write8(reg::kRampRate, 0x3F);
  Write16(reg::kCurrentVolume, 0x4E20);
  Write8(reg::kRampStart, 0x4E);
  Write8(reg::kRampEnd, 0xDF);
  Write8(reg::kRampControl, 0x00);  // up
  Play(35);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), (0x4E2 + 35 * 63) << 4);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kRampControl) & 0x01, 0);
  Play(1);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), 0xDBE0);
  // The 37th step would pass 0xDF0: the ramp stops there and the volume stays.
  Play(1);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kRampControl), 0x01);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), 0xDBE0);
  Play(100);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), 0xDBE0);
}

TEST_F(Gf1Test, DownwardRampStopsAboveItsStartAndSlowRatesStepEveryEighthFrame) {
  PowerUp();
  Select(0);
  Write16(reg::kCurrentVolume, 0xC000);
  Write8(reg::kRampRate, 0x40 | 10);  // 10 units every 8 frames
  Write8(reg::kRampStart, 0xBE);
  Write8(reg::kRampEnd, 0xF0);
  Write8(reg::kRampControl, 0x40);  // down
  Play(7);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), 0xC000);
  Play(1);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), 0xBF60);
  Play(8 * 10);
  // 0xC00 - 10 k stays at or above 0xBE0 for k <= 3: it stops at 0xBE2.
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), 0xBE20);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kRampControl), 0x41);
}

double LevelDb(int value) {
  return 20.0 * std::log10(std::abs(value) / 32512.0);
}

TEST_F(Gf1Test, Volume4E20IsNearSilenceAndDF80IsLoud) {
  PowerUp();
  PokeBytes(0x500, {127});
  StartVoice(0, 0x500, 0x500, 0x500, 0, 0x03, 0x4E20, 0);
  StartVoice(1, 0x500, 0x500, 0x500, 0, 0x03, 0xDF80, 15);
  Play(1);
  EXPECT_LE(std::abs(out_.Left(0)), 16);
  EXPECT_NEAR(LevelDb(out_.Left(0)), -66.8, 0.5);
  EXPECT_NEAR(LevelDb(out_.Right(0)), -12.2, 0.1);
  // Volume 0 is silent even for the most negative sample, and so is a fresh chip.
  Poke(0x500, 0x80);
  Select(0);
  Write16(reg::kCurrentVolume, 0);
  Select(1);
  Write16(reg::kCurrentVolume, 0);
  Play(1);
  EXPECT_EQ(out_.Left(1), 0);
  EXPECT_EQ(out_.Right(1), 0);
}

TEST_F(Gf1Test, PanZeroIsLeftFifteenIsRightAndSevenIsSlightlyLeftOfCentre) {
  PowerUp();
  PokeBytes(0x600, {100});
  StartVoice(0, 0x600, 0x600, 0x600, 0, 0x03, kHalfGain, 0);
  Play(1);
  Select(0);
  Write8(reg::kPan, 15);
  Play(1);
  Write8(reg::kPan, 7);
  Play(1);
  EXPECT_EQ(out_.Left(0), 100 * 128);
  EXPECT_EQ(out_.Right(0), 0);
  EXPECT_EQ(out_.Left(1), 0);
  EXPECT_EQ(out_.Right(1), 100 * 128);
  // Pan 7: left 224 units down (0xF00 - 224 = 0xE20: (1 + 32/256) / 4), right 256 units down
  // (0xE00: exactly a quarter, half of the pan-0 level). There is no exact centre.
  EXPECT_EQ(out_.Left(2), 100 * 72);
  EXPECT_EQ(out_.Right(2), 100 * 64);
}

TEST_F(Gf1Test, VoicesSumPerSideAndClipTo16Bits) {
  PowerUp();
  PokeBytes(0x700, {127, -128});
  for (std::uint8_t v = 0; v < 4; ++v) StartVoice(v, 0x700, 0x700, 0x701, 1024, 0x00, 0xFFF0, 0);
  Play(2);
  EXPECT_EQ(out_.Left(0), 32767);
  EXPECT_EQ(out_.Left(1), -32768);
}

TEST_F(Gf1Test, OnlyActiveVoicesSoundAndAdvance) {
  PowerUp();
  PokeBytes(0x800, {50, 50, 50, 50});
  StartVoice(20, 0x800, 0x800, 0x803, 1024, 0x08, kHalfGain, 0);
  Play(4);
  EXPECT_EQ(out_.Left(3), 0);  // 14 voices from power-on: voice 20 is not played
  Select(20);
  EXPECT_EQ(ReadPosition(), 0x800u << 9);
  Write8(reg::kActiveVoices, 0xC0 | 20);  // 21 voices
  EXPECT_EQ(card_.ActiveVoices(), 21);
  Play(4);
  EXPECT_EQ(out_.Left(7), 50 * 128);
  Write8(reg::kActiveVoices, 0xC4);  // 5 voices ask for fewer than 14: the chip runs 14
  EXPECT_EQ(card_.ActiveVoices(), 14);
}

TEST_F(Gf1Test, ThirtyTwoVoicesRunAt19293HzAgainstThe44100HzStream) {
  PowerUp();
  Write8(reg::kActiveVoices, 0xDF);
  StartVoice(0, 0x1000, 0x1000, 0xFFFFF, 1024, 0x00, 0, 0);
  // 44,100 output frames are one second: 617,400 / 32 chip frames, one byte each.
  Play(44'100);
  Select(0);
  EXPECT_EQ(ReadPosition() >> 9, 0x1000u + 19'293u + 1u);  // 19,293.75 frames, rounded up
  EXPECT_EQ(card_.ChipFrames(), 19'294u);
}

TEST_F(Gf1Test, ResampledOutputFollowsTheChipSignalWithOneChipFrameOfDelay) {
  PowerUp();
  Write8(reg::kActiveVoices, 0xDF);  // 32 voices: 14 / 32 chip frames per output frame
  std::vector<std::int8_t> ramp(200);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int8_t>(i - 100);
  PokeBytes(0x2000, ramp);
  StartVoice(0, 0x2000, 0x2000, 0x2000 + 199, 1024, 0x00, kHalfGain, 0);
  Play(320);
  // Chip frame k (byte k) lies at slot 32 k; output frame n reads the chip at slot 14 n - 32.
  for (std::size_t n = 3; n < 320; ++n) {
    const double chip = (14.0 * static_cast<double>(n) - 32.0) / 32.0;
    const double expected = (chip - 100.0) * 128.0;
    EXPECT_NEAR(out_.Left(n), expected, 1.0) << n;
  }
}

// The output must not depend on how the render calls and port accesses split the time.
class Gf1SplitTest : public ::testing::TestWithParam<std::uint8_t> {};

// What a tool asks of the card while the script plays (gf1.h, the controls for tools).
struct ScriptControls {
  std::uint32_t mutedVoices = 0;
  bool withoutVoice1 = false;             // voice 1 is never started
  Ticks silentFrom = 0, silentUntil = 0;  // a silent run over the steps in between
  machine::gf1::PartsSink* parts = nullptr;
};

struct ScriptResult {
  std::vector<std::int16_t> samples;
  std::uint64_t firstFrame = 0;  // the output frame samples begins with
  std::vector<machine::Gf1::VoiceSnapshot> voices;
  // What the script read of the voices on the way (ports and snapshots), in order.
  std::vector<std::uint32_t> reads;
};

// Plays the script on `card`, whose clock is `time`, at 0.
ScriptResult RunScriptOn(machine::Gf1& card, ManualTime& time, std::uint8_t activeVoicesRegister,
                         const std::vector<std::size_t>& steps, const ScriptControls& controls) {
  machine::IoBus bus;
  card.MapOn(bus);
  CollectingSink sink;
  auto write8 = [&](std::uint8_t r, std::uint8_t v) {
    bus.Out8(kBase + 0x103, r);
    bus.Out8(kBase + 0x105, v);
  };
  auto write16 = [&](std::uint8_t r, std::uint16_t v) {
    bus.Out8(kBase + 0x103, r);
    bus.Out16(kBase + 0x104, v);
  };
  write8(reg::kReset, 7);
  write8(reg::kActiveVoices, activeVoicesRegister);
  for (std::uint32_t a = 0; a < 4096; ++a) {
    write16(reg::kDramAddressLow, static_cast<std::uint16_t>(a));
    write8(reg::kDramAddressHigh, 0);
    bus.Out8(kBase + 0x107, static_cast<std::uint8_t>((a * 37) ^ (a >> 3)));
  }
  card.SetMutedVoices(controls.mutedVoices);
  card.SetPartsSink(controls.parts);
  for (std::uint8_t v = 0; v < 3; ++v) {
    if (v == 1 && controls.withoutVoice1) continue;
    bus.Out8(kBase + 0x102, v);
    write16(reg::kCurrentHigh, 0);
    write16(reg::kCurrentLow, static_cast<std::uint16_t>(v * 1000));
    write16(reg::kLoopStartHigh, 0);
    write16(reg::kLoopStartLow, 0x2000);
    write16(reg::kEndHigh, static_cast<std::uint16_t>(4000 >> 7));
    write16(reg::kEndLow, 0);
    write16(reg::kFrequencyControl, static_cast<std::uint16_t>(700 + 300 * v));
    write8(reg::kRampRate, static_cast<std::uint8_t>(0x05 | v << 6));  // every 1, 8, 64 frames
    write16(reg::kCurrentVolume, 0x8000);
    write8(reg::kRampStart, 0x80);
    write8(reg::kRampEnd, 0xE8);
    write8(reg::kPan, static_cast<std::uint8_t>(v * 7));
    write8(reg::kVoiceControl, v == 1 ? 0x18 : 0x28);  // voices 0 and 2 raise the wave IRQ
    write8(reg::kRampControl, 0x18);                   // a looping bidirectional ramp
  }
  Ticks t = 0;
  int k = 0;
  ScriptResult result;
  bool silentRunDone = false;
  for (std::size_t step : steps) {
    t += step;
    time.now = t;
    if (controls.silentUntil > 0 && t >= controls.silentFrom && !silentRunDone) {
      const bool silent = t < controls.silentUntil;
      card.SetSilent(silent);
      if (!silent) {
        // What is heard from here on: the frames after the silent run.
        silentRunDone = true;
        sink.samples.clear();
        result.firstFrame = card.NextOutputFrame();
      }
    }
    if (++k % 3 == 0) {
      // Render calls at some instants, port reads (which render too) at others: one voice's
      // position and volume in turn, the IRQ status, and another voice's snapshot.
      const int v = k / 3 % 3;
      bus.Out8(kBase + 0x102, static_cast<std::uint8_t>(v));
      bus.Out8(kBase + 0x103, reg::kReadOffset + reg::kCurrentLow);
      result.reads.push_back(bus.In16(kBase + 0x104));
      bus.Out8(kBase + 0x103, reg::kReadOffset + reg::kCurrentVolume);
      result.reads.push_back(bus.In16(kBase + 0x104));
      result.reads.push_back(bus.In8(kBase + 0x006));
      bus.Out8(kBase + 0x103, reg::kInterruptSource);  // acknowledges the lowest voice's
      result.reads.push_back(bus.In8(kBase + 0x105));
      result.reads.push_back(card.Voice((v + 1) % 3).position);
    } else {
      card.RenderUntil(t, &sink);
    }
  }
  card.RenderUntil(t, &sink);
  result.samples = std::move(sink.samples);
  for (int v = 0; v < 3; ++v) result.voices.push_back(card.Voice(v));
  return result;
}

ScriptResult RunScript(std::uint8_t activeVoicesRegister, const std::vector<std::size_t>& steps,
                       const ScriptControls& controls) {
  ManualTime time;
  machine::Gf1 card(time, machine::Gf1Config{kBase, machine::gf1::kMaxMemoryBytes});
  return RunScriptOn(card, time, activeVoicesRegister, steps, controls);
}

std::vector<std::int16_t> RenderScript(std::uint8_t activeVoicesRegister,
                                       const std::vector<std::size_t>& steps) {
  return RunScript(activeVoicesRegister, steps, {}).samples;
}

// A card that played, powered on again, is a new card: the same script sounds the same on it,
// whatever the script before left in memory, voices, ramps, the output clock and the controls.
TEST(Gf1PowerOnTest, APoweredOnCardPlaysAsANewOne) {
  const std::vector<std::size_t> steps = {1'000 * kTicksPerOutputSample + 77};
  const ScriptResult fresh = RunScript(0xCD, steps, {});
  ManualTime time;
  machine::Gf1 card(time, machine::Gf1Config{kBase, machine::gf1::kMaxMemoryBytes});
  RunScriptOn(card, time, 0xDF, {2'345 * kTicksPerOutputSample + 5}, {0b101, true, 0, 0, nullptr});
  card.PowerOn();
  time.now = 0;
  EXPECT_EQ(card.ChipFrames(), 0u);
  int written = 0;  // the script's samples are gone
  for (std::uint32_t a = 0; a < 4096; ++a) written += card.MemoryByte(a) != 0;
  EXPECT_EQ(written, 0);
  EXPECT_EQ(RunScriptOn(card, time, 0xCD, steps, {}).samples, fresh.samples);
}

TEST_P(Gf1SplitTest, OutputIsTheSameHoweverTheTimeIsSplit) {
  const Ticks total = 3'000 * kTicksPerOutputSample + 12'345;
  const std::vector<std::int16_t> whole = RenderScript(GetParam(), {total});
  ASSERT_EQ(whole.size(), 2u * 3'001u);
  std::vector<std::size_t> steps;
  Ticks left = total;
  for (Ticks s = 1; left > 0; s = s * 7 % 1'999'993 + 1) {
    const Ticks step = std::min(left, s);
    steps.push_back(step);
    left -= step;
  }
  EXPECT_EQ(RenderScript(GetParam(), steps), whole);
  EXPECT_NE(std::count(whole.begin(), whole.end(), 0), static_cast<long>(whole.size()));
}

INSTANTIATE_TEST_SUITE_P(VoiceCounts, Gf1SplitTest, ::testing::Values(0xCD, 0xD3, 0xDF),
                         [](const ::testing::TestParamInfo<std::uint8_t>& param) {
                           // Register 0x0E holds the active voice count less one in its low bits.
                           return std::to_string((param.param & 0x1F) + 1) + "Voices";
                         });

// The parts of every output frame, as the card hands them over.
struct CollectingParts final : machine::gf1::PartsSink {
  std::vector<std::int32_t> parts;
  void WriteParts(const std::int32_t* p, std::size_t frames) override {
    parts.insert(parts.end(), p, p + 2 * machine::gf1::kPartCount * frames);
  }
};

// Steps of a few hundred frames and odd lengths, as a player's ticks split the time.
std::vector<std::size_t> TickSteps(Ticks total) {
  std::vector<std::size_t> steps;
  for (Ticks s = 7; total > 0; s = s * 13 % 400'000'009 + 1) {
    const Ticks step = std::min(total, s);
    steps.push_back(step);
    total -= step;
  }
  return steps;
}

class Gf1ToolControlTest : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(Gf1ToolControlTest, TheMixsPartsAddUpToItExactly) {
  const std::vector<std::size_t> steps = TickSteps(3'000 * kTicksPerOutputSample + 777);
  const std::vector<std::int16_t> mix = RunScript(GetParam(), steps, {}).samples;
  CollectingParts parts;
  ScriptControls controls;
  controls.parts = &parts;
  EXPECT_EQ(RunScript(GetParam(), steps, controls).samples, mix) << "parts change nothing";
  constexpr std::size_t kParts = machine::gf1::kPartCount;
  ASSERT_EQ(parts.parts.size(), mix.size() * kParts);
  // The three voices' parts add up to each output frame; the other voices' are silence.
  for (std::size_t i = 0; i < mix.size(); ++i) {
    std::int64_t sum = 0;
    for (std::size_t v = 0; v < kParts; ++v) {
      const std::int32_t part = parts.parts[(i / 2) * 2 * kParts + 2 * v + i % 2];
      sum += part;
      if (v >= 3) {
        ASSERT_EQ(part, 0) << "voice " << v << " never sounds";
      }
    }
    ASSERT_LE(std::abs(sum), 32767);  // the script never clips: the sum is the frame itself
    ASSERT_EQ(sum, mix[i]) << "sample " << i;
  }
}

TEST_P(Gf1ToolControlTest, AMutedVoiceRunsOnUnheardAndTheOthersMixAsWithoutIt) {
  const std::vector<std::size_t> steps = TickSteps(3'000 * kTicksPerOutputSample + 777);
  ScriptControls muted, without;
  muted.mutedVoices = 1u << 1;
  without.withoutVoice1 = true;
  const ScriptResult all = RunScript(GetParam(), steps, {});
  const ScriptResult m = RunScript(GetParam(), steps, muted);
  EXPECT_EQ(m.samples, RunScript(GetParam(), steps, without).samples);
  EXPECT_NE(m.samples, all.samples);
  // The muted voice went exactly where it goes when heard.
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(m.voices[v].position, all.voices[v].position) << v;
    EXPECT_EQ(m.voices[v].volume, all.voices[v].volume) << v;
    EXPECT_EQ(m.voices[v].control, all.voices[v].control) << v;
    EXPECT_EQ(m.voices[v].rampControl, all.voices[v].rampControl) << v;
  }
}

TEST_P(Gf1ToolControlTest, ASilentRunMovesTheVoicesExactlyAsTheMixDoes) {
  // Frames 300 to 2,300 pass silently (ramps, loops, bounces and wave ends on the way); a block
  // after it ends, the sound is the uninterrupted sound again, to the bit. The steps are cut to
  // at most 37 frames, so that the voices are read often during the silent run.
  std::vector<std::size_t> steps;
  for (std::size_t step : TickSteps(6'000 * kTicksPerOutputSample + 777)) {
    for (const std::size_t most = 37 * kTicksPerOutputSample + 11; step > most; step -= most)
      steps.push_back(most);
    steps.push_back(step);
  }
  const ScriptResult whole = RunScript(GetParam(), steps, {});
  ScriptControls silent;
  silent.silentFrom = 300 * kTicksPerOutputSample;
  silent.silentUntil = 2'300 * kTicksPerOutputSample;
  const ScriptResult after = RunScript(GetParam(), steps, silent);
  constexpr std::size_t kBlock = machine::gf1::OutputClock::kBlockFrames;
  ASSERT_GE(after.firstFrame, 2'300u);
  ASSERT_EQ(after.firstFrame + after.samples.size() / 2, whole.samples.size() / 2);
  ASSERT_GT(after.samples.size() / 2, kBlock + 50);
  const std::vector<std::int16_t> expected(
      whole.samples.begin() + static_cast<std::ptrdiff_t>(2 * (after.firstFrame + kBlock)),
      whole.samples.end());
  const std::vector<std::int16_t> got(after.samples.begin() + 2 * kBlock, after.samples.end());
  EXPECT_EQ(got, expected);
  // What was read of the voices during the silent run is what the mix showed at those instants.
  EXPECT_EQ(after.reads, whole.reads);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(after.voices[v].position, whole.voices[v].position) << v;
    EXPECT_EQ(after.voices[v].volume, whole.voices[v].volume) << v;
    EXPECT_EQ(after.voices[v].control, whole.voices[v].control) << v;
    EXPECT_EQ(after.voices[v].rampControl, whole.voices[v].rampControl) << v;
  }
}

INSTANTIATE_TEST_SUITE_P(VoiceCounts, Gf1ToolControlTest, ::testing::Values(0xCD, 0xD3, 0xDF),
                         [](const ::testing::TestParamInfo<std::uint8_t>& param) {
                           return std::to_string((param.param & 0x1F) + 1) + "Voices";
                         });

// A voice advanced over many frames at once (a silent run) lands where frame after frame takes it:
// waves that loop, bounce and stop, ramps of every period that loop, bounce, stop, wrap at the
// 12-bit rails or stand still, and a ramp counter already past a shortened period.
TEST(Gf1VoiceTest, AdvancingOverManyFramesAtOnceIsFrameByFrame) {
  using machine::gf1::Voice;
  struct Case {
    std::uint8_t control, rampControl, rampRate, rampStart, rampEnd;
    std::uint16_t volume, rampFrames, frequencyControl;
    std::uint32_t position, loopStart, end;
  };
  constexpr std::uint32_t kByte = 1u << 9;
  const Case cases[] = {
      // The player's note: a one-shot wave, a ramp up at the fastest rate to its end.
      {0x20, 0x20, 0x3F, 0x00, 0xF0, 0x000, 0, 1400, 100 * kByte, 100 * kByte, 3000 * kByte},
      {0x08, 0x48, 0x45, 0x40, 0xC0, 0xB00, 0, 700, 10 * kByte, 0, 200 * kByte},  // loops down
      {0x58, 0x18, 0x81, 0x80, 0x90, 0x850, 3, 2048, 150 * kByte, 100 * kByte, 160 * kByte},
      {0x00, 0x00, 0xC2, 0x10, 0xF0, 0x400, 0, 512, 0, 0, 5000 * kByte},  // every 512 frames
      {0x08, 0x08, 0x00, 0x10, 0x80, 0x400, 0, 300, 0, 0, 90 * kByte},    // increment 0
      {0x00, 0x20, 0x10, 0x10, 0x40, 0x900, 0, 100, 0, 0, 90 * kByte},    // past its end
      {0x00, 0x08, 0x3F, 0x00, 0xFF, 0xFE0, 0, 100, 0, 0, 90 * kByte},    // wraps at the top
      {0x00, 0x48, 0x3F, 0x00, 0xFF, 0x020, 0, 100, 0, 0, 90 * kByte},    // wraps at the bottom
      {0x00, 0x00, 0x43, 0x10, 0xF0, 0x200, 300, 100, 0, 0, 90 * kByte},  // counter past 8
      {0x03, 0x03, 0x3F, 0x00, 0xF0, 0x800, 0, 100, 0, 0, 90 * kByte},    // all halted
  };
  auto state = [](const Voice& v) {
    return std::vector<std::int64_t>{v.position,   v.control,     v.waveIrqPending,
                                     v.volume,     v.rampControl, v.rampIrqPending,
                                     v.rampFrames, v.left,        v.right};
  };
  int index = 0;
  for (const Case& c : cases) {
    Voice start;
    start.control = c.control;
    start.rampControl = c.rampControl;
    start.rampRate = c.rampRate;
    start.rampStart = c.rampStart;
    start.rampEnd = c.rampEnd;
    start.volume = c.volume;
    start.rampFrames = c.rampFrames;
    start.frequencyControl = c.frequencyControl;
    start.position = c.position;
    start.loopStart = c.loopStart;
    start.end = c.end;
    start.pan = 3;
    start.UpdateGains();
    for (std::size_t frames : {1u, 7u, 64u, 513u, 5'000u}) {
      Voice stepped = start;
      for (std::size_t i = 0; i < frames; ++i) {
        stepped.AdvanceWave();
        stepped.StepRamp();
      }
      Voice whole = start, split = start;
      machine::gf1::AdvanceVoice(whole, frames);
      machine::gf1::AdvanceVoice(split, frames / 3);
      machine::gf1::AdvanceVoice(split, frames - frames / 3);
      EXPECT_EQ(state(whole), state(stepped)) << "case " << index << ", " << frames << " frames";
      EXPECT_EQ(state(split), state(stepped)) << "case " << index << ", " << frames << " frames";
    }
    ++index;
  }
}

TEST_F(Gf1Test, AWriteTakesEffectFromTheNextOutputFrame) {
  PowerUp();
  PokeBytes(0x900, {100});
  StartVoice(0, 0x900, 0x900, 0x900, 0, 0x03, kHalfGain, 0);
  Wait(10);  // no render call: the write below must first make frames 0..9
  Select(0);
  Write16(reg::kCurrentVolume, 0);
  Play(5);
  ASSERT_EQ(out_.Frames(), 15u);
  EXPECT_EQ(out_.Left(9), 100 * 128);
  EXPECT_EQ(out_.Left(10), 0);
  // A render call for an instant already made changes nothing and hands out nothing twice.
  card_.RenderUntil(time_.now - 3 * kTicksPerOutputSample, &out_);
  EXPECT_EQ(out_.Frames(), 15u);
}

TEST_F(Gf1Test, RegisterProtocolLatchesTheLowByteAndCommitsOnTheHighByte) {
  PowerUp();
  Select(5);
  bus_.Out8(kBase + 0x103, reg::kFrequencyControl);
  bus_.Out8(kBase + 0x104, 0x34);  // only latched
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kFrequencyControl), 0);
  bus_.Out8(kBase + 0x103, reg::kFrequencyControl);
  bus_.Out8(kBase + 0x105, 0x12);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kFrequencyControl), 0x1234);
  // An 8-bit register written by a 16-bit access takes the high byte, and reads back at 0x105.
  Write16(reg::kRampStart, 0xC7E0);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kRampStart), 0xC7);
  // Voice registers are per voice; the voice control keeps the bits it does not act on.
  Write8(reg::kVoiceControl, 0x27);
  Select(6);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kFrequencyControl), 0);
  Select(5);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kVoiceControl), 0x27);
  // Loop start and end keep 4 fraction bits.
  WritePosition(reg::kLoopStartHigh, (0xABCDEu << 9) | 0x1FF);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kLoopStartHigh), 0xABCDEu >> 7);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kLoopStartLow), ((0xABCDEu & 0x7F) << 9) | 0x1E0);
}

TEST_F(Gf1Test, ResetHoldsTheChipAndTheDacBitGatesTheOutput) {
  PokeBytes(0x10, {1});  // in reset from power-on: dropped
  Write8(reg::kReset, 1);
  EXPECT_EQ(Peek(0x10), 0);
  PokeBytes(0x10, {77});
  StartVoice(0, 0x10, 0x10, 0x10, 0, 0x03, kHalfGain, 0);
  Play(2);  // run without the DAC: no sound
  EXPECT_EQ(out_.Left(1), 0);
  Write8(reg::kReset, 3);
  Play(1);
  EXPECT_EQ(out_.Left(2), 77 * 128);
  bus_.Out8(kBase, 0x02);  // mix control: line out off
  Play(1);
  EXPECT_EQ(out_.Left(3), 0);
  bus_.Out8(kBase, 0x00);
  Write8(reg::kReset, 0);
  Select(0);
  Write16(reg::kCurrentVolume, 0);  // in reset: not taken
  EXPECT_EQ(Peek(0x10), 0);         // and no memory access
  Write8(reg::kReset, 7);
  EXPECT_EQ(Read16(reg::kReadOffset + reg::kCurrentVolume), kHalfGain);
  EXPECT_EQ(Peek(0x10), 77);
}

TEST_F(Gf1Test, UnmodelledPortsReadFFAndTheIrqStatusShowsPendingWaveInterrupts) {
  EXPECT_EQ(bus_.In8(kBase + 0x000), 0xFF);
  EXPECT_EQ(bus_.In8(kBase + 0x10F), 0xFF);
  EXPECT_FALSE(card_.DecodesPort(kBase + 0x010));
  EXPECT_FALSE(card_.DecodesPort(kBase + 0x0FF));
  EXPECT_TRUE(card_.DecodesPort(kBase + 0x107));
  PowerUp();
  EXPECT_EQ(bus_.In8(kBase + 0x006), 0x00);
  StartVoice(9, 0x20, 0x20, 0x21, 1024, 0x20, 0, 0);  // one-shot with wave interrupt enabled
  Play(3);
  EXPECT_EQ(bus_.In8(kBase + 0x006), 0x20);
  Select(9);
  EXPECT_EQ(Read8(reg::kReadOffset + reg::kVoiceControl), 0xA1);
  EXPECT_EQ(Read8(reg::kInterruptSource), 0x20 | 0x40 | 9);  // voice 9: wave, no ramp
  EXPECT_EQ(Read8(reg::kInterruptSource), 0xFF);             // acknowledged
  EXPECT_EQ(bus_.In8(kBase + 0x006), 0x00);
}

TEST_F(Gf1Test, PositionsWrapAtOneMebibyteAndInterpolationReadsAddressZeroAfterTheTop) {
  PowerUp();
  Poke(0xFFFFF, 0x10);
  Poke(0x00000, 0x30);
  StartVoice(0, 0xFFFFF, 0, 0xFFFFF, 512, 0x00, kHalfGain, 0);
  Select(0);
  Write16(reg::kEndHigh, 0x1FFF);
  Write16(reg::kEndLow, 0xFFE0);    // the highest end there is
  Write8(reg::kRampControl, 0x07);  // rollover: run on past the end
  Play(3);
  EXPECT_EQ(out_.Left(0), 0x10 * 128);
  EXPECT_EQ(out_.Left(1), 0x20 * 128);  // half way from 0xFFFFF to address 0
  EXPECT_EQ(out_.Left(2), 0x30 * 128);
  EXPECT_EQ(ReadPosition(), 256u);
}

class Gf1SmallCardTest : public Gf1Test {
 protected:
  Gf1SmallCardTest() : Gf1Test(256 * 1024) {}
};

TEST_F(Gf1SmallCardTest, MissingBanksReadZeroDropWritesAndDoNotAliasBankZero) {
  PowerUp();
  Poke(0x00000, 0xAA);
  Poke(0x10000, 0x55);
  Poke(0x3FFFF, 0x11);
  Poke(0x40000, 0x66);  // bank 1 is missing
  Poke(0xC0000, 0x77);  // bank 3 too
  EXPECT_EQ(Peek(0x00000), 0xAA);
  EXPECT_EQ(Peek(0x10000), 0x55);
  EXPECT_EQ(Peek(0x3FFFF), 0x11);
  EXPECT_EQ(Peek(0x40000), 0x00);
  EXPECT_EQ(Peek(0xC0000), 0x00);
  // A voice playing into the missing bank hears zeros.
  StartVoice(0, 0x3FFFF, 0x3FFFF, 0x40001, 1024, 0x00, kHalfGain, 0);
  Play(3);
  EXPECT_EQ(out_.Left(0), 0x11 * 128);
  EXPECT_EQ(out_.Left(1), 0);
  EXPECT_EQ(out_.Left(2), 0);
}

TEST(Gf1ConfigTest, MemoryMustBeWholeBanks) {
  ManualTime time;
  for (std::uint32_t bytes : {0u, 100'000u, 2u * 1024 * 1024})
    EXPECT_THROW(machine::Gf1(time, machine::Gf1Config{0x220, bytes}), std::invalid_argument);
  EXPECT_EQ(machine::Gf1(time, machine::Gf1Config{0x220, 512 * 1024}).MemoryBytes(), 512u * 1024);
}

}  // namespace
}  // namespace qex
