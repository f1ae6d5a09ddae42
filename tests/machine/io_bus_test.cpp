// The I/O bus: which device answers a port, and a run of port writes against the same writes one
// by one, on devices that take runs as they come and on the GF1, which takes them its own way.
#include "machine/io_bus.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "machine/gf1.h"
#include "support/port_recorder.h"

namespace qex {
namespace {

using machine::PortWrite;
using test::PortAccess;

// Logs what it is asked, as the accesses it takes.
struct LoggingDevice final : machine::IoDevice {
  std::vector<PortAccess> log;
  void Out8(std::uint16_t port, std::uint8_t value) override {
    log.push_back({port, 8, true, value});
  }
  void Out16(std::uint16_t port, std::uint16_t value) override {
    log.push_back({port, 16, true, value});
  }
  std::uint8_t In8(std::uint16_t) override { return 0; }
};

struct ManualTime final : machine::TimeSource {
  machine::Ticks now = 0;
  machine::Ticks Now() const override { return now; }
};

TEST(IoBusTest, LaterMappingsWinAndUnmappedPortsReadAllOnes) {
  machine::IoBus bus;
  LoggingDevice wide, narrow;
  bus.Map(0x100, 0x1FF, &wide);
  bus.Map(0x180, 0x18F, &narrow);
  bus.Out8(0x17F, 1);
  bus.Out8(0x180, 2);
  bus.Out16(0x18F, 3);
  bus.Out8(0x190, 4);
  bus.Out8(0x200, 5);  // nobody
  EXPECT_EQ(bus.In8(0x200), 0xFF);
  EXPECT_EQ(bus.In16(0x0FF), 0xFFFF);
  bus.Unmap(&narrow);
  bus.Out8(0x180, 6);
  EXPECT_EQ(wide.log, (std::vector<PortAccess>{test::Out8(0x17F, 1), test::Out8(0x190, 4),
                                               test::Out8(0x180, 6)}));
  EXPECT_EQ(narrow.log, (std::vector<PortAccess>{test::Out8(0x180, 2), test::Out16(0x18F, 3)}));
}

// Two devices, a port nobody answers, both widths, runs that change device in the middle.
const std::vector<PortWrite> kMixedRun = {
    {0x100, 0x11, 8}, {0x101, 0x2233, 16}, {0x300, 0x44, 8}, {0x100, 0x55, 8},
    {0x205, 0x66, 8}, {0x205, 0x7788, 16}, {0x102, 0x99, 8}, {0x206, 0xAA, 8},
};

TEST(IoBusTest, ARunOfWritesIsTheWritesOneByOneForObserversAndDevices) {
  for (const bool observed : {false, true}) {
    machine::IoBus one, run;
    LoggingDevice a1, b1, a2, b2;
    one.Map(0x100, 0x1FF, &a1);
    one.Map(0x200, 0x2FF, &b1);
    run.Map(0x100, 0x1FF, &a2);
    run.Map(0x200, 0x2FF, &b2);
    std::optional<test::PortRecorder> seenOne, seenRun;
    if (observed) {
      seenOne.emplace(one);
      seenRun.emplace(run);
    }
    for (const PortWrite& w : kMixedRun) {
      if (w.width == 16)
        one.Out16(w.port, w.value);
      else
        one.Out8(w.port, static_cast<std::uint8_t>(w.value));
    }
    run.OutRun(kMixedRun.data(), kMixedRun.size());
    EXPECT_EQ(a2.log, a1.log) << observed;
    EXPECT_EQ(b2.log, b1.log) << observed;
    EXPECT_EQ(a1.log.size() + b1.log.size(), kMixedRun.size() - 1);
    if (observed) {
      EXPECT_EQ(seenRun->Accesses(), seenOne->Accesses());
      EXPECT_EQ(seenRun->Accesses().size(), kMixedRun.size());
    }
  }
}

// The GF1 takes a run its own way (card memory's address and data, register select and data):
// the card ends exactly as after the same writes one by one, memory, registers and frames made.
TEST(IoBusTest, TheGf1TakesARunAsTheWritesOneByOne) {
  constexpr std::uint16_t kBase = 0x220;
  constexpr std::uint16_t kSelect = kBase + 0x103, kLow = kBase + 0x104, kHigh = kBase + 0x105,
                          kDram = kBase + 0x107, kVoice = kBase + 0x102;
  namespace reg = machine::gf1::reg;
  std::vector<PortWrite> writes = {
      {kSelect, reg::kReset, 8},           {kHigh, 0x00, 8},  // in reset: memory writes are dropped
      {kSelect, reg::kDramAddressLow, 8},  {kLow, 0x0010, 16}, {kDram, 0x5A, 8},
      {kSelect, reg::kReset, 8},           {kHigh, 0x07, 8},  // running and sounding
      {kSelect, reg::kDramAddressHigh, 8}, {kHigh, 0x01, 8},
  };
  for (std::uint16_t a = 0xFFF0; a != 0x0010; ++a) {  // across the bank's end
    writes.push_back({kSelect, reg::kDramAddressLow, 8});
    writes.push_back({kLow, a, 16});
    writes.push_back({kDram, static_cast<std::uint16_t>(a * 7 & 0xFF), 8});
  }
  const std::vector<PortWrite> voiceWrites = {
      {kSelect, reg::kDramAddressLow, 8},
      {kHigh, 0x12, 8},  // the high byte commits the latch
      {kDram, 0x66, 8},
      {kSelect, reg::kDramAddressLow, 8},
      {kLow, 0x0300, 16},  // an address and a byte apart
      {kVoice, 3, 8},
      {kDram, 0x11, 8},
      {kSelect, reg::kFrequencyControl, 8},
      {kLow, 0x0400, 16},  // a 16-bit data write that is no address
      {kSelect, reg::kEndHigh, 8},
      {kLow, 0x0040, 16},
      {kSelect, reg::kCurrentVolume, 8},
      {kLow, 0x34, 8},
      {kHigh, 0xC0, 8},  // latch, then commit
      {kSelect, reg::kVoiceControl, 8},
      {kHigh, 0x08, 8},
      {kSelect, 0x00, 16},
      {kDram, 0x77, 8},  // a 16-bit write to the select port
  };
  writes.insert(writes.end(), voiceWrites.begin(), voiceWrites.end());

  ManualTime time;
  machine::IoBus one, run;
  machine::Gf1 oneCard(time, {}), runCard(time, {});
  oneCard.MapOn(one);
  runCard.MapOn(run);
  time.now = 5'000 * machine::kTicksPerOutputSample;  // the run's first write makes the frames owed
  for (const PortWrite& w : writes) {
    if (w.width == 16)
      one.Out16(w.port, w.value);
    else
      one.Out8(w.port, static_cast<std::uint8_t>(w.value));
  }
  run.OutRun(writes.data(), writes.size());
  EXPECT_EQ(runCard.ChipFrames(), oneCard.ChipFrames());
  for (std::uint32_t a : {0x00010u, 0x1FFF0u, 0x1FFFFu, 0x10000u, 0x1000Fu, 0x1120Fu, 0x11200u})
    EXPECT_EQ(runCard.MemoryByte(a), oneCard.MemoryByte(a)) << a;
  EXPECT_EQ(runCard.MemoryByte(0x10300), oneCard.MemoryByte(0x10300));
  EXPECT_EQ(runCard.MemoryByte(0x1120F), 0x66);  // at the address the latch committed
  EXPECT_EQ(runCard.MemoryByte(0x10300), 0x77);  // written twice there
  EXPECT_EQ(runCard.MemoryByte(0x00010), 0) << "dropped in reset";
  EXPECT_EQ(runCard.MemoryByte(0x1FFF1), 0xFFF1 * 7 & 0xFF);
  const machine::Gf1::Registers a = oneCard.SaveRegisters(), b = runCard.SaveRegisters();
  EXPECT_EQ(b.voiceSelect, a.voiceSelect);
  EXPECT_EQ(b.registerSelect, a.registerSelect);
  EXPECT_EQ(b.dataLatch, a.dataLatch);
  EXPECT_EQ(b.reset, a.reset);
  EXPECT_EQ(b.dramAddressLow, a.dramAddressLow);
  EXPECT_EQ(b.dramAddressHigh, a.dramAddressHigh);
  const machine::Gf1::VoiceSnapshot v1 = oneCard.Voice(3), v2 = runCard.Voice(3);
  EXPECT_EQ(v2.frequencyControl, v1.frequencyControl);
  EXPECT_EQ(v2.end, v1.end);
  EXPECT_EQ(v2.volume, v1.volume);
  EXPECT_EQ(v2.control, v1.control);
  EXPECT_EQ(v1.volume, 0xC03);
}

}  // namespace
}  // namespace qex
