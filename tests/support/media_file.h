#pragma once
// Reads a recording back with FFmpeg's libraries: its streams, every video frame's time, chosen
// frames as pixels, and the length of its audio.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qex::test {

struct MediaFile {
  std::string error;  // empty when the file was read to its end
  std::string videoCodec, pixelFormat, audioCodec;
  int width = 0, height = 0;
  // The shape of a stored pixel as the container gives it (0:1 when it says nothing): the picture
  // shows width * sampleAspect : height.
  int sampleAspectNum = 0, sampleAspectDen = 1;
  double frameRate = 0;              // the stream's average frame rate
  std::vector<double> videoSeconds;  // each decoded frame's time, in presentation order
  std::map<int, std::vector<std::uint32_t>> frames;  // frame index -> 0x00RRGGBB, row-major
  int audioRate = 0, audioChannels = 0;
  std::int64_t audioSamples = 0;  // decoded sample frames
  double audioSeconds = 0;        // the audio stream's length as the container gives it
  double audioStartSeconds = 0;
  std::vector<std::int16_t> pcm;  // the decoded samples, interleaved, when they are 16-bit
  double audioPeak = 0;           // largest sample magnitude, full scale 1.0
};

// Decodes the whole file; keeps the pixels of the frames whose indices (from 0) are listed.
MediaFile ReadMediaFile(const std::filesystem::path& path, const std::set<int>& keepFrames);

}  // namespace qex::test
