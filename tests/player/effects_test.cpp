// The effect commands, tick by tick: one channel plays a few rows of cells, and after every tick
// of the probed row the test reads one value (the channel's period or volume, or what the tick
// wrote to the card).
#include <gtest/gtest.h>

#include "player/player_tables.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"

namespace qex {
namespace {

using test::ModSample;
using test::ModuleBuilder;
using test::PlayerFixture;

// A zero sample or period means the cell carries none, so {0, 0, effect, param} runs an effect on
// the note already playing.
struct Cell4 {
  std::uint8_t sample;
  std::uint16_t period;
  std::uint8_t effect, param;
};

// The first two probes read the sequencer's channel state; the other three read the card's log. An
// effect such as vibrato changes what is written while the state stays, so the choice of probe
// decides which of the two a case pins down.
enum class Probe {
  kPeriod,         // the channel's period
  kVolume,         // the channel's volume
  kWrittenPeriod,  // the period whose frequency the tick wrote last (-1: none written)
  kRampTarget,     // the channel volume the tick's last ramp aims at (-1: no ramp)
  kNoteStarts,     // notes started in the tick
};

// Each expected value belongs to one tick, starting with the row tick of fromRow, and their number
// sets how many ticks are probed. Values are in module units, periods and volumes of 0 to 64, with
// -1 for a tick that wrote nothing.
struct TickCase {
  const char* what;
  std::vector<Cell4> rows;  // the cells of channel 0, rows 0, 1, 2, ...
  int fromRow;              // the row whose ticks are probed, from its row tick on
  Probe probe;
  std::vector<int> expected;
  std::uint8_t sampleVolume = 64;
};

// Reads the state after the tick, or scans the tick's writes to voice 0. It relies on the caller
// clearing the log before the tick; otherwise an older write would pass for a new one.
int Observe(Probe probe, const test::FakeGf1& card) {
  const ChannelState& ch = Sequencer.channels[0];
  const auto writes = card.WritesForVoice(0);
  switch (probe) {
    case Probe::kPeriod:
      return ch.period;
    case Probe::kVolume:
      return ch.volume;
    case Probe::kWrittenPeriod: {
      // The last write wins, and -1 stays when the tick wrote no frequency.
      int value = -1;
      for (const auto& w : writes)
        if (w.reg == 0x01) value = w.value;
      return value;  // compared as a frequency
    }
    case Probe::kRampTarget: {
      int value = -1;
      std::uint16_t start = 0, end = 0;
      for (const auto& w : writes) {
        if (w.reg == 0x07) start = w.value;
        if (w.reg == 0x08) end = w.value;
        // The ramp registers hold the lower and upper bounds, not origin and goal. Bit 6 of the
        // control value makes the volume fall, so the target is then the start register, otherwise
        // the end register. A control value of 03h stops the ramp and is no new target.
        if (w.reg == 0x0D && w.value != 0x03) value = (w.value & 0x40) != 0 ? start : end;
      }
      return value;  // compared as a GF1 volume
    }
    case Probe::kNoteStarts: {
      // Counts control writes with both stop bits clear, which set the voice running. Writes that
      // stop it are passed over.
      int starts = 0;
      for (const auto& w : writes)
        if (w.reg == 0x00 && (w.value & 0x03) == 0) ++starts;
      return starts;
    }
  }
  return 0;
}

// The expected value as the probe reads it.
int AsObserved(Probe probe, int value) {
  // The -1 marker must go through unchanged: as an index into the volume table it would be far out
  // of range.
  if (value < 0) return value;
  // The card receives frequencies and not periods, so the expected period takes the same
  // conversion before the two are compared.
  if (probe == Probe::kWrittenPeriod) return FrequencyOf(static_cast<std::uint16_t>(value));
  if (probe == Probe::kRampTarget) return VolumeCurve[static_cast<std::size_t>(value)];
  return value;
}

// Builds a one-channel module from the case, plays up to the probed row and then takes one reading
// a tick. Both lists are compared whole, so a failure shows the complete course of the effect.
void RunCase(const TickCase& c) {
  ModuleBuilder b;
  ModSample s;
  s.data = test::WaveBytes(4000);
  s.volume = c.sampleVolume;
  b.Sample(1, s);
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    const Cell4& cell = c.rows[r];
    b.Cell(0, static_cast<int>(r), 0, cell.sample, cell.period, cell.effect, cell.param);
  }
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  // The first row is read on the sixth tick and each row lasts six, so this stops one tick short
  // of the probed row: 5 for row 0, 11 for row 1. It holds only while no earlier row changes the
  // speed.
  f.Ticks(5 + 6 * c.fromRow);
  std::vector<int> got, want;
  for (int expected : c.expected) {
    // Cleared before every tick, so a write is credited to the tick that made it.
    f.card().ClearLog();
    f.Ticks(1);
    got.push_back(Observe(c.probe, f.card()));
    want.push_back(AsObserved(c.probe, expected));
  }
  EXPECT_EQ(got, want) << c.what;
}

// The slides run on the row tick as well, unlike players that skip it, so a row at speed 6 moves
// six times. Plain slides stop at 113 and 856; a tone portamento stops only at its target.
TEST(EffectsTest, SlidesAndTonePortamento) {
  // Some of the sums: 1FF takes 202 to -53, which is held at 113. With 350 a period of 214 goes to
  // 294 and 374, and the next step of 80 would pass 428, so it lands there. With 3FF, 214 goes to
  // 469 and 724, then to the target 870, beyond the slide limit. E2F would take 850 to 865 and is
  // held at 856; having acted on the row tick, it leaves the next tick alone.
  const TickCase cases[] = {
      {"1xx moves 6 x xx per row at speed 6, the row tick included; the period stays",
       {{1, 428, 0x1, 2}, {0, 0, 0, 0}},
       0,
       Probe::kPeriod,
       {426, 424, 422, 420, 418, 416, 416, 416}},
      {"1FF on 202 stops at 113", {{1, 202, 0x1, 0xFF}}, 0, Probe::kPeriod, {113, 113}},
      {"2FF on 808 stops at 856", {{1, 808, 0x2, 0xFF}}, 0, Probe::kPeriod, {856, 856}},
      {"300 after 305 keeps sliding at speed 5",
       {{1, 428, 0, 0}, {0, 214, 0x3, 5}, {0, 0, 0x3, 0}},
       1,
       Probe::kPeriod,
       {423, 418, 413, 408, 403, 398, 393, 388}},
      {"3xx after an ordinary note has no target and does nothing",
       {{1, 428, 0, 0}, {0, 0, 0x3, 5}},
       1,
       Probe::kWrittenPeriod,
       {-1, -1, -1, -1, -1, -1}},
      {"tone portamento writes the frequency on every tick, also at the target",
       {{1, 214, 0, 0}, {0, 428, 0x3, 0x50}},
       1,
       Probe::kWrittenPeriod,
       {294, 374, 428, 428, 428, 428}},
      {"the target is the cell's period as stored, with no slide clamp",
       {{1, 214, 0, 0}, {0, 870, 0x3, 0xFF}},
       1,
       Probe::kPeriod,
       {469, 724, 870, 870}},
      {"sample number without a period and 3xx: no slide on that row",
       {{1, 428, 0, 0}, {0, 214, 0x3, 0x10}, {1, 0, 0x3, 0x10}},
       2,
       Probe::kWrittenPeriod,
       {-1, -1, -1}},
      {"sample number without a period and 5xy: the volume reset, no slide of either kind",
       {{1, 428, 0xC, 20}, {0, 214, 0x3, 0x10}, {1, 0, 0x5, 0x20}},
       2,
       Probe::kVolume,
       {40, 40, 40},
       40},
      {"5xy: volume slide, then the portamento at the speed 3xx left",
       {{1, 214, 0, 0}, {0, 0, 0x3, 0x10}, {0, 428, 0x5, 0x20}},
       2,
       Probe::kPeriod,
       {230, 246, 262, 278, 294, 310},
       40},
      {"5xy slides the volume by x - y on every tick",
       {{1, 214, 0, 0}, {0, 0, 0x3, 0x10}, {0, 428, 0x5, 0x20}},
       2,
       Probe::kVolume,
       {42, 44, 46, 48, 50, 52},
       40},
      {"E13 slides once, written in place of the note's frequency",
       {{1, 428, 0xE, 0x13}},
       0,
       Probe::kWrittenPeriod,
       {425, -1}},
      {"E2F slides down once and clamps at 856",
       {{1, 850, 0xE, 0x2F}},
       0,
       Probe::kPeriod,
       {856, 856}},
      // The fine slides limit only the end they move towards, like 1xx and 2xx: a period that
      // a tone portamento took beyond 113..856 moves by y from where it is.
      {"E11 on a period above 856 (a portamento target) moves it by 1",
       {{1, 428, 0, 0}, {0, 870, 0x3, 0xFF}, {0, 0, 0xE, 0x11}},
       2,
       Probe::kPeriod,
       {869, 869}},
      {"E22 on a period below 113 (a portamento target) moves it by 2",
       {{1, 214, 0, 0}, {0, 100, 0x3, 0xFF}, {0, 0, 0xE, 0x22}},
       2,
       Probe::kPeriod,
       {102, 102}},
      {"E12 on a period above 856 writes the slid period's frequency",
       {{1, 428, 0, 0}, {0, 870, 0x3, 0xFF}, {0, 0, 0xE, 0x12}},
       2,
       Probe::kWrittenPeriod,
       {868, -1}},
  };
  for (const TickCase& c : cases) RunCase(c);
}

// Vibrato and arpeggio differ in what they leave behind: vibrato changes only the written
// frequency, while arpeggio stores each note it plays as the channel's period. The vibrato phase
// runs on from row to row, so the second rows here start where the first left off.
TEST(EffectsTest, VibratoArpeggio) {
  // With 448 the phase moves 16 a tick and the swing peaks at 15: 428 rises to 443 on the fifth
  // tick. After six ticks the phase is 96, so 400 goes on at 428 + 11 = 439, whereas 600 subtracts
  // and gives 417. With 48F on 113 the last tick would reach 92 and is held at 113. The arpeggio
  // plays the x note, the y note and then the base note, so 0C7 on 856 starts with 428, an octave
  // up.
  const TickCase cases[] = {
      {"448: phase steps of 16, the sine's half-wave above the note",
       {{1, 428, 0x4, 0x48}},
       0,
       Probe::kWrittenPeriod,
       {428, 434, 439, 442, 443, 442}},
      {"448 then 600: the same phase, swinging the other way",
       {{1, 428, 0x4, 0x48}, {0, 0, 0x6, 0x00}},
       1,
       Probe::kWrittenPeriod,
       {417, 422, 428, 434, 439, 442}},
      {"448 then 400: the same phase, the same swing",
       {{1, 428, 0x4, 0x48}, {0, 0, 0x4, 0x00}},
       1,
       Probe::kWrittenPeriod,
       {439, 434, 428, 422, 417, 414}},
      {"447 then 440: depth 7 kept, speed 4",
       {{1, 428, 0x4, 0x47}, {0, 0, 0x4, 0x40}},
       1,
       Probe::kWrittenPeriod,
       {437, 433, 428, 423, 419, 416}},
      {"vibrato leaves the period alone",
       {{1, 428, 0x4, 0x4F}},
       0,
       Probe::kPeriod,
       {428, 428, 428}},
      {"vibrato is slide-clamped",
       {{1, 113, 0x4, 0x8F}},
       0,
       Probe::kWrittenPeriod,
       {113, 134, 142, 134, 113, 113}},
      {"6xy slides the volume",
       {{1, 428, 0x4, 0x48}, {0, 0, 0x6, 0x02}},
       1,
       Probe::kVolume,
       {38, 36, 34},
       40},
      {"000 is no arpeggio", {{1, 428, 0, 0}}, 0, Probe::kWrittenPeriod, {428, -1, -1}},
      {"0C7 on 856: 428, 570, 856",
       {{1, 856, 0, 0xC7}},
       0,
       Probe::kWrittenPeriod,
       {428, 570, 856, 428, 570, 856}},
      {"0C7 on 214: note 35 at most, note 31 is 142",
       {{1, 214, 0, 0xC7}},
       0,
       Probe::kWrittenPeriod,
       {113, 142, 214, 113}},
      {"arpeggio leaves the period at the last note it played",
       {{1, 856, 0, 0xC7}, {0, 0, 0, 0}},
       1,
       Probe::kPeriod,
       {856, 856}},
  };
  for (const TickCase& c : cases) RunCase(c);
}

// Volume stays within 0 to 64. Slides are clamped at both ends, but a set volume above 64 turns
// into 0, so C41 is silent.
TEST(EffectsTest, VolumeCommandsAndTremolo) {
  // A37 applies both nibbles, 3 - 7 = -4 a tick, so 10 goes to 6, 2 and then 0. Tremolo 748
  // subtracts 0, 6, 11, 14, 15, 14 from 32 in its first six ticks; the next row goes on at phase
  // 96 with 11 and 6 and adds once the phase passes its middle.
  const TickCase cases[] = {
      {"A37 on 10 gives 6 after one tick",
       {{1, 428, 0xA, 0x37}},
       0,
       Probe::kVolume,
       {6, 2, 0, 0},
       10},
      {"A0F on 5 gives 0", {{1, 428, 0xA, 0x0F}}, 0, Probe::kVolume, {0, 0}, 5},
      {"AF0 on 60 gives 64", {{1, 428, 0xA, 0xF0}}, 0, Probe::kVolume, {64, 64}, 60},
      {"Axy ramps from the present volume on every tick",
       {{1, 428, 0xA, 0x01}},
       0,
       Probe::kRampTarget,
       {39, 38, 37},
       40},
      {"C40 gives 64", {{1, 428, 0xC, 0x40}}, 0, Probe::kVolume, {64}, 10},
      {"C41 gives silence, not full volume", {{1, 428, 0xC, 0x41}}, 0, Probe::kVolume, {0}},
      {"CFF gives silence", {{1, 428, 0xC, 0xFF}}, 0, Probe::kRampTarget, {0, -1}},
      {"EA5 on 62 gives 64", {{1, 428, 0xE, 0xA5}}, 0, Probe::kVolume, {64, 64}, 62},
      {"EB5 on 3 gives 0", {{1, 428, 0xE, 0xB5}}, 0, Probe::kVolume, {0, 0}, 3},
      {"748 on 32: down first, half ProTracker's depth; the volume stays",
       {{1, 428, 0x7, 0x48}},
       0,
       Probe::kRampTarget,
       {32, 26, 21, 18, 17, 18},
       32},
      {"tremolo leaves the channel volume alone",
       {{1, 428, 0x7, 0x48}},
       0,
       Probe::kVolume,
       {32, 32, 32},
       32},
      {"740 after 748: the same phase; its second half raises the volume",
       {{1, 428, 0x7, 0x48}, {0, 0, 0x7, 0x40}},
       1,
       Probe::kRampTarget,
       {21, 26, 32, 38, 43, 46},
       32},
  };
  for (const TickCase& c : cases) RunCase(c);
}

// Ticks of a row count from 1, the row tick itself. A parameter of 0 therefore never matches, and
// one above the speed is never reached before the next row. The retrigger is the exception in that
// it fires on each multiple, not once.
TEST(EffectsTest, CountersFireOnTickYOrNever) {
  // E93 starts the note on tick 1 with the row and again on ticks 3 and 6. E92 gives ticks 1, 2
  // and 4, so the third tick has no ramp.
  const TickCase cases[] = {
      {"EC0 never cuts", {{1, 428, 0xE, 0xC0}}, 0, Probe::kVolume, {64, 64, 64, 64, 64, 64}},
      {"EC3 cuts on the third tick",
       {{1, 428, 0xE, 0xC3}},
       0,
       Probe::kVolume,
       {64, 64, 0, 0, 0, 0}},
      {"EC1 cuts on the row tick", {{1, 428, 0xE, 0xC1}}, 0, Probe::kRampTarget, {0, -1}},
      {"ED0 drops the delayed note",
       {{1, 428, 0xE, 0xD0}},
       0,
       Probe::kNoteStarts,
       {0, 0, 0, 0, 0, 0}},
      {"ED1 starts the note on the row tick",
       {{1, 428, 0xE, 0xD1}},
       0,
       Probe::kNoteStarts,
       {1, 0, 0, 0, 0, 0}},
      {"ED3 starts the note on the third tick",
       {{1, 428, 0xE, 0xD3}},
       0,
       Probe::kNoteStarts,
       {0, 0, 1, 0, 0, 0}},
      {"ED7 at speed 6 never starts the note",
       {{1, 428, 0xE, 0xD7}, {0, 0, 0, 0}},
       0,
       Probe::kNoteStarts,
       {0, 0, 0, 0, 0, 0, 0}},
      {"E93 restarts on the third and sixth ticks, after the row's own start",
       {{1, 428, 0xE, 0x93}},
       0,
       Probe::kNoteStarts,
       {1, 0, 1, 0, 0, 1}},
      {"E90 never restarts", {{1, 428, 0xE, 0x90}}, 0, Probe::kNoteStarts, {1, 0, 0, 0, 0, 0}},
      {"E92 on a cell without a note restarts nothing",
       {{1, 428, 0, 0}, {0, 0, 0xE, 0x92}},
       1,
       Probe::kNoteStarts,
       {0, 0, 0, 0}},
      {"the retrigger ramps from silence to the volume",
       {{1, 428, 0xE, 0x92}},
       0,
       Probe::kRampTarget,
       {64, 64, -1, 64}},
  };
  for (const TickCase& c : cases) RunCase(c);
}

TEST(EffectsTest, TheArpeggioStepIsNeverReset) {
  // At speed 5 a row of 0C7 ends after steps 0, 1, 2, 0, 1: the next arpeggio goes on at step 2.
  ModuleBuilder b;
  b.Sample(1, test::WaveSample(1000))
      .Cell(0, 0, 0, 1, 856, 0x0, 0xC7)
      .Cell(0, 0, 1, 0, 0, 0xF, 5)
      .Cell(0, 1, 0, 0, 0, 0x0, 0x47);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  // Six ticks reach the first row and four more finish it, since the speed command in channel 1
  // already shortens this same row to five.
  f.Ticks(6 + 4);
  std::vector<int> periods;
  for (int i = 0; i < 3; ++i) {
    f.Ticks(1);
    periods.push_back(Sequencer.channels[0].period);
  }
  // Step 2 is the base note 856; then steps 0 and 1 add 4 and 7 semitones, giving 678 and 570. A
  // reset at the new row would have put 678 first.
  EXPECT_EQ(periods, (std::vector<int>{856, 678, 570}));
}

TEST(EffectsTest, NoteDelayStartsTheWholeCellLater) {
  // ED2 with sample 2 and period 214: nothing of the cell on the row tick, then sample, volume
  // and note together on the second tick.
  ModuleBuilder b;
  ModSample one, two;
  one.data = test::WaveBytes(1000);
  one.volume = 50;
  two.data = test::WaveBytes(1000, 2);
  two.volume = 20;
  b.Sample(1, one).Sample(2, two).Cell(0, 0, 0, 1, 428).Cell(0, 1, 0, 2, 214, 0xE, 0xD2);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  // Tick 12 is the row tick of row 1. The old sample, volume and period must all still stand
  // there, since a cell applied in part would be heard as a glitch.
  f.Ticks(12);
  // A reference, so the checks after the next tick read the live channel and not a copy.
  const ChannelState& ch = Sequencer.channels[0];
  EXPECT_EQ(ch.sample, 1);
  EXPECT_EQ(ch.volume, 50);
  EXPECT_EQ(ch.period, 428);
  f.Ticks(1);
  EXPECT_EQ(ch.sample, 2);
  EXPECT_EQ(ch.volume, 20);
  EXPECT_EQ(ch.period, 214);
  EXPECT_EQ(ch.notePeriod, 214);
  // The channel state alone would not show that the card was told: the voice's address must lie in
  // the second sample's memory.
  EXPECT_EQ(f.card().VoiceRegister(0, 0x0A), AddressHigh(Module.sampleTable[2].dramStart));
}

TEST(EffectsTest, PanningSpeedAndTempo) {
  ModuleBuilder b;
  b.Cell(0, 0, 1, 0, 0, 0xE, 0x87)
      .Cell(0, 1, 0, 0, 0, 0xF, 0x00)
      .Cell(0, 2, 0, 0, 0, 0xF, 0x1F)
      .Cell(0, 3, 0, 0, 0, 0xF, 0x20)
      .Cell(0, 4, 0, 0, 0, 0xF, 0x7D)
      .Cell(0, 5, 0, 0, 0, 0xF, 0x01);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  f.FirstRow();
  EXPECT_EQ(f.card().VoiceRegister(1, 0x0C), 7);  // E87: voice 1's pan at once

  f.Ticks(6);  // F00 changes nothing
  EXPECT_EQ(Sequencer.speed, 6);
  EXPECT_EQ(Sequencer.tempo, 125);
  f.Ticks(6);  // F1F: speed 31, and this row already lasts 31 ticks
  EXPECT_EQ(Sequencer.speed, 31);
  // The new speed reloads the countdown of the row that carries it; otherwise this row would still
  // end after six ticks.
  EXPECT_EQ(Sequencer.tickCountdown, 31);
  EXPECT_EQ(Sequencer.rowsRead, 3u);
  f.Ticks(30);
  EXPECT_EQ(Sequencer.rowsRead, 3u);
  // Parameters below 20h set the speed and those from 20h on the tempo. The divisor is about
  // 2,982,950 / tempo: 23,864 for 125, but about 93,217 for 32, which exceeds 16 bits and is held
  // at 65,535.
  f.Ticks(1);  // F20: tempo 32, divisor 65,535, the timer reprogrammed at once; speed untouched
  EXPECT_EQ(Sequencer.rowsRead, 4u);
  EXPECT_EQ(Sequencer.tempo, 32);
  EXPECT_EQ(Sequencer.timerDivisor, 65'535);
  EXPECT_EQ(f.machine().pc().pit.Divisor(), 65'535u);
  EXPECT_EQ(Sequencer.speed, 31);
  f.Ticks(31);  // F7D restores tempo 125
  EXPECT_EQ(Sequencer.tempo, 125);
  EXPECT_EQ(f.machine().pc().pit.Divisor(), 23'864u);
  f.Ticks(31);  // F01: one tick a row
  // The speed of 1 took effect on the row just read, so a single tick brings the seventh row.
  f.Ticks(1);
  EXPECT_EQ(Sequencer.rowsRead, 7u);
}

TEST(EffectsTest, TempoIsProgrammedThroughTheTimerPorts) {
  ModuleBuilder b;
  b.Cell(0, 0, 0, 0, 0, 0xF, 0xFF);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  // Keeps only writes to the timer's counter and control ports, in order, because the order is
  // what the timer depends on.
  struct PortLog : machine::IoObserver {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;
    void OnAccess(std::uint16_t port, int, bool isWrite, std::uint16_t value) override {
      if (isWrite && (port == 0x40 || port == 0x43)) writes.emplace_back(port, value);
    }
  } log;
  // Attached after the start, so programming done while loading and starting is not logged. It is
  // detached before the checks because the log is a local object and the bus must not keep a
  // pointer to it.
  f.machine().pc().bus.AddObserver(&log);
  f.FirstRow();
  f.machine().pc().bus.RemoveObserver(&log);
  // 11,698 = 0x2DB2.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {
      {0x43, 0x36}, {0x40, 0xB2}, {0x40, 0x2D}};
  // The control word announces low byte then high byte for counter 0, so B2h has to come before
  // 2Dh; swapped, they would load a different divisor.
  EXPECT_EQ(log.writes, expected);
}

}  // namespace
}  // namespace qex
