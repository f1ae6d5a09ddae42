/*
 * Hands out zero frames in blocks until the running count reaches the target, so each call
 * continues where the last stopped and an earlier instant adds nothing.
 */
#include "machine/audio.h"

#include <array>

namespace qex::machine {

void SilentSource::RenderUntil(Ticks until, AudioSink* sink) {
  static constexpr std::size_t kChunk = 1024;
  static const std::array<std::int16_t, kChunk * 2> zeros{};
  const std::uint64_t target = OutputFramesBefore(until);
  while (frames_ < target) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, target - frames_));
    if (sink != nullptr) sink->WriteFrames(zeros.data(), n);
    frames_ += n;
  }
}

}  // namespace qex::machine
