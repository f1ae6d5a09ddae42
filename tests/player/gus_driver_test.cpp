// Finding the card, bringing it up and the card-access operations, checked on the recorded port
// accesses and on the card model's state.
#include "player/gus_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "machine/gf1.h"
#include "platform/time.h"
#include "support/port_recorder.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::PortAccess;

// A PC with cards at the given bases, and a recorder on its bus.
class GusDriverTest : public ::testing::Test {
 protected:
  void AddCard(std::uint16_t base) {
    // The bus and the sound source hold plain addresses of the card, so each card lives in its own
    // heap object and stays put when the vector grows.
    cards_.push_back(std::make_unique<machine::Gf1>(m_.pc(), machine::Gf1Config{base}));
    cards_.back()->MapOn(m_.pc().bus);
    // Only the first card added becomes the sound source, whatever its base.
    if (cards_.size() == 1) m_.pc().SetSoundSource(cards_[0].get());
  }
  const std::vector<PortAccess>& Accesses() const { return recorder_.Accesses(); }
  // The bases at which the scan started a probe: the first access of each probe writes the
  // register select port to 0x4C.
  std::vector<std::uint16_t> ProbedBases() const {
    std::vector<std::uint16_t> bases;
    // Writing the bound as i + 1 < size, rather than size - 1, keeps an empty recording from
    // wrapping the unsigned count.
    for (std::size_t i = 0; i + 1 < Accesses().size(); ++i) {
      const PortAccess& a = Accesses()[i];
      const PortAccess& b = Accesses()[i + 1];
      // A probe shows as kReset written to the select port and 0 written two ports higher, at the
      // high data port. For base 0x210 these are 0x313 and 0x315. A probe that finds its card
      // writes that pair again at its end, so a base equal to the last one listed is not added
      // twice.
      if (a.isWrite && a.value == gf1reg::kReset && b.isWrite && b.value == 0 &&
          b.port == a.port + 2 && (bases.empty() || bases.back() != a.port - kRegisterSelectPort))
        bases.push_back(static_cast<std::uint16_t>(a.port - kRegisterSelectPort));
    }
    return bases;
  }

  // Declared first and so destroyed last: the members below keep references to its Pc.
  test::TestMachine m_;
  // Destroyed before the machine: the sound source goes back to silence first.
  struct SourceReset {
    machine::Pc& pc;
    ~SourceReset() { pc.SetSoundSource(nullptr); }
  } sourceReset_{m_.pc()};
  std::vector<std::unique_ptr<machine::Gf1>> cards_;
  test::PortRecorder recorder_{m_.pc().bus};
};

TEST_F(GusDriverTest, CardAt260IsFoundAfterFiveFailedProbes) {
  AddCard(0x260);
  // The driver's state is global and outlives each test, so it is cleared here to keep an earlier
  // result from passing for this one.
  GusDriver = {};
  InitCard();
  EXPECT_EQ(GusDriver.gusBase, 0x260);
  EXPECT_EQ(GusDriver.activeVoices, 32);
  EXPECT_EQ(ProbedBases(), (std::vector<std::uint16_t>{0x210, 0x220, 0x230, 0x240, 0x250, 0x260}));
  // Each failed probe read 0xFF back from the empty bus.
  for (int base : {0x210, 0x220, 0x230, 0x240, 0x250}) {
    // With the data port at offset 0x107, base 0x210 gives 0x317. The count of exactly one also
    // shows that a failed probe is not retried.
    const std::uint16_t port = static_cast<std::uint16_t>(base + kDramDataPort);
    EXPECT_EQ(std::count(Accesses().begin(), Accesses().end(), test::In8(port, 0xFF)), 1) << base;
  }
}

TEST_F(GusDriverTest, WithCardsAtTwoBasesTheLowerOneIsTaken) {
  // The higher card is added first, so the result must come from the order of the scan and not
  // from the order of adding.
  AddCard(0x250);
  AddCard(0x230);
  InitCard();
  EXPECT_EQ(GusDriver.gusBase, 0x230);
  EXPECT_EQ(ProbedBases(), (std::vector<std::uint16_t>{0x210, 0x220, 0x230}));
  // Nothing was written to the other card.
  EXPECT_TRUE(std::none_of(Accesses().begin(), Accesses().end(),
                           [](const PortAccess& a) { return a.port >= 0x250 && a.port < 0x260; }));
  // A card answers in two groups of ports, one at its base and one 0x100 above it, so both ranges
  // have to be checked.
  EXPECT_TRUE(std::none_of(Accesses().begin(), Accesses().end(),
                           [](const PortAccess& a) { return a.port >= 0x350 && a.port < 0x360; }));
}

TEST_F(GusDriverTest, WithoutACardNoPortOutsideTheSixBasesIsTouchedAndGusBaseIsZero) {
  GusDriver.gusBase = 0x220;  // left over from an earlier run
  InitCard();
  EXPECT_EQ(GusDriver.gusBase, 0);
  ASSERT_FALSE(Accesses().empty());
  for (const PortAccess& a : Accesses()) {
    const bool atABase =
        std::any_of(std::begin(kGusBases), std::end(kGusBases), [&](std::uint16_t b) {
          // The difference is a signed int, so a port below the base gives a negative offset that
          // matches nothing. Offset 0, the mix control port, is not in the list: the bring-up must
          // not start when no card was found.
          const int offset = a.port - b;
          return offset == kRegisterSelectPort || offset == kDataLowPort ||
                 offset == kDataHighPort || offset == kDramDataPort;
        });
    EXPECT_TRUE(atABase) << std::hex << a.port;
  }
  EXPECT_EQ(ProbedBases().size(), 6u);
}

TEST_F(GusDriverTest, InitCardLeavesTheChipRunningWithEveryVoiceStoppedAndSilent) {
  AddCard(0x220);
  InitCard();
  const machine::Gf1& card = *cards_[0];
  EXPECT_EQ(card.ActiveVoices(), 32);
  for (int v = 0; v < 32; ++v) {
    const auto voice = card.Voice(v);
    // Only the two low bits, which the bring-up sets by writing 3, are compared; the other control
    // bits are left open.
    EXPECT_EQ(voice.control & 0x03, 0x03) << v;
    EXPECT_EQ(voice.rampControl & 0x03, 0x03) << v;
    EXPECT_EQ(voice.rampRate, 0x3F) << v;
    EXPECT_EQ(voice.volume, 0) << v;
  }
  // The last access turns the output on.
  EXPECT_EQ(Accesses().back(), test::Out8(0x220, 0x00));
  EXPECT_EQ(ReadRegister8(gf1reg::kReset), 0x07);
  EXPECT_EQ(card.MemoryByte(0), 0);  // the probe's pattern is cleared
}

// The probe and the bring-up as port accesses, in their binding order (read values aside).
class GusDriverSequence {
 public:
  explicit GusDriverSequence(std::uint16_t base) : base_(base) {}
  GusDriverSequence& Out(std::uint16_t offset, std::uint8_t value) {
    accesses_.push_back(test::Out8(Port(offset), value));
    return *this;
  }
  GusDriverSequence& In(std::uint16_t offset) {
    // Reads are entered with value 0, to match a recording whose read values have been zeroed
    // before the comparison.
    accesses_.push_back(test::In8(Port(offset), 0));
    return *this;
  }
  GusDriverSequence& Write8(std::uint8_t reg, std::uint8_t value) {
    return Out(kRegisterSelectPort, reg).Out(kDataHighPort, value);
  }
  GusDriverSequence& Write16(std::uint8_t reg, std::uint16_t value) {
    Out(kRegisterSelectPort, reg);
    // A 16-bit register takes one word write at the low data port, not two byte writes.
    accesses_.push_back(test::Out16(Port(kDataLowPort), value));
    return *this;
  }
  GusDriverSequence& Read8(std::uint8_t reg) {
    return Out(kRegisterSelectPort, reg).In(kDataHighPort);
  }
  GusDriverSequence& Delay() {
    // The driver waits by reading the card, so a delay is visible in the recording as seven reads.
    for (int i = 0; i < 7; ++i) In(kDataHighPort);
    return *this;
  }
  GusDriverSequence& Dram(std::uint32_t address) {
    // The address is split over two registers, low word first: 0x10000 becomes 0x0000 and then
    // 0x01.
    return Write16(gf1reg::kDramAddressLow, static_cast<std::uint16_t>(address & 0xFFFF))
        .Write8(gf1reg::kDramAddressHigh, static_cast<std::uint8_t>(address >> 16));
  }
  const std::vector<PortAccess>& Accesses() const { return accesses_; }

 private:
  std::uint16_t Port(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(base_ + offset);
  }
  std::uint16_t base_;
  std::vector<PortAccess> accesses_;
};

TEST_F(GusDriverTest, ProbeAndBringUpWriteTheirRegistersInOrder) {
  AddCard(0x210);
  InitCard();
  GusDriverSequence expected(0x210);
  // ProbeCard.
  expected.Write8(gf1reg::kReset, 0).Delay().Delay().Write8(gf1reg::kReset, 1);
  // If the card ignored the high address register, the 0x55 would land on address 0 and overwrite
  // the 0xAA that is read back next.
  expected.Dram(0x00000).Out(kDramDataPort, 0xAA).Dram(0x10000).Out(kDramDataPort, 0x55);
  expected.Dram(0x00000).In(kDramDataPort).Dram(0x00000).Out(kDramDataPort, 0);
  // The probe leaves even a found card in reset, so the bring-up has to release it again before
  // using it.
  expected.Write8(gf1reg::kReset, 0);
  // InitCard.
  expected.Out(kMixControlPort, 2).Write8(gf1reg::kReset, 1).Delay().Write8(gf1reg::kReset, 7);
  // The value is 0xC0 plus the voice count less one: 32 voices give 0xC0 + 31 = 0xDF.
  expected.Write8(gf1reg::kActiveVoices, 0xDF);
  expected.Write8(gf1reg::kDmaControl, 0)
      .Write8(gf1reg::kTimerControl, 0)
      .Write8(gf1reg::kSamplingControl, 0);
  expected.Write8(gf1reg::kActiveVoices, 0xDF);
  // On the GF1, reading these registers acknowledges pending interrupts. The test requires the
  // reads to happen and ignores what they return.
  expected.In(kIrqStatusPort)
      .Read8(gf1reg::kDmaControl)
      .Read8(gf1reg::kSamplingControl)
      .Read8(gf1reg::kInterruptSource);
  // This loop counts down and the ramp loop below counts up. The whole list is compared, so both
  // directions matter.
  for (int voice = 31; voice >= 0; --voice)
    expected.Out(kVoiceSelectPort, static_cast<std::uint8_t>(voice))
        .Write8(gf1reg::kVoiceControl, 3)
        .Write8(gf1reg::kRampControl, 3);
  expected.Read8(gf1reg::kDmaControl)
      .Read8(gf1reg::kSamplingControl)
      .Read8(gf1reg::kInterruptSource);
  expected.Write8(gf1reg::kReset, 7);
  for (int voice = 0; voice < 32; ++voice)
    expected.Out(kVoiceSelectPort, static_cast<std::uint8_t>(voice))
        .Write8(gf1reg::kRampRate, 0x3F)
        .Write16(gf1reg::kCurrentVolume, 0);
  expected.Out(kMixControlPort, 0);

  // Works on a copy, since what a read returns depends on the card. Ports, directions and
  // positions are still compared.
  std::vector<PortAccess> actual = Accesses();
  for (PortAccess& a : actual)
    if (!a.isWrite) a.value = 0;
  EXPECT_EQ(actual, expected.Accesses());
}

TEST_F(GusDriverTest, SetActiveVoicesHoldsAtLeastFourteen) {
  AddCard(0x220);
  InitCard();
  struct Case {
    std::uint8_t count, voices, reg;
  };
  // A count of 4 is raised to 14, giving 0xC0 + 13 = 0xCD; 20 gives 0xC0 + 19 = 0xD3.
  for (const Case c :
       {Case{4, 14, 0xCD}, Case{14, 14, 0xCD}, Case{20, 20, 0xD3}, Case{32, 32, 0xDF}}) {
    recorder_.Clear();
    SetActiveVoices(c.count);
    EXPECT_EQ(GusDriver.activeVoices, c.voices);
    EXPECT_EQ(cards_[0]->ActiveVoices(), c.voices);
    EXPECT_EQ(Accesses(),
              (std::vector<PortAccess>{test::Out8(0x323, 0x0E), test::Out8(0x325, c.reg)}));
  }
}

TEST_F(GusDriverTest, UploadOfThreeBytesFrom0FFFFCrossesTheBankRegister) {
  AddCard(0x240);
  InitCard();
  recorder_.Clear();
  const std::uint8_t source[3] = {0x01, 0x82, 0x7F};
  // The last argument flips the top bit of every byte on its way to the card: 0x01 arrives as
  // 0x81, 0x82 as 0x02 and 0x7F as 0xFF.
  UploadToDram(source, 0x0FFFF, 3, 0x80);
  // The low address word is written for each byte, the bank only at the start and when the low
  // word wraps to 0.
  const std::vector<PortAccess> expected = {
      test::Out8(0x343, 0x44), test::Out8(0x345, 0x00),  // bank of the start address
      test::Out8(0x343, 0x43), test::Out16(0x344, 0xFFFF), test::Out8(0x347, 0x81),
      test::Out8(0x343, 0x44), test::Out8(0x345, 0x01),  // 0x10000: the next 64 KiB
      test::Out8(0x343, 0x43), test::Out16(0x344, 0x0000), test::Out8(0x347, 0x02),
      test::Out8(0x343, 0x43), test::Out16(0x344, 0x0001), test::Out8(0x347, 0xFF),
  };
  EXPECT_EQ(Accesses(), expected);
  EXPECT_EQ(cards_[0]->MemoryByte(0x0FFFF), 0x81);
  EXPECT_EQ(cards_[0]->MemoryByte(0x10000), 0x02);
  EXPECT_EQ(cards_[0]->MemoryByte(0x10001), 0xFF);
  EXPECT_EQ(PeekDram(0x10000), 0x02);
  // The address lies in bank 0x0A, while the upload left the card in bank 1, so the poke must set
  // the bank itself.
  PokeDram(0xABCDE, 0x5A);
  EXPECT_EQ(cards_[0]->MemoryByte(0xABCDE), 0x5A);
}

TEST_F(GusDriverTest, StopVoiceOnALoopingVoiceKeepsTheLoopBitAndClearsTheInterruptEnable) {
  AddCard(0x220);
  InitCard();
  SelectVoice(3);
  WriteRegister16(gf1reg::kEndHigh, 0x10);
  // The frequency must not be zero, or the voice would stand still anyway and the position check
  // at the end would prove nothing.
  WriteRegister16(gf1reg::kFrequencyControl, 1024);
  WriteRegister8(gf1reg::kVoiceControl, 0x28);  // loop, wave interrupt enable: running
  // Another voice is selected, so StopVoice has to select voice 3 itself.
  SelectVoice(0);
  recorder_.Clear();
  StopVoice(3);
  const std::vector<PortAccess>& a = Accesses();
  // One voice select, a register read, a register write, the delay and a second write.
  ASSERT_EQ(a.size(), 1u + 2u + 2u + 7u + 2u);
  EXPECT_EQ(a[0], test::Out8(0x322, 3));
  // Voice control is written as register 0x00 and read back as 0x80.
  EXPECT_EQ(a[1], test::Out8(0x323, 0x80));
  EXPECT_EQ(a[2], test::In8(0x325, 0x28));
  EXPECT_EQ(a[3], test::Out8(0x323, 0x00));
  // 0x28 with both stop bits set is 0x2B. The second write, after the delay, also drops the
  // interrupt enable 0x20, which leaves 0x0B with the loop bit 0x08 intact.
  EXPECT_EQ(a[4], test::Out8(0x325, 0x2B));
  for (std::size_t i = 5; i < 12; ++i) EXPECT_EQ(a[i].port, 0x325) << i;  // Gf1Delay
  EXPECT_EQ(a[12], test::Out8(0x323, 0x00));
  EXPECT_EQ(a[13], test::Out8(0x325, 0x0B));
  EXPECT_EQ(cards_[0]->Voice(3).control, 0x0B);
  // Halted: the voice no longer moves.
  const std::uint32_t position = cards_[0]->Voice(3).position;
  DelayMs(10);
  EXPECT_EQ(cards_[0]->Voice(3).position, position);
}

TEST_F(GusDriverTest, SetVoicePanAndSetMixControlWriteTheirPorts) {
  AddCard(0x210);
  InitCard();
  recorder_.Clear();
  SetVoicePan(7, 13);
  SetMixControl(2);
  // Pan goes through voice select and register select, while the mix control is a port of its own
  // at the base.
  EXPECT_EQ(Accesses(), (std::vector<PortAccess>{test::Out8(0x312, 7), test::Out8(0x313, 0x0C),
                                                 test::Out8(0x315, 13), test::Out8(0x210, 2)}));
  EXPECT_EQ(cards_[0]->Voice(7).pan, 13);
}

}  // namespace
}  // namespace qex
