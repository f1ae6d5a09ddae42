#pragma once
// The recording's frames on their way from the run to the file: the intro thread takes a
// snapshot of each retrace's picture, worker threads turn the snapshots into what the file
// needs (scaled, coded or converted), and the results come out in the run's order, with the
// audio packets made in the meantime in their place between them. The order of the file never
// depends on which worker finishes first.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/recording/av_handles.h"
#include "machine/vga.h"

namespace qex::host {

// How the work of a recording is shared out; a pure function of the picture and the machine, so
// that a test can check the policy.
struct PipelinePlan {
  int workers = 1;         // threads that scale the pictures (and, for FFV1, hand them on)
  int encoderThreads = 1;  // the video encoder's own threads (0: the encoder's choice)
  int framesInFlight = 4;  // frames at most between the run and the file
  // One worker takes every frame, repeats too, in the run's order: for an encoder whose frames
  // depend on the ones before, which then codes on that worker.
  bool inOrder = false;
};

enum class VideoCodec { kFfv1, kH264, kZmbv };

// `cores`: the host's hardware threads; `requestedWorkers` > 0 overrides the worker count.
//  FFV1: one encoder, which codes the slices of a frame side by side on one thread per core
//        (Ffv1SliceCount). Each FFV1 encoder costs about 180 bytes per pixel, most of it a
//        worst-case packet buffer it fills with zeros (220 MB at 1280 x 960, measured), so there
//        is only the one; 2 to 4 workers (one per 600,000 pixels and one more) keep a scaled
//        picture ready for it whenever it finishes one.
//  H.264: the workers scale and convert to YUV, about one per 320 x 240 pixels and per four
//        cores, 1 to 4; x264 gets one and a half threads per core, ten at most.
//  ZMBV: each frame depends on the one before, so one worker copies and codes every frame in
//        order (the encoder has no threads of its own).
PipelinePlan PlanPipeline(VideoCodec codec, int width, int height, int cores, int requestedWorkers);

// One frame of the run on its way to the file.
struct FrameJob {
  std::uint64_t k = 0;  // the retrace
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(machine::kFrameBufferBytes);
  machine::PaletteBytes dac{};
  // The same picture as the frame before: no work, the file shows the last picture again.
  bool repeat = false;
  PacketPtr packet;   // what a worker coded, for codecs that code every frame alone
  FramePtr picture;   // what a worker converted, for an encoder that takes the frames in order
  std::string error;  // a worker's failure
  bool done = false;  // guarded by the pipeline's mutex
};

class FramePipeline {
 public:
  // Worker thread `worker` (0 to workers - 1) prepares `job`; it touches only the job and its own
  // worker's state.
  using Work = std::function<void(int worker, FrameJob& job)>;

  FramePipeline(const PipelinePlan& plan, Work work);
  // Stops and joins the workers; jobs not written are dropped.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Intro thread, from here on.
  // A job to fill in, from the pool of jobs written before.
  FrameJob& NextJob();
  // Puts the job filled in last at the end of the queue; a repeat goes without work unless the
  // plan is in order.
  void Queue(FrameJob& job);
  // Puts an audio packet at the end of the queue.
  void Queue(PacketPtr packet);
  // Hands what is at the front of the queue and ready to `frame` or `packet`, in order; waits for
  // the workers when the queue is full, or with `all` until the queue is empty. A callback that
  // returns false ends the recording: the rest is dropped unwritten.
  bool Drain(bool all, const std::function<bool(FrameJob&)>& frame,
             const std::function<bool(AVPacket&)>& packet);

 private:
  struct Item {
    FrameJob* job = nullptr;
    PacketPtr packet;
  };
  void Run(int worker);

  Work work_;
  std::size_t maxQueued_;
  bool inOrder_;
  std::vector<std::unique_ptr<FrameJob>> jobs_;  // every job, owned here
  std::vector<FrameJob*> free_;
  std::deque<Item> queue_;
  bool failed_ = false;

  std::mutex mutex_;
  std::condition_variable workAvailable_, jobDone_;
  std::deque<FrameJob*> todo_;  // guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace qex::host
