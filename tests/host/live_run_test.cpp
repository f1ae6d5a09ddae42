// The window's run without a window: LiveRun on the intro thread (this one), a reader that takes
// the SoundRing's blocks as fast as it can in place of the audio device, and seeks asked for at
// any moment. The sound it hands over is the headless run's, from the start or from each seek's
// target on; and no arrangement of requests leaves the threads waiting for each other.
#include "host/desktop/live_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "machine/audio.h"
#include "support/test_machine.h"

namespace qex::host {
namespace {

using Sound = std::vector<std::uint32_t>;  // stereo frames, one word each

// The audio thread's part: blocks of 512 frames, as fast as the ring gives them, until closed.
class FastReader {
 public:
  explicit FastReader(SoundRing& ring) : ring_(ring), thread_([this] { Run(); }) {}
  ~FastReader() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    ring_.Close();
    thread_.join();
  }
  const Sound& Taken() const { return taken_; }

 private:
  void Run() {
    std::vector<std::uint32_t> block(512);
    while (!stop_.load()) {
      ring_.Read(reinterpret_cast<std::int16_t*>(block.data()), block.size());
      taken_.insert(taken_.end(), block.begin(), block.end());
      if (ring_.Drained()) std::this_thread::yield();
    }
  }

  SoundRing& ring_;
  std::atomic<bool> stop_{false};
  Sound taken_;
  std::thread thread_;
};

class LiveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.Write("qex.qim", test::SolidQimFile(11, 1));
    data_.Write("present.qim", test::SolidQimFile(22, 2));
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(QEX_TESTDATA_DIR) / "mods" / "high-score.mod",
                               data_.Path() / "intro.dat", ec);
    options_.dataDirectory = data_.Path();
    options_.seedHundredths = 5;
    options_.keyAtMs = 40'000;
  }

  // The headless run's sound for the same options.
  Sound Headless() {
    const test::ProcessResult result =
        test::RunProcess({QEX_INTRO_BINARY, "--headless", "--data", data_.Path().string(), "--seed",
                          "5", "--key-at", "40000", "--wav", (out_.Path() / "run.wav").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string bytes = test::Slurp(out_.Path() / "run.wav").substr(44);
    Sound frames(bytes.size() / 4);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
    return frames;
  }

  test::TemporaryDirectory data_, out_;
  IntroOptions options_;
};

// `taken` ends with the run's sound from output frame `first` on,
// faded in over kSeekFadeFrames, up to the run's end, then silence.
void ExpectTheRunFrom(const Sound& taken, const Sound& run, std::size_t first) {
  ASSERT_LT(first + kSeekFadeFrames + 4410, run.size());
  const Sound after(run.begin() + static_cast<std::ptrdiff_t>(first + kSeekFadeFrames), run.end());
  // The last place: a run that passed the target before the seek came holds it too.
  const auto at = std::find_end(taken.begin(), taken.end(), after.begin(), after.begin() + 4410);
  ASSERT_NE(at, taken.end()) << "the run's sound from frame " << first << " is not there";
  ASSERT_GE(static_cast<std::size_t>(taken.end() - at), after.size());
  EXPECT_TRUE(std::equal(after.begin(), after.end(), at)) << "not the run's sound to its end";
  EXPECT_TRUE(std::all_of(at + static_cast<std::ptrdiff_t>(after.size()), taken.end(),
                          [](std::uint32_t f) { return f == 0; }));
}

TEST_F(LiveRunTest, TheSoundIsTheHeadlessRunsAndASeekGoesOnFromItsTarget) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const Sound run = Headless();
  for (const std::uint64_t target : {0u, 1400u}) {
    SCOPED_TRACE(target);
    SoundRing ring(2 * 44'100, kSeekFadeFrames);
    LiveControl control(ring);
    FrameQueue frames(8);
    LiveRun live(
        options_, 5, ring, frames, control, [] {}, nullptr);
    // The seek comes just before the run reaches its target, which the run has to replay from
    // instant 0 then.
    FastReader reader(ring);
    std::thread seeker([&] {
      if (target == 0) return;
      const std::uint64_t near = machine::OutputFramesBefore(machine::RetraceInstant(target - 20));
      while (ring.HeardFrame(std::chrono::steady_clock::now()) < near) std::this_thread::yield();
      control.RequestSeek(target);
    });
    live.Run();
    seeker.join();
    while (!ring.Drained()) std::this_thread::yield();
    reader.Stop();
    EXPECT_EQ(live.ExitCode(), 0);
    EXPECT_EQ(live.FirstKeyMs(), std::optional<std::uint64_t>(40'000));
    if (target == 0) {
      // From the first frame on, exactly: the reader takes silence before the stream starts.
      const Sound& taken = reader.Taken();
      const auto sound = std::find_if(run.begin(), run.end(), [](std::uint32_t f) { return f; });
      const auto found = std::search(taken.begin(), taken.end(), sound, sound + 4410);
      ASSERT_NE(found, taken.end());
      ASSERT_GE(found - taken.begin(), sound - run.begin());
      const auto start = found - (sound - run.begin());
      EXPECT_TRUE(std::all_of(taken.begin(), start, [](std::uint32_t f) { return f == 0; }));
      ASSERT_GE(static_cast<std::size_t>(taken.end() - start), run.size());
      EXPECT_TRUE(std::equal(run.begin(), run.end(), start));
    } else {
      ExpectTheRunFrom(reader.Taken(), run,
                       machine::OutputFramesBefore(machine::RetraceInstant(target)));
    }
  }
}

TEST_F(LiveRunTest, SeeksAtAnyMomentNeverLeaveTheThreadsWaitingAndTheLastOneHolds) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const Sound run = Headless();
  SoundRing ring(2 * 44'100, kSeekFadeFrames);
  LiveControl control(ring);
  FrameQueue frames(8);
  LiveRun live(
      options_, 5, ring, frames, control, [] {}, nullptr);
  FastReader reader(ring);
  // Seeks back and forth at random moments, paused and running, the last one to retrace 2000.
  // The run is paused between them, so that it cannot reach its end (a run that has ended takes
  // no more seeks); running, it gets at most a millisecond, far from its end.
  ring.SetPaused(true);
  std::thread seeker([&] {
    std::mt19937 random(20);
    for (int i = 0; i < 40; ++i) {
      control.RequestSeek(random() % 1400);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      if (i % 2 == 0) {
        ring.SetPaused(false);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
        ring.SetPaused(true);
      }
    }
    control.RequestSeek(2000);
    ring.SetPaused(false);
  });
  live.Run();
  seeker.join();
  while (!ring.Drained()) std::this_thread::yield();
  reader.Stop();
  EXPECT_EQ(live.ExitCode(), 0);
  ExpectTheRunFrom(reader.Taken(), run, machine::OutputFramesBefore(machine::RetraceInstant(2000)));
}

}  // namespace
}  // namespace qex::host
