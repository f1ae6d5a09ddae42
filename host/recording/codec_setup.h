#pragma once
// The encoders of the recordings, each set up the one way this program uses it, and the pool
// the pictures they code come from.
#include <cstdint>
#include <string>

#include "host/recording/av_handles.h"
#include "machine/time.h"

namespace qex::host {

inline constexpr int kRetraceRateHz = 70;
inline constexpr int kAudioRateHz = static_cast<int>(machine::kOutputRateHz);

struct VideoCodecSettings {
  int width = 0, height = 0;
  // The shape of one stored pixel: 1:1 for a picture already 4:3, 5:6 for the 320 x 200 frame
  // buffer stored as it is (320 x 5 : 200 x 6 = 4:3).
  AVRational sampleAspect = {1, 1};
  bool globalHeader = false;  // the container wants the codec's header apart from the frames
  int threads = 1;            // the encoder's own threads, where it has any
};

// How many slices FFV1 cuts a picture of this size into. The count shapes the bitstream, so it
// depends on the size alone, never on the machine: about 35,000 pixels a slice, at least 4 (36 at
// 1280 x 960). The one encoder's threads code a frame's slices side by side and the frame is done
// when its slowest slice is, so there are many more slices than cores: each thread takes the
// next slice left, and a part of the picture full of detail is shared out. 16 slices took half as
// long again for a file 7 % smaller. OpenFfv1 takes the next larger count the encoder accepts
// when it refuses this one (a slice too large to code, from about 20 million pixels on).
int Ffv1SliceCount(int width, int height);

// FFV1 version 3 on 0RGB32 pictures: lossless, every frame a key frame that codes alone, each
// slice with its checksum, Golomb-Rice coded (its run mode suits the long runs of equal pixels
// of a scaled-up picture). The bytes do not depend on `threads`.
CodecContextPtr OpenFfv1(const VideoCodecSettings& s, std::string* error);
// H.264 (x264, preset medium, CRF 18, High profile) on limited-range BT.709 yuv420p pictures, a
// key frame every 2 s.
CodecContextPtr OpenH264(const VideoCodecSettings& s, std::string* error);
// ZMBV (the DOS capture codec: zlib-packed blocks, each a difference from the frame before
// where that is smaller) on 8-bit palette pictures: lossless, the frame buffer's own indices and
// palette; a key frame every 2 s for seeking.
CodecContextPtr OpenZmbv(const VideoCodecSettings& s, std::string* error);
// FLAC on interleaved 16-bit stereo, bit-exact.
CodecContextPtr OpenFlac(bool globalHeader, std::string* error);
// AAC-LC at 192 kbit/s on planar float stereo.
CodecContextPtr OpenAac(bool globalHeader, std::string* error);

// Pictures of one format and size whose buffers are reused: a buffer goes back to the pool when
// the last reference to it (the encoder may keep one) is dropped. Any thread.
class PicturePool {
 public:
  PicturePool(AVPixelFormat format, int width, int height);
  bool Valid() const { return pool_ != nullptr; }
  // Points `frame` (unreferenced first) at a buffer from the pool. False when out of memory.
  bool Take(AVFrame* frame);

 private:
  AVPixelFormat format_;
  int width_, height_;
  BufferPoolPtr pool_;
};

}  // namespace qex::host
