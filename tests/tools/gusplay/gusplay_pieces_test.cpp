// gusplay's pieces on their own: the keys' bytes, the lines fitted to a width, the gain, and the
// order of a directory's modules.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_machine.h"
#include "tools/gusplay/gain.h"
#include "tools/gusplay/keys.h"
#include "tools/gusplay/playlist.h"
#include "tools/gusplay/position_line.h"

namespace qex::gusplay {
namespace {

using C = Command;

TEST(GusplayKeyDecoderTest, TellsKeysAndSequencesApart) {
  struct Case {
    std::vector<std::string> chunks;  // as read, one read after another
    std::vector<C> commands;
    bool flush;  // nothing more came after the last chunk
  };
  const Case cases[] = {
      {{" qnp+-*/="},
       {C::kPause, C::kQuit, C::kNextFile, C::kPreviousFile, C::kLouder, C::kQuieter, C::kLouder,
        C::kQuieter, C::kLouder},
       false},
      // Loop, solo, help (both keys), channels 1, 9 and 10.
      {{"lsh?190"},
       {C::kLoop, C::kSolo, C::kHelp, C::kHelp, C::kChannel1, C::kChannel9, C::kChannel10},
       false},
      {{"\x1b[A\x1b[B\x1b[C\x1b[D"},
       {C::kForward, C::kBack, C::kNextOrder, C::kPreviousOrder},
       false},
      {{"\x1bOC\x1bOD"}, {C::kNextOrder, C::kPreviousOrder}, false},
      // Ctrl+Right and the like: the final byte counts.
      {{"\x1b[1;5C"}, {C::kNextOrder}, false},
      // A sequence cut between two reads.
      {{"\x1b", "[", "C"}, {C::kNextOrder}, false},
      {{"\x1b[1;", "5D"}, {C::kPreviousOrder}, false},
      // Esc alone, once nothing follows; twice.
      {{"\x1b"}, {C::kQuit}, true},
      {{"\x1b\x1b"}, {C::kQuit, C::kQuit}, true},
      // Keys that mean nothing: letters, F5 (ESC [ 1 5 ~), Alt+x, Home; Alt+1 is no channel key.
      {{"xyz\x1b[15~\x1bx\x1b[H \x1b"
        "1"},
       {C::kPause},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.chunks));
    KeyDecoder decoder;
    std::vector<C> got;
    for (const std::string& chunk : c.chunks) {
      const auto commands = decoder.Feed(chunk);
      got.insert(got.end(), commands.begin(), commands.end());
    }
    EXPECT_EQ(decoder.Pending(), c.flush);
    const auto flushed = decoder.Flush();
    got.insert(got.end(), flushed.begin(), flushed.end());
    EXPECT_EQ(got, c.commands);
  }
  EXPECT_EQ(ChannelOf(C::kChannel1), 1);
  EXPECT_EQ(ChannelOf(C::kChannel10), 10);
  EXPECT_EQ(ChannelOf(C::kLoop), 0);
}

TEST(GusplayLinesTest, StayNarrowerThanTheTerminal) {
  Position wide;
  wide.orderPosition = 127;
  wide.songLength = 128;
  wide.pattern = 255;
  wide.row = 63;
  wide.elapsed = 599 * machine::kTicksPerSecond;
  wide.total = 600 * machine::kTicksPerSecond;
  wide.gainTenthsDb = -125;
  wide.clipping = true;
  wide.paused = true;
  Position plain;
  plain.orderPosition = 3;
  plain.songLength = 9;
  plain.pattern = 2;
  plain.row = 17;
  plain.elapsed = 12 * machine::kTicksPerSecond;
  plain.total = 69 * machine::kTicksPerSecond;
  Position looped = plain;
  looped.looping = true;
  looped.channels = "muted 2,4-6";
  looped.paused = true;
  Position repeated = plain;
  repeated.pass = 2;
  repeated.passes = 3;
  repeated.channels = "solo 1";
  for (const Position& p : {wide, plain, looped, repeated}) {
    for (std::size_t width = 0; width <= 160; ++width) {
      SCOPED_TRACE(width);
      const std::string line = PositionLine(p, width);
      EXPECT_LT(line.size(), std::max<std::size_t>(width, 1));
      // Down to 12 columns the line says how far the song is, and that it is paused.
      if (width >= 12) {
        EXPECT_NE(line.find(p.elapsed == wide.elapsed ? "9:59" : "0:12"), std::string::npos)
            << line;
      }
      if (width >= 12 && p.paused) {
        EXPECT_NE(line.find("paused"), std::string::npos) << line;
      }
      EXPECT_LT(KeyLine(width).size(), std::max<std::size_t>(width, 1));
    }
  }
  EXPECT_EQ(PositionLine(plain, 80), "order   3/9    pattern   2  row 17  0:12.00 / 1:09.00");
  EXPECT_EQ(PositionLine(wide, 120),
            "order 127/128  pattern 255  row 63  9:59.00 / 10:00.00  -12.5 dB  clipped  paused");
  EXPECT_EQ(PositionLine(looped, 100),
            "order   3/9    pattern   2  row 17  0:12.00 / 1:09.00  loop  muted 2,4-6  paused");
  EXPECT_EQ(PositionLine(repeated, 100),
            "order   3/9    pattern   2  row 17  0:12.00 / 1:09.00  pass 2/3  solo 1");
  EXPECT_EQ(PositionLine(looped, 40), "3/9 0:12/1:09 loop muted 2,4-6 paused");
}

TEST(GusplayGainTest, ScalesRoundsAndCountsWhatItClips) {
  struct Case {
    int tenthsDb;
    std::vector<std::int16_t> in, out;
    std::uint64_t clipped;
  };
  const Case cases[] = {
      {0, {32767, -32768, 1, -1}, {32767, -32768, 1, -1}, 0},
      // +6 dB is 1.9953 times: 1000 is 1995.3, 3 is 5.99 (6), -3 is -6.
      {60,
       {1000, -1000, 3, -3, 16000, 17000, -17000},
       {1995, -1995, 6, -6, 31924, 32767, -32768},
       2},
      // -6 dB: 0.50119 times; the halves round away from zero.
      {-60, {1000, -1000, 1, 32767, -32768}, {501, -501, 1, 16422, -16423}, 0},
      {300, {2000, -1037, 1035}, {32767, -32768, 32730}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tenthsDb);
    Gain gain(c.tenthsDb);
    EXPECT_EQ(gain.Unity(), c.tenthsDb == 0);
    std::vector<std::int16_t> samples = c.in;
    gain.Apply(samples.data(), samples.size());
    EXPECT_EQ(samples, c.out);
    EXPECT_EQ(gain.Clipped(), c.clipped);
    EXPECT_EQ(gain.Samples(), c.in.size());
  }
  // The headroom: the largest tenth of a decibel that leaves the loudest sample whole.
  Gain gain(0);
  std::vector<std::int16_t> loud = {-16384, 100};
  gain.Apply(loud.data(), loud.size());
  EXPECT_EQ(gain.HeadroomTenthsDb(), 60);  // 6.02 dB
  for (const int tenths : {60, 61}) {
    Gain trial(tenths);
    std::vector<std::int16_t> again = {-16384, 100};
    trial.Apply(again.data(), again.size());
    EXPECT_EQ(trial.Clipped(), tenths == 60 ? 0u : 1u) << tenths;
  }
  gain.Restart();
  EXPECT_EQ(gain.Clipped(), 0u);
  EXPECT_EQ(gain.Peak(), 0);
  // The range of --gain holds for the keys too.
  gain.Set(450);
  EXPECT_EQ(gain.TenthsDb(), kMaxGainTenthsDb);
  gain.Set(-450);
  EXPECT_EQ(gain.TenthsDb(), kMinGainTenthsDb);
}

TEST(GusplayPlaylistTest, ADirectoryGivesItsModulesInNameOrder) {
  const test::TemporaryDirectory dir, empty;
  for (const char* name : {"b.mod", "a.MOD", "mod.tune", "bad.mod", "notes.txt", "mod.", "x.mods"})
    std::ofstream(dir.Path() / name) << "x";
  std::filesystem::create_directory(dir.Path() / "sub.mod");
  std::ofstream(dir.Path() / "sub.mod" / "deep.mod") << "x";
  std::filesystem::create_symlink(dir.Path() / "b.mod", dir.Path() / "link.mod");
  const auto list = MakePlaylist({(dir.Path() / "notes.txt").string(), dir.Path().string(),
                                  empty.Path().string(), "missing.mod"});
  std::vector<std::string> names, problems;
  for (const PlaylistEntry& e : list) {
    names.push_back(e.file.filename().string());
    problems.push_back(e.problem);
  }
  const std::string emptyName = empty.Path().filename().string();
  // A file named on the command line plays whatever its name; in a directory, only modules do.
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "a.MOD", "b.mod", "bad.mod", "link.mod",
                                             "mod.tune", emptyName, "missing.mod"}));
  EXPECT_EQ(problems[6], "the directory holds no modules (*.mod or mod.*)");
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 7}) EXPECT_EQ(problems[i], "") << names[i];
}

}  // namespace
}  // namespace qex::gusplay
