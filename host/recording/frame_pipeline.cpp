#include "host/recording/frame_pipeline.h"

#include <algorithm>

namespace qex::host {

PipelinePlan PlanPipeline(VideoCodec codec, int width, int height, int cores,
                          int requestedWorkers) {
  cores = std::max(cores, 1);
  const std::int64_t pixels = std::int64_t{width} * height;
  PipelinePlan plan;
  if (codec == VideoCodec::kFfv1) {
    // Scaling a picture takes a small part of the time the encoder's slices take on all cores
    // together, so a few workers keep the one encoder fed: each scales the next picture while
    // another's is coded.
    plan.workers = static_cast<int>(std::clamp<std::int64_t>(pixels / 600'000 + 1, 2, 4));
    plan.encoderThreads = cores;
  } else if (codec == VideoCodec::kZmbv) {
    plan.workers = 1;
    plan.encoderThreads = 1;
    plan.inOrder = true;
  } else {
    const int bySize = static_cast<int>(std::max<std::int64_t>(1, pixels / (320 * 240)));
    plan.workers = std::clamp(std::min(cores / 4, bySize), 1, 4);
    // x264 would take one and a half threads per core, each holding frames of its own (about
    // 17 MB each at 1280 x 960): ten at most, within 500 MB at 1280 x 960 on any machine.
    plan.encoderThreads = std::min(cores + cores / 2, 10);
  }
  if (requestedWorkers > 0 && !plan.inOrder) plan.workers = requestedWorkers;
  // Enough frames in flight to keep every worker busy, few enough to bound the memory.
  plan.framesInFlight = 2 * plan.workers + 2;
  return plan;
}

FramePipeline::FramePipeline(const PipelinePlan& plan, Work work)
    : work_(std::move(work)),
      maxQueued_(static_cast<std::size_t>(plan.framesInFlight)),
      inOrder_(plan.inOrder) {
  const int workers = inOrder_ ? 1 : plan.workers;
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Run(i); });
}

FramePipeline::~FramePipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& t : threads_) t.join();
}

FrameJob& FramePipeline::NextJob() {
  if (free_.empty()) {
    jobs_.push_back(std::make_unique<FrameJob>());
    free_.push_back(jobs_.back().get());
  }
  FrameJob* job = free_.back();
  free_.pop_back();
  job->error.clear();
  job->repeat = false;
  return *job;
}

void FramePipeline::Queue(FrameJob& job) {
  Item item;
  item.job = &job;
  queue_.push_back(std::move(item));
  const bool work = !job.repeat || inOrder_;
  {
    std::lock_guard lock(mutex_);
    job.done = !work;
    if (work) todo_.push_back(&job);
  }
  if (work) workAvailable_.notify_one();
}

void FramePipeline::Queue(PacketPtr packet) {
  Item item;
  item.packet = std::move(packet);
  queue_.push_back(std::move(item));
}

bool FramePipeline::Drain(bool all, const std::function<bool(FrameJob&)>& frame,
                          const std::function<bool(AVPacket&)>& packet) {
  while (!queue_.empty()) {
    Item& item = queue_.front();
    if (item.job != nullptr) {
      {
        std::unique_lock lock(mutex_);
        if (!item.job->done && !all && queue_.size() < maxQueued_) return !failed_;
        jobDone_.wait(lock, [&] { return item.job->done; });
      }
      if (!failed_ && !frame(*item.job)) failed_ = true;
      free_.push_back(item.job);
    } else if (!failed_ && !packet(*item.packet)) {
      failed_ = true;
    }
    queue_.pop_front();
  }
  return !failed_;
}

void FramePipeline::Run(int worker) {
  for (;;) {
    FrameJob* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      workAvailable_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
      if (stopping_) return;
      job = todo_.front();
      todo_.pop_front();
    }
    work_(worker, *job);
    {
      std::lock_guard lock(mutex_);
      job->done = true;
    }
    jobDone_.notify_all();
  }
}

}  // namespace qex::host
