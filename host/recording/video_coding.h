#pragma once
// The video track of a recording, one kind per codec, chosen with the profile when the file is
// opened. Workers prepare each new picture (FramePipeline); the intro thread then writes the
// frames in the run's order.
#include <memory>
#include <string>

#include "host/recording/av_handles.h"
#include "host/recording/frame_pipeline.h"
#include "host/recording/recording_profile.h"

namespace qex::host {

// Where the video's packets go: the container, in the order they are given.
class VideoPacketSink {
 public:
  virtual ~VideoPacketSink() = default;
  // `packet` timed in `timeBase`; false when the write failed (the sink keeps the reason).
  virtual bool WriteVideoPacket(AVPacket& packet, AVRational timeBase) = 0;
};

class VideoCoding {
 public:
  virtual ~VideoCoding() = default;
  // The encoder, for the stream's parameters.
  virtual const AVCodecContext& Codec() const = 0;
  // Worker thread: turns the job's snapshot into what Write needs; a failure goes to job.error.
  virtual void Prepare(int worker, FrameJob& job) = 0;
  // Intro thread, frame by frame in the run's order: a repeat shows the last picture again.
  virtual bool Write(FrameJob& job, VideoPacketSink& sink, std::string* error) = 0;
  // Intro thread, after the last frame: what the encoder still holds.
  virtual bool Finish(VideoPacketSink& sink, std::string* error) = 0;
};

// The coding for the profile, with the plan's workers and encoder threads.
std::unique_ptr<VideoCoding> MakeVideoCoding(const RecordingProfile& profile,
                                             const PipelinePlan& plan, bool globalHeader,
                                             std::string* error);

}  // namespace qex::host
