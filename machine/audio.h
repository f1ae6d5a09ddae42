#pragma once
// The machine's sound output: a stream of 16-bit stereo frames at 44,100 Hz; output frame n
// belongs to the instant n / 44,100 s. A sound source renders the frames owed up to an instant.
#include <cstddef>
#include <cstdint>

#include "machine/time.h"

namespace qex::machine {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // frames interleaved left, right.
  virtual void WriteFrames(const std::int16_t* interleaved, std::size_t frames) = 0;
};

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // Produces every output frame whose instant lies before `until` and hands it to the sink
  // (which may be null: the frames are computed and dropped).
  virtual void RenderUntil(Ticks until, AudioSink* sink) = 0;
};

// The output of a PC without a sound card: silence.
class SilentSource : public SoundSource {
 public:
  void RenderUntil(Ticks until, AudioSink* sink) override;
  std::uint64_t FramesRendered() const { return frames_; }

 private:
  std::uint64_t frames_ = 0;
};

// Number of output frames whose instants lie before t.
constexpr std::uint64_t OutputFramesBefore(Ticks t) {
  return (t + kTicksPerOutputSample - 1) / kTicksPerOutputSample;
}

}  // namespace qex::machine
