// gusplay as a user runs it: what it prints, what it renders, and how it refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "machine/audio.h"
#include "machine/time.h"
#include "support/module_builder.h"
#include "support/option_lists.h"
#include "support/test_machine.h"

namespace qex {
namespace {

// QEX_TESTDATA_DIR has to be a string literal, since it is joined to "/mods/" at compile time. The
// path is not checked here, so a misspelt name shows up as an error from the program under test.
std::string Mod(const char* name) {
  return std::string(QEX_TESTDATA_DIR "/mods/") + name;
}

// Works from the file's size alone: 44 bytes of header, then 4 bytes a frame, two 16-bit samples.
// A file of 441,044 bytes holds 110,250 frames, or 2.5 seconds at 44,100 Hz. The subtraction is
// unsigned, so the file must have its whole header.
std::uintmax_t WavFrames(const std::filesystem::path& path) {
  return (std::filesystem::file_size(path) - 44) / 4;
}

// An environment variable set for the programs the test starts, restored afterwards.
class ScopedEnv {
 public:
  // The name is kept as a bare pointer and used again in the destructor, so it must outlive the
  // object; the callers pass string literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // good once the variable is changed.
    if (old != nullptr) old_ = old;
    // Kept apart from old_ so that a variable that was set but empty is put back as empty, while
    // one that was not set is removed again.
    had_ = old != nullptr;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The driver set here replaces whatever the calling test has put in SDL_AUDIODRIVER until the
// program has ended. Tests that want another driver therefore call test::RunProcess themselves.
test::ProcessResult Gusplay(std::vector<std::string> args) {
  args.insert(args.begin(), QEX_GUSPLAY_BINARY);
  // Without --wav gusplay plays on the audio device: SDL's silent one, in real time.
  const ScopedEnv silent("SDL_AUDIODRIVER", "dummy");
  return test::RunProcess(args);
}

TEST(GusplayTest, PrintsTheModuleAndRendersTheGivenSeconds) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory out;
  const auto wav = out.Path() / "two.wav";
  const auto r = Gusplay({Mod("high-score.mod"), "--seconds", "2.5", "--wav", wav.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("title     \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("channels  4 (M.K.)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("patterns  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("samples   "), std::string::npos) << r.out;
  // The song's length comes before it plays, whatever length is asked for.
  EXPECT_NE(r.out.find("length    1:09.24 (one pass)\nplayed    0:02.50\n"), std::string::npos)
      << r.out;
  // The fraction of a second counts too: 88,200 frames for two seconds and 22,050 for the half
  // make 110,250.
  EXPECT_EQ(WavFrames(wav), 2u * 44'100 + 22'050);
  EXPECT_TRUE(r.err.empty()) << "no position display when standard error is no terminal";
}

TEST(GusplayTest, RendersOnePassByDefault) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // high-score.mod: 576 rows at 120 ms, after the 120 ms before the first row.
  test::TemporaryDirectory out;
  const auto wav = out.Path() / "pass.wav";
  const auto r = Gusplay({Mod("high-score.mod"), "--wav", wav.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 577 rows of 120 ms are 69.24 seconds, printed as 1:09.24; the wait before the first row is
  // counted in the length.
  EXPECT_NE(r.out.find("played    1:09.24 (one pass)\n"), std::string::npos) << r.out;
  // The pass ends at the tick that reads the first row again: 577 rows of 6 ticks of 23,864
  // timer clocks after StartPlayback.
  const machine::Ticks end = 577ULL * 6 * 23'864 * machine::kTicksPerPitClock;
  // The expected count comes from the machine's own conversion of ticks to frames, so the test
  // holds the render to the exact tick and rounds as the machine does. The ULL in the product
  // above keeps it in 64 bits.
  EXPECT_EQ(WavFrames(wav), machine::OutputFramesBefore(end));
}

// The modules are built here, so this test runs without the shared ones.
TEST(GusplayTest, PlaysAFifteenSampleAndACutShortModuleAndSaysWhatIsCut) {
  test::TemporaryDirectory dir;
  test::ModuleBuilder b;
  b.FifteenSamples().Sample(1, test::WaveSample(400)).Cell(0, 0, 0, 1, 428);
  std::vector<std::uint8_t> file = b.Build();
  dir.Write("whole.mod", file);
  // Sample data comes last in a MOD file, so taking 100 bytes off the end shortens the 400-byte
  // sample 1 and leaves header and pattern whole. That is why the message expected below names
  // sample 1 and 100 bytes.
  file.resize(file.size() - 100);
  dir.Write("cut.mod", file);
  const auto whole = Gusplay({(dir.Path() / "whole.mod").string(), "--seconds", "0.2", "--wav",
                              (dir.Path() / "whole.wav").string()});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(whole.out.find("channels  4 (15 samples, no tag)\n"), std::string::npos) << whole.out;
  EXPECT_TRUE(whole.err.empty()) << whole.err;
  const auto cut = Gusplay({(dir.Path() / "cut.mod").string(), "--seconds", "0.2", "--wav",
                            (dir.Path() / "cut.wav").string()});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_EQ(cut.err, "gusplay: " + (dir.Path() / "cut.mod").string() +
                         ": the file ends 100 bytes short of its module: sample 1 cut short; "
                         "playing what is there\n");
  // The cut module still fills the time asked for: 0.2 seconds of 44,100 frames are 8,820.
  EXPECT_EQ(WavFrames(dir.Path() / "cut.wav"), 8'820u);
}

TEST(GusplayTest, ReadsAModuleFromAnyPath) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory dir;
  // A backslash and a space are ordinary characters in a POSIX file name. The name must reach the
  // file system as it stands, with the backslash not taken for a directory separator.
  const auto odd = dir.Path() / "a\\b c.mod";
  std::filesystem::copy_file(Mod("over-theme.mod"), odd);
  const auto r = Gusplay({odd.string(), "--seconds", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("played    0:01.00\n"), std::string::npos) << r.out;
}

TEST(GusplayTest, PlaysOnTheAudioDeviceInRealTimeWithoutWav) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // A steady clock, since a change of the system's time during the run would spoil the measured
  // interval.
  const auto start = std::chrono::steady_clock::now();
  const auto r = Gusplay({Mod("high-score.mod"), "--seconds", "1"});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("played    0:01.00\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // Held back by the device: a second of sound takes most of a second, where rendering it
  // unheard takes a few milliseconds.
  EXPECT_GE(took, std::chrono::milliseconds(500));

  // No device: one line, and the module is rendered unheard.
  const ScopedEnv none("SDL_AUDIODRIVER", "no-such-driver");
  // Started directly, because Gusplay() would put the silent driver back in place of the one that
  // does not exist.
  const auto quiet =
      test::RunProcess({QEX_GUSPLAY_BINARY, Mod("high-score.mod"), "--seconds", "1"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_NE(quiet.out.find("played    0:01.00\n"), std::string::npos) << quiet.out;
  // rfind with position 0 tests for a prefix. The text after the bracket is SDL's own and may
  // differ between versions, so it is left open.
  EXPECT_EQ(quiet.err.rfind("gusplay: no audio device (", 0), 0u) << quiet.err;
  EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
}

// The exit codes tell two kinds of refusal apart: 1 for a module that cannot be played, 2 for a
// command line that cannot be carried out, which includes an output that cannot be written.
TEST(GusplayTest, RefusesWhatItCannotPlay) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory out;
  const auto taken = out.Path() / "taken.wav";
  const auto pipe = out.Path() / "pipe.wav";
  const auto tiny = out.Path() / "tiny.mod";
  // Serves two cases: as the module argument it is a directory without modules, and as the target
  // of --wav it is a directory where a file should go.
  std::filesystem::create_directory(taken);
  // Opening a FIFO for writing normally waits for a reader, so a program that did not look at the
  // file's type first could hang here instead of refusing.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The first 500 bytes of a module: less than its header.
  {
    std::ifstream in(Mod("high-score.mod"), std::ios::binary);
    std::string head(500, '\0');
    in.read(head.data(), 500);
    // The stream is a temporary, closed at the end of the statement, so all 500 bytes are in the
    // file before a case reads it.
    std::ofstream(tiny, std::ios::binary) << head;
  }
  // The reason is looked for as a part of the message, so a row gives just the words that tell its
  // refusal from the others.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* reason;
  };
  const Case cases[] = {
      {{Mod("area1-game2.mod")}, 1, "not a MOD module: an XM module (FastTracker 2)"},
      {{tiny.string()}, 1, "too short to be a module: 500 bytes"},
      {{(out.Path() / "missing.mod").string()}, 1, "cannot open the file: it does not exist"},
      {{taken.string()}, 1, "the directory holds no modules (*.mod or mod.*)"},
      {{Mod("high-score.mod"), "second.mod", "--wav", "x.wav"}, 2, "'second.mod' is a second"},
      {{}, 2, "which module?"},
      {{Mod("high-score.mod"), "--seconds", "0"}, 2, "--seconds needs"},
      {{Mod("high-score.mod"), "--seconds", "1.2345"}, 2, "--seconds needs"},
      {{Mod("high-score.mod"), "--wav"}, 2, "--wav needs"},
      {{Mod("high-score.mod"), "--loud"}, 2, "unknown option"},
      {{Mod("high-score.mod"), "--wav", (out.Path() / "no" / "x.wav").string()}, 2, "cannot write"},
      {{Mod("high-score.mod"), "--wav", taken.string()}, 2, "is a directory"},
      {{Mod("high-score.mod"), "--wav", pipe.string()}, 2, "not a regular file"},
      {{Mod("high-score.mod"), "--seconds", "1", "--seconds", "2"}, 2, "given twice"},
      {{Mod("high-score.mod"), "--gain", "31"}, 2, "--gain needs decibels from -30 to 30"},
      {{Mod("high-score.mod"), "--gain", "3.25"}, 2, "--gain needs decibels"},
      {{Mod("high-score.mod"), "--gain"}, 2, "--gain needs decibels"},
      {{Mod("high-score.mod"), "--rules", "amiga"}, 2, "--rules needs intro or protracker"},
      {{Mod("high-score.mod"), "--repeat", "101"}, 2, "--repeat needs how many times"},
      {{Mod("high-score.mod"), "--repeat", "-1"}, 2, "--repeat needs how many times"},
      {{Mod("high-score.mod"), "--repeat", "0", "--wav", "x.wav"}, 2, "--repeat 0 plays until"},
      {{Mod("high-score.mod"), "--mute", "0"}, 2, "--mute needs channels from 1 to 32"},
      {{Mod("high-score.mod"), "--solo", "3-2"}, 2, "--solo needs channels"},
      {{Mod("high-score.mod"), "--mute", "1,,2"}, 2, "--mute needs channels"},
      {{Mod("high-score.mod"), "--solo", "33"}, 2, "--solo needs channels"},
      {{Mod("high-score.mod"), "--stems", "d", "--wav", "x.wav"}, 2, "leave out --wav"},
      {{Mod("high-score.mod"), "--stems", "d", "--gain", "2"}, 2, "leave out --gain"},
      {{Mod("high-score.mod"), "second.mod", "--stems", "d"}, 2, "'second.mod' is a second"},
      {{Mod("high-score.mod"), "--info", "--wav", "x.wav"}, 2, "--info plays nothing"},
      {{Mod("high-score.mod"), "--stems", (out.Path() / "tiny.mod").string()},
       2,
       "cannot make the directory"},
  };
  for (const Case& c : cases) {
    const auto r = Gusplay(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.reason;
    // The three checks on standard error belong together: the message starts with the program's
    // name, holds the reason, and has exactly one newline, so no usage text or second complaint
    // follows it.
    EXPECT_EQ(r.err.rfind("gusplay: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    if (c.exitCode == 1) {
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The names are those the test made itself: no refused run may leave a WAV file, a temporary
  // file or a directory for stems. They are sorted first because a directory is listed in no fixed
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"pipe.wav", "taken.wav", "tiny.mod"}));
  // The list of names would look the same if the FIFO had been replaced by an ordinary file, so
  // its type is checked as well.
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// gusplay(1) lists the very options of --help, with the same values and in the same order: both
// come from one table.
TEST(GusplayTest, TheManPageListsTheOptionsOfHelp) {
  const auto help = Gusplay({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> fromHelp = test::HelpOptions(help.out);
  // Without a lower bound, two lists that both came out empty would compare equal, and the test
  // would pass without comparing anything.
  ASSERT_GE(fromHelp.size(), 11u) << help.out;
  EXPECT_EQ(test::ManualOptions(
                test::ReadLines(std::filesystem::path(QEX_BUILD_DIR) / "man" / "gusplay.1")),
            fromHelp);
}

// Gives the samples interleaved, two for each frame, so a file of 44,100 frames yields 88,200
// values. The bytes go straight into 16-bit integers, which fits WAV's little-endian samples on a
// little-endian host.
std::vector<std::int16_t> WavSamples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(44);
  std::vector<std::int16_t> samples(WavFrames(path) * 2);
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
  return samples;
}

// The modules the player loads, as the shared test files hold them.
const char* const kSharedModules[] = {
    "area1-game.mod", "area2-game.mod", "area3-game.mod", "fridge-in-space_from_reg-zbb.mod",
    "high-score.mod", "over-theme.mod", "tecnoballz.mod"};

// Renders three seconds of each module as stems, adds the channel files together and compares the
// sum with the mix. The sum has to match exactly, so no channel may be rounded or scaled
// differently on its own than in the mix.
TEST(GusplayTest, StemsAddUpToTheMixSampleForSampleOnEveryModule) {
  QEX_SKIP_WITHOUT_TESTDATA();
  for (const char* name : kSharedModules) {
    SCOPED_TRACE(name);
    test::TemporaryDirectory out;
    const auto dir = out.Path() / "stems";
    const auto r = Gusplay({Mod(name), "--seconds", "3", "--stems", dir.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::filesystem::path> channels;
    std::filesystem::path mix;
    // Sorts the files by name: one beginning with "mix-" is the mix, and any other adds a new
    // entry to the channels. The assignment below goes to whichever path was chosen, and
    // emplace_back runs only for a channel.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string file = e.path().filename().string();
      ASSERT_TRUE(file.ends_with(".wav")) << file;
      (file.starts_with("mix-") ? mix : channels.emplace_back()) = e.path();
    }
    // Needed before the look at channels[0], as the directory may list its files in any order.
    std::sort(channels.begin(), channels.end());
    ASSERT_FALSE(mix.empty());
    ASSERT_EQ(channels.size(), 4u);  // the shared modules are 4-channel ones
    EXPECT_EQ(channels[0].filename().string().substr(0, 3), "01-");
    const std::vector<std::int16_t> sound = WavSamples(mix);
    ASSERT_EQ(sound.size(), 2u * 3 * 44'100);
    // Summed in 32 bits, because four 16-bit samples can exceed the 16-bit range: 4 times 32,767
    // is 131,068. A narrower sum could wrap and hide a difference.
    std::vector<std::int32_t> sum(sound.size(), 0);
    for (const auto& channel : channels) {
      const std::vector<std::int16_t> part = WavSamples(channel);
      ASSERT_EQ(part.size(), sound.size());
      for (std::size_t i = 0; i < part.size(); ++i) sum[i] += part[i];
    }
    // The differences are counted and checked once, so a mismatch gives a single failure with its
    // size instead of up to 264,600 separate ones.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) differ += sum[i] != sound[i];
    EXPECT_EQ(differ, 0u);
    // Silent stems would add up to a silent mix and pass the comparison above, so at least one
    // sample must differ from zero.
    EXPECT_NE(std::count(sound.begin(), sound.end(), 0), static_cast<long>(sound.size()));
    // The mix is the sound --wav writes.
    if (std::string(name) == "high-score.mod") {
      const auto wav = out.Path() / "same.wav";
      ASSERT_EQ(Gusplay({Mod(name), "--seconds", "3", "--wav", wav.string()}).exitCode, 0);
      EXPECT_EQ(WavSamples(wav), sound);
      EXPECT_EQ(mix.filename(), "mix-high-score.wav");
    }
  }
}

TEST(GusplayTest, MuteAndSoloLeaveChannelsOutOfTheMix) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory out;
  // Each call writes over the same x.wav and reads it back before returning, so the results can be
  // compared although the file is gone by the next call.
  auto render = [&](std::vector<std::string> options) {
    const auto wav = out.Path() / "x.wav";
    options.insert(options.begin(),
                   {Mod("over-theme.mod"), "--seconds", "4", "--wav", wav.string()});
    const auto r = Gusplay(options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return WavSamples(wav);
  };
  const std::vector<std::int16_t> all = render({});
  // Three ways to leave channel 1 alone must give the same samples. The last one solos 1 to 3 and
  // mutes 2 and 3, so a channel that is both soloed and muted stays silent.
  const std::vector<std::int16_t> soloFirst = render({"--solo", "1"});
  EXPECT_EQ(render({"--mute", "2-4"}), soloFirst);
  EXPECT_EQ(render({"--solo", "1-3", "--mute", "2,3"}), soloFirst);
  // Guards the comparisons above, which would also hold if the program ignored both options.
  EXPECT_NE(soloFirst, all);
  const std::vector<std::int16_t> none = render({"--mute", "1-4"});
  EXPECT_EQ(std::count(none.begin(), none.end(), 0), static_cast<long>(none.size()));
  // Channels it does not have: said once, and the rest plays.
  const auto wav = out.Path() / "y.wav";
  // Channel 9 lies within the 1 to 32 that the options accept, but this module has four channels.
  // That is a remark on standard error and not a refusal, so the exit code stays 0.
  const auto r =
      Gusplay({Mod("over-theme.mod"), "--seconds", "1", "--mute", "3,9", "--wav", wav.string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("--mute and --solo name channels it does not have (4)"), std::string::npos)
      << r.err;
}

TEST(GusplayTest, RepeatPlaysThePassesOnAndInfoPlaysNothing) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory out;
  const auto once = out.Path() / "once.wav";
  const auto twice = out.Path() / "twice.wav";
  ASSERT_EQ(Gusplay({Mod("high-score.mod"), "--wav", once.string()}).exitCode, 0);
  const auto r = Gusplay({Mod("high-score.mod"), "--repeat", "2", "--wav", twice.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The song's loop takes it back to its first row read, 120 ms after the start: the second
  // pass is 576 rows.
  EXPECT_NE(r.out.find("length    2:18.36 (2 passes)\nplayed    2:18.36 (2 passes)\n"),
            std::string::npos)
      << r.out;
  // 577 + 576 = 1,153 rows of 120 ms are 138.36 seconds, the 2:18.36 printed above. The wait
  // before the first row is counted once, not once for each pass.
  const machine::Ticks end = (577ULL + 576) * 6 * 23'864 * machine::kTicksPerPitClock;
  EXPECT_EQ(WavFrames(twice), machine::OutputFramesBefore(end));
  // The first pass is the one-pass render, and the song played on after it.
  const std::vector<std::int16_t> first = WavSamples(once);
  const std::vector<std::int16_t> both = WavSamples(twice);
  // Compares as many samples as the shorter render holds, so the longer one may go on after them.
  // A player that started afresh for the second pass, or changed the first one, would show here or
  // in the frame count.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin()));

  const auto info = Gusplay({Mod("high-score.mod"), Mod("over-theme.mod"), "--info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("length    1:09.24 (one pass)\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("title     \"over-theme\""), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("played"), std::string::npos) << info.out;
  EXPECT_EQ(info.err, "") << "no audio device is opened";
}

TEST(GusplayTest, AnInterruptedRenderLeavesNoWavFile) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory out;
  const auto wav = out.Path() / "long.wav";
  // The sound written so far, in the temporary file beside the WAV file.
  auto written = [&] {
    // The program may remove or rename its file between the listing and the look at its size. The
    // overloads with an error code turn that into a size of 0, where the others would throw out of
    // the test.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(out.Path(), ec))
      if (e.path().filename().string().rfind("long.wav.part", 0) == 0) {
        const std::uintmax_t size = std::filesystem::file_size(e.path(), ec);
        return ec ? 0 : size;
      }
    // The type is spelt out because both returns of the lambda must deduce the same one; a plain 0
    // would be an int.
    return std::uintmax_t{0};
  };
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::error_code ec;
    // A day of sound, stopped once a few seconds of it are written.
    const auto r = test::InterruptProcess(
        {QEX_GUSPLAY_BINARY, Mod("high-score.mod"), "--seconds", "86400", "--wav", wav.string()},
        signal, [&] { return written() > 1'000'000; });
    // The shell's convention for a program ended by a signal: SIGINT is 2 and gives 130, SIGTERM
    // is 15 and gives 143. The signal is sent after 1,000,000 bytes, which is about 5.7 seconds of
    // sound at 176,400 bytes a second.
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    EXPECT_EQ(r.err, std::string("gusplay: stopped by ") +
                         (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                         "; the unfinished WAV file is removed\n");
    EXPECT_EQ(r.out.find("played "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
    // Clears what a failed round left behind. An old temporary file would make written() exceed
    // its limit at once in the next round, and the signal would come before that render had begun.
    for (const auto& e : std::filesystem::directory_iterator(out.Path()))
      std::filesystem::remove_all(e.path(), ec);
  }
}

// Takes just lines that end in a newline: "a\nb" gives "a" alone, and an empty line stays as an
// empty string. A last message without its newline would therefore be missing from the count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(GusplayTest, PlaysEveryModuleInTurnAndReportsThoseThatFail) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory dir, empty;
  // The names are chosen for the order and the patterns: "a.MOD" has its suffix in capitals,
  // "b.mod" comes before "bad.mod" because a dot sorts before a letter, and "mod.tecnoballz" is
  // known by its prefix.
  std::filesystem::copy_file(Mod("high-score.mod"), dir.Path() / "b.mod");
  std::filesystem::copy_file(Mod("over-theme.mod"), dir.Path() / "a.MOD");
  std::filesystem::copy_file(Mod("area1-game2.mod"), dir.Path() / "bad.mod");
  std::filesystem::copy_file(Mod("tecnoballz.mod"), dir.Path() / "mod.tecnoballz");
  std::ofstream(dir.Path() / "notes.txt") << "not a module";
  const std::string d = dir.Path().string();
  // No device: rendered unheard, at once.
  const ScopedEnv none("SDL_AUDIODRIVER", "no-such-driver");
  const auto r = test::RunProcess({QEX_GUSPLAY_BINARY, "--seconds", "0.5", d,
                                   (dir.Path() / "missing.mod").string(), empty.Path().string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The directory's modules in name order, then the others as given; each failure one line.
  std::vector<std::string> files, played;
  // Both labels are padded to 10 characters, so substr(10) leaves the value alone.
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("file      ", 0) == 0) files.push_back(line.substr(10));
    if (line.rfind("played    ", 0) == 0) played.push_back(line.substr(10));
  }
  // The total of 6 is four modules from the directory, the missing file and the empty directory;
  // notes.txt is not counted. The module that fails keeps its place, so the numbers go from 2 to
  // 4.
  EXPECT_EQ(files, (std::vector<std::string>{d + "/a.MOD (1 of 6)", d + "/b.mod (2 of 6)",
                                             d + "/mod.tecnoballz (4 of 6)"}));
  EXPECT_EQ(played, (std::vector<std::string>(3, "0:00.50")));
  const auto errors = Lines(r.err);
  // One line about the device for the whole run, not one for each module, and then one for each of
  // the three failures. An assertion, since the lines below index into the list.
  ASSERT_EQ(errors.size(), 4u) << r.err;
  EXPECT_EQ(errors[0].rfind("gusplay: no audio device (", 0), 0u);
  EXPECT_EQ(errors[1].rfind("gusplay: " + d + "/bad.mod: not a MOD module: an XM module", 0), 0u);
  EXPECT_EQ(errors[2], "gusplay: " + d + "/missing.mod: cannot open the file: it does not exist");
  EXPECT_EQ(errors[3], "gusplay: " + empty.Path().string() +
                           ": the directory holds no modules (*.mod or mod.*)");

  // All of them played: exit 0.
  const auto good = test::RunProcess(
      {QEX_GUSPLAY_BINARY, "--seconds=0.2", Mod("high-score.mod"), Mod("over-theme.mod")});
  EXPECT_EQ(good.exitCode, 0) << good.err;
}

TEST(GusplayTest, GainScalesTheWavAndNeverClipsSilently) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory out;
  // Eight seconds give 8 * 44,100 * 2 = 705,600 samples, the total that the report's pattern below
  // expects; changing the length here means changing it there.
  auto render = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {Mod("high-score.mod"), "--seconds", "8", "--wav",
                                     (out.Path() / name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Gusplay(args);
  };
  const auto plain = render("plain.wav", {});
  const auto zero = render("zero.wav", {"--gain", "0"});
  const auto quiet = render("quiet.wav", {"--gain=-6"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(WavSamples(out.Path() / "zero.wav"), WavSamples(out.Path() / "plain.wav"));
  EXPECT_EQ(zero.err + quiet.err, "");
  // -6 dB: every sample about half as loud.
  const auto a = WavSamples(out.Path() / "plain.wav"), b = WavSamples(out.Path() / "quiet.wav");
  ASSERT_EQ(a.size(), b.size());
  // A gain of -6 dB multiplies by 10^(-6/20), or 0.501187. The result is rounded to a whole
  // sample, so 1000 becomes 501 and not 501.187; a tolerance of 1 allows for that. The assertion
  // stops at the first sample that is off.
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] * 0.501187 - b[i]), 1.0) << i;

  // Too loud: the clipped samples are counted, and the largest gain that would not clip them
  // is named; that gain does not clip, a little more does.
  const auto loud = render("loud.wav", {"--gain", "20"});
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  // The first group is the count of clipped samples, the second the gain that would just fit. The
  // whole of standard error has to match, so the report must be the single line there.
  static const std::regex report(
      R"(gusplay: .*high-score.mod: the gain clipped (\d+) of 705600 samples \([0-9.]+ %\); at most \+(\d+\.?\d?) dB plays it without clipping\n)");
  // The matches point into loud.err and hold no text of their own, so that string must stay alive
  // and unchanged while m is used.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(loud.err, m, report)) << loud.err;
  EXPECT_GT(std::stoi(m[1]), 0);
  const double headroom = std::stod(m[2]);
  char more[16];
  // Written with one decimal, because --gain refuses finer values such as 3.25. A headroom of 4.3
  // is tried as 4.5, two tenths on, which is past the largest tenth that fits.
  std::snprintf(more, sizeof more, "%.1f", headroom + 0.2);
  EXPECT_EQ(render("edge.wav", {"--gain", m[2]}).err, "");
  EXPECT_NE(render("over.wav", {"--gain", more}).err.find("the gain clipped"), std::string::npos);
}

TEST(GusplayTest, RulesIntroIsTheDefaultAndProTrackersPlayOtherwise) {
  QEX_SKIP_WITHOUT_TESTDATA();
  test::TemporaryDirectory out;
  auto render = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {Mod("over-theme.mod"), "--seconds", "2", "--wav",
                                     (out.Path() / name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = Gusplay(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return WavSamples(out.Path() / name);
  };
  const auto plain = render("plain.wav", {});
  EXPECT_EQ(render("intro.wav", {"--rules", "intro"}), plain);
  const auto protracker = render("protracker.wav", {"--rules=protracker"});
  // The rules may change the sound but not the time that --seconds asks for, so the sizes agree
  // while the samples differ.
  EXPECT_EQ(protracker.size(), plain.size());
  EXPECT_NE(protracker, plain);  // the pitch of the PAL clock, to begin with
}

TEST(GusplayTest, PlayingToADeviceStopsAtOnceOnASignal) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // The audio library must not keep SIGINT and SIGTERM to itself: playing on SDL's silent
  // device, in real time, stops within a second, as a render to a WAV file does.
  using Clock = std::chrono::steady_clock;
  const ScopedEnv silent("SDL_AUDIODRIVER", "dummy");
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const Clock::time_point started = Clock::now();
    // Declared outside the lambda, which sets it again at each poll. The last value is from the
    // poll that let the signal be sent, so it marks the moment just before.
    Clock::time_point signalled;
    const auto r = test::InterruptProcess(
        {QEX_GUSPLAY_BINARY, Mod("high-score.mod"), "--seconds", "600"}, signal, [&] {
          signalled = Clock::now();
          // Leaves the program 700 ms to start and begin playing, so that the signal meets it at
          // work on the device and not during its start.
          return signalled - started > std::chrono::milliseconds(700);
        });
    // Runs from the last poll until the process has ended and been collected, so the limit of one
    // second below covers the whole shutdown.
    const auto stopping = Clock::now() - signalled;
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    // Shorter than the message of an interrupted render to a file, as there is no WAV file to
    // remove here.
    EXPECT_EQ(r.err, std::string("gusplay: stopped by ") +
                         (signal == SIGINT ? "SIGINT" : "SIGTERM") + "\n");
    EXPECT_LT(stopping, std::chrono::seconds(1));
    EXPECT_EQ(r.out.find("played "), std::string::npos) << r.out;
  }
}

TEST(GusplayTest, AClosedStandardOutputCostsNoWavFile) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // `gusplay m.mod --wav x.wav | head -1`: the reader is gone before the last line is printed.
  test::TemporaryDirectory out;
  const auto wav = out.Path() / "x.wav";
  const auto status = out.Path() / "status";
  // The shell takes the program as $0 and its arguments as "$@", so no path of theirs needs
  // quoting. A pipeline returns the status of its last command, here head, so the program's own
  // status goes to a file.
  const auto r = test::RunProcess(
      {"/bin/sh", "-c", "{ \"$0\" \"$@\"; echo $? > '" + status.string() + "'; } | head -1",
       QEX_GUSPLAY_BINARY, Mod("high-score.mod"), "--seconds", "120", "--wav", wav.string()});
  EXPECT_EQ(r.out, "title     \"high-score\"\n");
  // A program killed by SIGPIPE would leave 141 here, 128 + 13. The 0 shows that it outlived the
  // closed pipe and finished its work.
  EXPECT_EQ(test::ReadLines(status), std::vector<std::string>{"0"}) << r.err;
  // 120 seconds is longer than the song's one pass of 69.24, so the render goes on past the song's
  // loop and must still be whole: 5,292,000 frames.
  EXPECT_EQ(WavFrames(wav), 120u * 44'100);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Beside the status there is just the finished WAV file, so the temporary file has been given
  // its final name or removed.
  EXPECT_EQ(names, (std::vector<std::string>{"status", "x.wav"}));
}

}  // namespace
}  // namespace qex
