#include "host/recording/recording_profile.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "machine/time.h"

namespace qex::host {

bool ChooseRecordingProfile(const RecordingSettings& settings, RecordingProfile* profile,
                            std::string* why) {
  std::string extension = settings.file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  RecordingProfile p;
  if (extension == ".mkv") {
    p.container = "matroska";
    p.video = VideoCodec::kFfv1;
    p.audio = AudioCodec::kFlac;
  } else if (extension == ".mp4") {
    p.container = "mp4";
    p.video = VideoCodec::kH264;
    p.audio = AudioCodec::kAac;
    // The index at the front, so that the file plays while it downloads.
    p.muxerOptions.emplace_back("movflags", "+faststart");
    // The edit lists that start the picture at 1/70 s and hide the AAC encoder's priming are
    // timed in the movie's time scale: at the output rate (44,100 per second) both are exact
    // (1/70 s is 630).
    p.muxerOptions.emplace_back("movie_timescale", std::to_string(machine::kOutputRateHz));
  } else {
    *why = "the name must end in .mkv (lossless) or .mp4";
    return false;
  }
  if (settings.native) {
    // H.264 in 4:2:0 would halve the colour resolution of the very pixels this form keeps.
    if (p.video != VideoCodec::kFfv1) {
      *why = "the native size is stored lossless, in .mkv only";
      return false;
    }
    // The palette indices and the palette themselves: ZMBV codes what changed from the frame
    // before, a few MB for the whole run where FFV1, which codes every frame alone, takes
    // 160 MB.
    p.video = VideoCodec::kZmbv;
    p.width = machine::kScreenWidth;
    p.height = machine::kScreenHeight;
    p.picture = {0, 0, p.width, p.height};
    // 320 x 200 shown 4:3: each pixel 5 wide for 6 tall.
    p.sampleAspect = {5, 6};
  } else {
    if (settings.width < 16 || settings.height < 16 || settings.width % 2 != 0 ||
        settings.height % 2 != 0) {
      *why = "the picture size must be even, at least 16 x 16";
      return false;
    }
    p.width = settings.width;
    p.height = settings.height;
    p.picture = FourByThreeRect(p.width, p.height);
  }
  *profile = std::move(p);
  return true;
}

}  // namespace qex::host
