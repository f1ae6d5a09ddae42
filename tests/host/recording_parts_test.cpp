// The recorder's parts that decide: the format profile, how the work is shared out, the FFV1
// slice count, the progress line.
#include <gtest/gtest.h>

#include "host/headless/progress_meter.h"
#include "host/recording/codec_setup.h"
#include "host/recording/frame_pipeline.h"
#include "host/recording/recording_profile.h"

namespace qex::host {
namespace {

// Each row goes through ChooseRecordingProfile and must either fill the profile or fail with a
// reason. The ending is matched without regard to case, as "b.MKV" shows.
TEST(RecordingProfileTest, TheNameAndSizeChooseWhatTheFileHolds) {
  struct Case {
    RecordingSettings settings;
    bool ok;
    const char* container;
    VideoCodec video;
    AudioCodec audio;
    int width, height, aspectNum, aspectDen;
  };
  // The first row gives no size, so it pins the 1280x960 default. In the "d.mkv" row the flag
  // selects kZmbv and the requested 1280x960 gives way to 320x200 with 5:6 pixels: 320*5*3 and
  // 200*6*4 are both 4800, hence 4:3. The same flag with an mp4 name is refused. Rows with ok
  // false never have their remaining fields compared.
  const Case cases[] = {
      {{"a.mkv"}, true, "matroska", VideoCodec::kFfv1, AudioCodec::kFlac, 1280, 960, 1, 1},
      {{"b.MKV", 640, 480}, true, "matroska", VideoCodec::kFfv1, AudioCodec::kFlac, 640, 480, 1, 1},
      {{"c.mp4", 1920, 1080}, true, "mp4", VideoCodec::kH264, AudioCodec::kAac, 1920, 1080, 1, 1},
      {{"d.mkv", 1280, 960, 0, true},
       true,
       "matroska",
       VideoCodec::kZmbv,
       AudioCodec::kFlac,
       320,
       200,
       5,
       6},
      {{"e.mp4", 1280, 960, 0, true}, false, "", {}, {}, 0, 0, 0, 0},
      {{"f.avi"}, false, "", {}, {}, 0, 0, 0, 0},
      {{"g.mkv", 15, 16}, false, "", {}, {}, 0, 0, 0, 0},
      {{"h.mkv", 101, 80}, false, "", {}, {}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.file.string());
    RecordingProfile p;
    std::string why;
    // ASSERT rather than EXPECT, since a wrong verdict would leave the profile checks below
    // reading a meaningless p.
    ASSERT_EQ(ChooseRecordingProfile(c.settings, &p, &why), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_STREQ(p.container, c.container);
    EXPECT_EQ(p.video, c.video);
    EXPECT_EQ(p.audio, c.audio);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.sampleAspect.num, c.aspectNum);
    EXPECT_EQ(p.sampleAspect.den, c.aspectDen);
    // The picture shows 4:3 whatever the stored shape.
    EXPECT_EQ(std::int64_t{p.picture.width} * p.sampleAspect.num * 3,
              std::int64_t{p.picture.height} * p.sampleAspect.den * 4);
  }
}

TEST(PipelinePlanTest, WorkersStayFewAndTheEncodersThreadsBounded) {
  for (const int cores : {1, 2, 4, 8, 15, 64, 256}) {
    for (const auto& [w, h] : {std::pair{64, 48}, {320, 240}, {1280, 960}, {7680, 4320}}) {
      SCOPED_TRACE(std::to_string(cores) + " cores, " + std::to_string(w) + "x" +
                   std::to_string(h));
      // The last argument is the requested worker count; 0 leaves the choice to the planner, and
      // the bounds of 4 below hold for that choice.
      const PipelinePlan ffv1 = PlanPipeline(VideoCodec::kFfv1, w, h, cores, 0);
      EXPECT_GE(ffv1.workers, 2);
      EXPECT_LE(ffv1.workers, 4);
      EXPECT_EQ(ffv1.encoderThreads, cores);  // the one encoder's slices on every core
      EXPECT_FALSE(ffv1.inOrder);
      const PipelinePlan h264 = PlanPipeline(VideoCodec::kH264, w, h, cores, 0);
      EXPECT_GE(h264.workers, 1);
      EXPECT_LE(h264.workers, 4);
      EXPECT_GE(h264.encoderThreads, 1);
      EXPECT_LE(h264.encoderThreads, 10);  // x264's frames cost memory per thread
      for (const PipelinePlan& plan : {ffv1, h264})
        EXPECT_GE(plan.framesInFlight, plan.workers + 1);  // every worker busy, one to write
    }
    const PipelinePlan zmbv = PlanPipeline(VideoCodec::kZmbv, 320, 200, cores, 5);
    EXPECT_TRUE(zmbv.inOrder);
    EXPECT_EQ(zmbv.workers, 1);  // frames that depend on the one before: one worker, whatever
  }
  // An explicit request is taken as given for FFV1, even beyond the 4 that the planner stays
  // within by itself.
  EXPECT_EQ(PlanPipeline(VideoCodec::kFfv1, 1280, 960, 15, 7).workers, 7);
}

// No core count is passed in, so a given size is cut the same way on every machine. The count
// grows far slower than the picture: 7680x4320 has 27 times the pixels of 1280x960 but 70 slices
// against 36.
TEST(Ffv1SliceCountTest, DependsOnThePictureSizeAlone) {
  EXPECT_EQ(Ffv1SliceCount(64, 48), 4);
  EXPECT_EQ(Ffv1SliceCount(320, 240), 4);
  EXPECT_EQ(Ffv1SliceCount(1280, 960), 36);
  EXPECT_EQ(Ffv1SliceCount(1920, 1080), 60);
  EXPECT_EQ(Ffv1SliceCount(7680, 4320), 70);
}

TEST(ProgressLineTest, ShowsTheShareSizeAndSpeedAndEndsAtAHundred) {
  struct Case {
    std::uint64_t done, expected;
    double rate;
    std::uint64_t bytes;
    bool finished;
    const char* line;
  };
  // The bar has 30 cells and rounds down: a quarter is 7.5 cells, drawn as 7. The time left rounds
  // to the nearest second: 3'000 frames at 350 fps is 8.57 s, shown as 0:09. A rate of 0 drops
  // speed and time left; finishing drops only the time left and forces 100%, even at 99 of 100.
  const Case cases[] = {
      {0, 100, 0, 0, false, "recording [..............................]   0%      0 kB"},
      {50, 100, 140, 12'345'678, false,
       "recording [###############...............]  50%   12.3 MB    140 fps    2.0x  0:00 left"},
      {1'000, 4'000, 350, 999'499, false,
       "recording [#######.......................]  25%    999 kB    350 fps    5.0x  0:09 left"},
      // The estimate was short: the run is not done until it says so.
      {120, 100, 70, 0, false,
       "recording [##############################]  99%      0 kB     70 fps    1.0x  0:00 left"},
      {99, 100, 700, 307'955'916, true,
       "recording [##############################] 100%  308.0 MB    700 fps   10.0x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressMeter::Line(c.done, c.expected, c.rate, c.bytes, c.finished), c.line);
}

TEST(ProgressMeterTest, TheLastLineIsAtAHundredAndEnded) {
  char* text = nullptr;
  std::size_t size = 0;
  // The stream sets text and size only on a flush or close, and the buffer is the caller's to
  // free. The inner block destroys the meter before its stream is closed.
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  {
    ProgressMeter meter(out, 1'000, [] { return std::uint64_t{2'000'000}; });
    machine::Vga vga;
    meter.OnRetrace(1, machine::RetraceInstant(1), vga);
    // Only 500 of the expected 1'000 are reported, so the final 100% cannot come from the count.
    meter.OnRetrace(500, machine::RetraceInstant(500), vga);
    meter.OnModeSet(machine::Vga::kModeText);
    meter.Clear();  // nothing more: the line is ended
  }
  std::fclose(out);
  const std::string screen(text, size);
  std::free(text);
  // Every redraw starts with a carriage return, so the last match is what stays on the terminal.
  const std::size_t last = screen.rfind("\rrecording [");
  // Must stop the test here, because substr would throw on npos.
  ASSERT_NE(last, std::string::npos) << screen;
  // The prefix with its carriage return takes 12 characters and the bar 30, so the closing bracket
  // sits at 42.
  EXPECT_EQ(screen.substr(last).find("] 100%    2.0 MB"), 42u) << screen;
  EXPECT_EQ(screen.back(), '\n');
}

}  // namespace
}  // namespace qex::host
