#pragma once
// What a recording's file holds, chosen once from its name and size when it is opened:
//
//   .mkv  FFV1 (lossless RGB, every frame a key frame) and FLAC: an archive of the run, the
//         same bytes on every run with the same seed, on any machine.
//   .mp4  H.264 (yuv420p, BT.709, CRF 18) and AAC: ready to share.
//
// The picture is the 320 x 200 frame buffer scaled into a 4:3 rectangle of the frame size (see
// FrameScaler), or, for the native size (.mkv only), the frame buffer itself: ZMBV (palette
// indices and palette, lossless, each frame coded as its difference from the one before) with
// pixels 5:6 (taller than wide, as a VGA monitor shows them), so that players show it 4:3.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/recording/frame_pipeline.h"
#include "host/recording/frame_scaler.h"
#include "host/recording/recording_settings.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace qex::host {

enum class AudioCodec { kFlac, kAac };

struct RecordingProfile {
  const char* container = "matroska";  // libavformat's name of the muxer
  VideoCodec video = VideoCodec::kFfv1;
  AudioCodec audio = AudioCodec::kFlac;
  int width = 0, height = 0;  // the stored picture
  PictureRect picture;        // where in it the frame buffer goes
  AVRational sampleAspect = {1, 1};
  std::vector<std::pair<std::string, std::string>> muxerOptions;
};

// The profile for the settings; false with the reason when the name or the size cannot be
// recorded (a name that is not .mkv or .mp4, a size not even or under 16, native in .mp4).
bool ChooseRecordingProfile(const RecordingSettings& settings, RecordingProfile* profile,
                            std::string* why);

}  // namespace qex::host
