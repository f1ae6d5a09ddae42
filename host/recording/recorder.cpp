#include "host/recording/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/common/output_file.h"
#include "host/recording/frame_scaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qex::host {

namespace {

constexpr int kRetraceRateHz = 70;
constexpr int kAudioRateHz = static_cast<int>(machine::kOutputRateHz);
// FFV1 cuts each picture into slices, each with its own checksum. The count shapes the
// bitstream, so it depends on nothing but the picture size: the file must be the same on every
// machine. Four, unless the encoder finds a quarter of the picture too large for one slice (from
// about 20 million pixels on); then the next count it takes. Speed comes from coding whole frames
// in parallel instead (every frame is a key frame and codes alone).
constexpr std::array<int, 8> kFfv1SliceCounts = {4, 6, 9, 12, 16, 20, 25, 30};

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A signal that ends the process while a recording is being written takes the temporary file
// with it: the handler removes the file, then gives the signal to whatever handled it before
// (by default, the end of the process). One recording at a time; unlink, sigaction and raise
// are async-signal-safe.
class TemporaryFileGuard {
 public:
  static void Arm(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() >= sizeof path_) return;  // not a name the file system takes anyway
    std::memcpy(path_, text.c_str(), text.size() + 1);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction now {};
      now.sa_handler = &TemporaryFileGuard::OnSignal;
      sigemptyset(&now.sa_mask);
      sigaction(kSignals[i], nullptr, &previous_[i]);
      // A signal the process ignores (nohup) stays ignored.
      if (previous_[i].sa_handler == SIG_IGN) continue;
      sigaction(kSignals[i], &now, nullptr);
    }
    armed_ = true;
  }
  static void Disarm() {
    if (!armed_) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      sigaction(kSignals[i], &previous_[i], nullptr);
    path_[0] = '\0';
    armed_ = false;
  }

 private:
  static void OnSignal(int signal) {
    if (path_[0] != '\0') unlink(path_);
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      if (kSignals[i] == signal) sigaction(signal, &previous_[i], nullptr);
    raise(signal);
  }
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  static inline char path_[4096] = {};
  static inline struct sigaction previous_[3] = {};
  static inline bool armed_ = false;
};

// Creates an empty temporary file for `file` (beside what it names, so that the final rename
// stays on one file system and is atomic), passing over a name that is taken: one left behind by
// an ended process that had the same id. The mode follows the umask, as for any new file.
bool CreateTemporaryFor(const std::filesystem::path& file, OutputFilePaths* paths,
                        int* errorNumber) {
  RemoveStaleTemporaries(OutputFilePathsFor(file).target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *paths = OutputFilePathsFor(file);
    const int fd = open(paths->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) {
      *errorNumber = errno;
      paths->temporary.clear();
      return false;
    }
  }
  *errorNumber = EEXIST;
  paths->temporary.clear();
  return false;
}

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// Frees the pool once the last buffer taken from it comes back.
struct BufferPoolDeleter {
  void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

FramePtr NewPicture(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return frame;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) frame.reset();
  return frame;
}

// An FFV1 encoder, all of them set up alike. It codes the slices of a frame on up to
// `maxThreads` threads; the bytes do not depend on how many.
CodecContextPtr OpenFfv1(int width, int height, bool globalHeader, int maxThreads,
                         std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name("ffv1");
  if (codec == nullptr) {
    *error = "this FFmpeg has no FFV1 encoder";
    return nullptr;
  }
  int r = 0;
  for (const int slices : kFfv1SliceCounts) {
    CodecContextPtr context(avcodec_alloc_context3(codec));
    AVCodecContext* c = context.get();
    if (c == nullptr) {
      *error = "out of memory";
      return nullptr;
    }
    c->width = width;
    c->height = height;
    c->sample_aspect_ratio = {1, 1};
    c->time_base = {1, kRetraceRateHz};
    c->framerate = {kRetraceRateHz, 1};
    c->pix_fmt = AV_PIX_FMT_0RGB32;
    c->color_primaries = AVCOL_PRI_BT709;
    c->colorspace = AVCOL_SPC_RGB;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    c->color_range = AVCOL_RANGE_JPEG;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->level = 3;     // FFV1 version 3: slices, each with its own checksum
    c->gop_size = 1;  // every frame a key frame: exact seeking, frames coded in parallel
    c->slices = slices;
    c->thread_count = std::clamp(slices, 1, maxThreads);
    c->thread_type = FF_THREAD_SLICE;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "slicecrc", "1", 0);
    // Golomb-Rice: its run mode suits the long runs of equal pixels of a scaled-up picture.
    av_dict_set(&options, "coder", "rice", 0);
    r = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (r >= 0) return context;
    // ENOSYS: not this many slices for this size.
    if (r != AVERROR(ENOSYS)) break;
  }
  *error = "the FFV1 encoder refused: " + AvError(r);
  return nullptr;
}

}  // namespace

// The recorder on FFmpeg's libraries.
class FfmpegRecorder final : public Recorder {
 public:
  struct Impl;
  explicit FfmpegRecorder(std::unique_ptr<Impl> impl);
  ~FfmpegRecorder() override;
  FfmpegRecorder(const FfmpegRecorder&) = delete;
  FfmpegRecorder& operator=(const FfmpegRecorder&) = delete;

  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;
  bool Finish(std::string* error) override;

 private:
  std::unique_ptr<Impl> impl_;
};

struct FfmpegRecorder::Impl {
  // One frame of the run on its way to the file. The intro thread fills in the snapshot; a
  // worker scales it and codes it (.mkv) or converts it to YUV (.mp4).
  struct Job {
    std::uint64_t k = 0;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(machine::kFrameBufferBytes);
    machine::PaletteBytes dac{};
    bool repeat = false;  // the picture of the frame before: nothing to scale or code
    PacketPtr packet;     // .mkv: the coded frame
    FramePtr picture;     // .mp4: the YUV picture for the H.264 encoder
    std::string error;
    bool done = false;  // guarded by the queue's mutex
  };
  // What the file receives, in the order the run produced it: video frames and audio packets.
  // Writing them in that order, whatever order the workers finish in, keeps the file the same.
  struct Event {
    Job* job = nullptr;
    PacketPtr audio;
  };
  struct Worker {
    std::thread thread;
    std::unique_ptr<FrameScaler> scaler;
    FramePtr rgbPicture;             // .mkv: the scaled picture, the FFV1 encoder's input
    std::vector<std::uint32_t> rgb;  // .mp4: the scaled picture before the YUV conversion
    std::unique_ptr<SwsContext, SwsDeleter> toYuv;
  };

  RecordingSettings settings;
  bool lossless = true;
  std::filesystem::path target;     // the file that the name stands for, a link followed
  std::filesystem::path temporary;  // beside the target
  std::string failure;              // the first error; the recording stops there
  bool finished = false;

  AVFormatContext* format = nullptr;
  CodecContextPtr h264, audio;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  FramePtr audioFrame;
  PacketPtr packet;
  PacketPtr lastVideoPacket;  // .mkv: what a repeated frame codes to
  // .mp4: the job whose picture a repeated frame shows again. It stays out of the free list
  // until a new picture replaces it, so no worker writes a picture the encoder is still shown.
  Job* lastShown = nullptr;

  std::vector<std::unique_ptr<Worker>> workers;
  // .mkv: the FFV1 encoders, fewer than the workers. Each keeps a packet buffer sized for the
  // worst case, about 160 bytes per pixel of the picture, that it fills with zeros before its
  // first frame: the encoders, not the workers, are what costs memory. A worker scales its
  // picture, then takes whichever encoder is idle; the encoder codes the frame's slices on
  // threads of its own.
  std::vector<CodecContextPtr> ffv1;
  std::vector<AVCodecContext*> idleFfv1;  // guarded by ffv1Mutex
  std::mutex ffv1Mutex;
  std::condition_variable ffv1Idle;
  // .mkv: the scaled pictures' buffers, reused. An encoder keeps a reference to the last
  // picture it coded, so a worker takes a fresh buffer for each frame.
  std::unique_ptr<AVBufferPool, BufferPoolDeleter> rgbPool;
  int rgbStride = 0;  // bytes
  std::mutex mutex;
  std::condition_variable workAvailable, jobDone;
  std::deque<Job*> todo;                   // guarded by mutex
  bool stopping = false;                   // guarded by mutex
  std::vector<std::unique_ptr<Job>> jobs;  // every job, owned here
  std::vector<Job*> freeJobs;
  std::deque<Event> events;
  std::size_t maxInFlight = 1;

  std::vector<std::uint8_t> lastPixels;
  machine::PaletteBytes lastDac{};
  bool haveLast = false;

  std::int64_t audioFramesQueued = 0;  // output frames handed to the audio encoder
  int audioFill = 0;                   // frames in audioFrame so far

  ~Impl() { Close(); }

  void StopWorkers() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    workAvailable.notify_all();
    for (auto& w : workers)
      if (w->thread.joinable()) w->thread.join();
  }

  void Close() {
    StopWorkers();
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
      format = nullptr;
    }
    TemporaryFileGuard::Disarm();
    if (!finished && !temporary.empty()) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
    }
  }

  bool Fail(std::string what) {
    if (failure.empty()) failure = std::move(what);
    return false;
  }
  bool FailAv(const char* what, int code) { return Fail(std::string(what) + ": " + AvError(code)); }

  bool Write(AVPacket* p, AVRational from, AVStream* stream) {
    av_packet_rescale_ts(p, from, stream->time_base);
    p->stream_index = stream->index;
    const int w = av_interleaved_write_frame(format, p);
    if (w < 0) return FailAv("writing failed", w);
    return true;
  }

  // The H.264 encoder's packets straight to the file, the audio encoder's behind the frames
  // still being worked on.
  bool Drain(AVCodecContext* codec, bool queue) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return FailAv("the encoder failed", r);
      if (queue) {
        Event e;
        e.audio.reset(av_packet_alloc());
        if (!e.audio) return Fail("out of memory");
        av_packet_move_ref(e.audio.get(), packet.get());
        events.push_back(std::move(e));
      } else if (!Write(packet.get(), codec->time_base,
                        codec == audio.get() ? audioStream : videoStream)) {
        return false;
      }
    }
  }

  bool Send(AVCodecContext* codec, const AVFrame* frame, bool queue) {
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0) return FailAv("the encoder failed", r);
    return Drain(codec, queue);
  }

  bool SetUpVideo(int workerCount, int encoderCount, int encoderThreads);
  bool SetUpAudio();
  void Work(Worker& worker);
  void Process(Worker& worker, Job& job);
  bool WriteVideo(Job& job);
  void Pump(bool all);
  void EncodeRetrace(std::uint64_t k, const machine::Vga& vga);
  void QueueAudio(const std::int16_t* interleaved, std::size_t frames);
  bool SendAudioFrame();
};

bool FfmpegRecorder::Impl::SetUpVideo(int workerCount, int encoderCount, int encoderThreads) {
  const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  const int w = settings.width, h = settings.height;
  if (lossless) {
    for (int i = 0; i < encoderCount; ++i) {
      ffv1.push_back(OpenFfv1(w, h, globalHeader, encoderThreads, &failure));
      if (!ffv1.back()) return false;
      idleFfv1.push_back(ffv1.back().get());
    }
    rgbStride = (w * 4 + 63) / 64 * 64;
    rgbPool.reset(av_buffer_pool_init(static_cast<std::size_t>(rgbStride) * h, nullptr));
    if (!rgbPool) return Fail("out of memory");
  }
  for (int i = 0; i < workerCount; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->scaler = std::make_unique<FrameScaler>(w, h);
    if (lossless) {
      worker->rgbPicture.reset(av_frame_alloc());
      if (!worker->rgbPicture) return Fail("out of memory");
    } else {
      worker->rgb.resize(std::size_t(w) * h);
      worker->toYuv.reset(
          sws_getContext(w, h, AV_PIX_FMT_0RGB32, w, h, AV_PIX_FMT_YUV420P,
                         SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INP, nullptr,
                         nullptr, nullptr));
      if (!worker->toYuv) return Fail("no RGB to YUV conversion");
      // Full-range RGB to limited-range BT.709, as the stream is tagged.
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(worker->toYuv.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    workers.push_back(std::move(worker));
  }

  AVCodecContext* c = nullptr;
  if (lossless) {
    c = ffv1.front().get();
  } else {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) return Fail("this FFmpeg has no H.264 encoder (libx264)");
    h264.reset(avcodec_alloc_context3(codec));
    c = h264.get();
    c->width = w;
    c->height = h;
    c->sample_aspect_ratio = {1, 1};
    c->time_base = {1, kRetraceRateHz};
    c->framerate = {kRetraceRateHz, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->color_primaries = AVCOL_PRI_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->gop_size = 2 * kRetraceRateHz;  // a key frame every 2 s for seeking
    c->thread_count = 0;               // as many as x264 finds useful
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set(&options, "crf", "18", 0);
    av_dict_set(&options, "profile", "high", 0);
    const int r = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (r < 0) return FailAv("the H.264 encoder refused", r);
  }

  videoStream = avformat_new_stream(format, nullptr);
  if (videoStream == nullptr) return Fail("out of memory");
  videoStream->time_base = c->time_base;
  videoStream->avg_frame_rate = c->framerate;
  videoStream->r_frame_rate = c->framerate;
  if (avcodec_parameters_from_context(videoStream->codecpar, c) < 0) return Fail("out of memory");

  // Enough frames in flight to keep every worker busy, few enough to bound the memory.
  maxInFlight = 2 * workers.size() + 2;
  for (auto& worker : workers) {
    Worker* wp = worker.get();
    wp->thread = std::thread([this, wp] { Work(*wp); });
  }
  return true;
}

bool FfmpegRecorder::Impl::SetUpAudio() {
  const char* name = lossless ? "flac" : "aac";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr)
    return Fail(std::string("this FFmpeg has no ") + (lossless ? "FLAC" : "AAC") + " encoder");
  audio.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = audio.get();
  c->sample_rate = kAudioRateHz;
  c->time_base = {1, kAudioRateHz};
  av_channel_layout_default(&c->ch_layout, 2);
  if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (lossless) {
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
  } else {
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->bit_rate = 192'000;
  }
  const int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) return FailAv(lossless ? "the FLAC encoder refused" : "the AAC encoder refused", r);

  audioStream = avformat_new_stream(format, nullptr);
  if (audioStream == nullptr) return Fail("out of memory");
  audioStream->time_base = c->time_base;
  if (avcodec_parameters_from_context(audioStream->codecpar, c) < 0) return Fail("out of memory");

  audioFrame.reset(av_frame_alloc());
  audioFrame->format = c->sample_fmt;
  audioFrame->sample_rate = c->sample_rate;
  audioFrame->nb_samples = c->frame_size > 0 ? c->frame_size : 4096;
  if (av_channel_layout_copy(&audioFrame->ch_layout, &c->ch_layout) < 0 ||
      av_frame_get_buffer(audioFrame.get(), 0) < 0)
    return Fail("out of memory");
  return true;
}

void FfmpegRecorder::Impl::Work(Worker& worker) {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex);
      workAvailable.wait(lock, [this] { return stopping || !todo.empty(); });
      if (stopping) return;
      job = todo.front();
      todo.pop_front();
    }
    Process(worker, *job);
    {
      std::lock_guard lock(mutex);
      job->done = true;
    }
    jobDone.notify_all();
  }
}

// Worker thread: touches only the job and the worker's own scaler, encoder and buffers.
void FfmpegRecorder::Impl::Process(Worker& worker, Job& job) {
  const int w = settings.width, h = settings.height;
  if (lossless) {
    AVFrame* rgb = worker.rgbPicture.get();
    av_frame_unref(rgb);
    rgb->buf[0] = av_buffer_pool_get(rgbPool.get());
    if (!rgb->buf[0]) {
      job.error = "out of memory";
      return;
    }
    rgb->format = AV_PIX_FMT_0RGB32;
    rgb->width = w;
    rgb->height = h;
    rgb->data[0] = rgb->buf[0]->data;
    rgb->linesize[0] = rgbStride;
    worker.scaler->Scale(job.pixels.data(), job.dac, reinterpret_cast<std::uint32_t*>(rgb->data[0]),
                         rgbStride / 4);
    rgb->pts = static_cast<std::int64_t>(job.k);
    AVCodecContext* encoder = nullptr;
    {
      std::unique_lock lock(ffv1Mutex);
      ffv1Idle.wait(lock, [this] { return !idleFfv1.empty(); });
      encoder = idleFfv1.back();
      idleFfv1.pop_back();
    }
    int r = avcodec_send_frame(encoder, rgb);
    if (r >= 0) {
      if (!job.packet) job.packet.reset(av_packet_alloc());
      r = job.packet ? avcodec_receive_packet(encoder, job.packet.get()) : AVERROR(ENOMEM);
    }
    {
      std::lock_guard lock(ffv1Mutex);
      idleFfv1.push_back(encoder);
    }
    ffv1Idle.notify_one();
    av_frame_unref(rgb);
    // FFV1 codes each frame at once; a frame held back would break the order of the file.
    if (r == AVERROR(EAGAIN))
      job.error = "the FFV1 encoder held a frame back";
    else if (r < 0)
      job.error = "the FFV1 encoder failed: " + AvError(r);
    return;
  }
  worker.scaler->Scale(job.pixels.data(), job.dac, worker.rgb.data(), w);
  if (!job.picture) job.picture = NewPicture(AV_PIX_FMT_YUV420P, w, h);
  if (!job.picture || av_frame_make_writable(job.picture.get()) < 0) {
    job.error = "out of memory";
    return;
  }
  const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(worker.rgb.data())};
  const int sourceStride[1] = {w * 4};
  sws_scale(worker.toYuv.get(), source, sourceStride, 0, h, job.picture->data,
            job.picture->linesize);
}

bool FfmpegRecorder::Impl::WriteVideo(Job& job) {
  if (!job.error.empty()) return Fail(job.error);
  const auto pts = static_cast<std::int64_t>(job.k);
  if (lossless) {
    if (!job.repeat) {
      if (!lastVideoPacket) lastVideoPacket.reset(av_packet_alloc());
      if (!lastVideoPacket) return Fail("out of memory");
      av_packet_unref(lastVideoPacket.get());
      av_packet_move_ref(lastVideoPacket.get(), job.packet.get());
    }
    // Every FFV1 frame is a key frame that codes alone: the same picture, the same bytes.
    if (av_packet_ref(packet.get(), lastVideoPacket.get()) < 0) return Fail("out of memory");
    packet->pts = packet->dts = pts;
    packet->duration = 1;
    if (!Write(packet.get(), {1, kRetraceRateHz}, videoStream)) return false;
  } else {
    if (!job.repeat) {
      if (lastShown != nullptr) freeJobs.push_back(lastShown);
      lastShown = &job;
    }
    AVFrame* picture = lastShown->picture.get();
    picture->pts = pts;
    if (!Send(h264.get(), picture, false)) return false;
  }
  return true;
}

// Intro thread: writes the events at the front that are ready; with `all`, waits for the
// workers until every event is written.
void FfmpegRecorder::Impl::Pump(bool all) {
  while (!events.empty()) {
    Event& e = events.front();
    if (e.job != nullptr) {
      {
        std::unique_lock lock(mutex);
        if (!e.job->done && !all && events.size() < maxInFlight) return;
        jobDone.wait(lock, [&] { return e.job->done; });
      }
      if (failure.empty()) WriteVideo(*e.job);
      if (e.job != lastShown) freeJobs.push_back(e.job);
    } else if (failure.empty()) {
      Write(e.audio.get(), audio->time_base, audioStream);
    }
    events.pop_front();
  }
}

void FfmpegRecorder::Impl::EncodeRetrace(std::uint64_t k, const machine::Vga& vga) {
  if (!failure.empty()) return;
  Job* job = nullptr;
  if (!freeJobs.empty()) {
    job = freeJobs.back();
    freeJobs.pop_back();
  } else {
    jobs.push_back(std::make_unique<Job>());
    job = jobs.back().get();
  }
  job->k = k;
  job->error.clear();
  // A frame like the one before (a picture's hold) needs no work at all.
  const std::uint8_t* pixels = vga.Window();
  const auto& dac = vga.Palette().Entries();
  job->repeat = haveLast && dac == lastDac &&
                std::memcmp(pixels, lastPixels.data(), machine::kFrameBufferBytes) == 0;
  if (job->repeat) {
    job->done = true;
  } else {
    lastPixels.assign(pixels, pixels + machine::kFrameBufferBytes);
    lastDac = dac;
    haveLast = true;
    std::memcpy(job->pixels.data(), pixels, machine::kFrameBufferBytes);
    job->dac = dac;
    {
      std::lock_guard lock(mutex);
      job->done = false;
      todo.push_back(job);
    }
    workAvailable.notify_one();
  }
  Event e;
  e.job = job;
  events.push_back(std::move(e));
  Pump(false);
}

bool FfmpegRecorder::Impl::SendAudioFrame() {
  AVFrame* f = audioFrame.get();
  const int capacity = f->nb_samples;
  f->nb_samples = audioFill;
  f->pts = audioFramesQueued;
  const bool ok = Send(audio.get(), f, true);
  f->nb_samples = capacity;
  audioFramesQueued += audioFill;
  audioFill = 0;
  return ok;
}

void FfmpegRecorder::Impl::QueueAudio(const std::int16_t* interleaved, std::size_t frames) {
  AVFrame* f = audioFrame.get();
  while (frames > 0 && failure.empty()) {
    if (audioFill == 0 && av_frame_make_writable(f) < 0) {
      Fail("out of memory");
      return;
    }
    const std::size_t n = std::min<std::size_t>(frames, f->nb_samples - audioFill);
    if (lossless) {
      std::memcpy(reinterpret_cast<std::int16_t*>(f->data[0]) + audioFill * 2, interleaved,
                  n * 2 * sizeof(std::int16_t));
    } else {
      float* left = reinterpret_cast<float*>(f->data[0]) + audioFill;
      float* right = reinterpret_cast<float*>(f->data[1]) + audioFill;
      for (std::size_t i = 0; i < n; ++i) {
        left[i] = static_cast<float>(interleaved[2 * i]) * (1.0f / 32768.0f);
        right[i] = static_cast<float>(interleaved[2 * i + 1]) * (1.0f / 32768.0f);
      }
    }
    audioFill += static_cast<int>(n);
    interleaved += 2 * n;
    frames -= n;
    if (audioFill == f->nb_samples) SendAudioFrame();
  }
}

FfmpegRecorder::FfmpegRecorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FfmpegRecorder::~FfmpegRecorder() = default;

std::unique_ptr<Recorder> Recorder::Open(const RecordingSettings& settings, std::string* error) {
  const std::string shown = settings.file.string();
  auto refuse = [&](const std::string& why) {
    *error = "cannot record to '" + shown + "': " + why;
    return nullptr;
  };
  std::string extension = settings.file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (extension != ".mkv" && extension != ".mp4")
    return refuse("the name must end in .mkv (lossless) or .mp4");
  if (settings.width < 16 || settings.height < 16 || settings.width % 2 != 0 ||
      settings.height % 2 != 0)
    return refuse("the picture size must be even, at least 16 x 16");

  std::error_code ec;
  const std::filesystem::path file =
      settings.file.has_parent_path() ? settings.file : std::filesystem::path(".") / settings.file;
  if (!std::filesystem::is_directory(file.parent_path(), ec))
    return refuse("there is no directory '" + file.parent_path().string() + "'");
  if (const std::string obstacle = OutputFileObstacle(file); !obstacle.empty())
    return refuse(obstacle);

  // Our own messages say what went wrong, in one line; FFmpeg's log would add its chatter.
  av_log_set_level(AV_LOG_QUIET);
  auto impl = std::make_unique<FfmpegRecorder::Impl>();
  impl->settings = settings;
  impl->lossless = extension == ".mkv";
  int errorNumber = 0;
  OutputFilePaths paths;
  if (!CreateTemporaryFor(file, &paths, &errorNumber)) return refuse(std::strerror(errorNumber));
  impl->target = paths.target;
  impl->temporary = paths.temporary;
  TemporaryFileGuard::Arm(impl->temporary);

  if (avformat_alloc_output_context2(&impl->format, nullptr, impl->lossless ? "matroska" : "mp4",
                                     impl->temporary.c_str()) < 0)
    return refuse("the container cannot be set up");
  // No wall-clock time, random identifiers or version strings in the file.
  impl->format->flags |= AVFMT_FLAG_BITEXACT;
  impl->packet.reset(av_packet_alloc());
  // The intro thread runs the machine and the audio encoder; the workers take the pictures,
  // about one per 320 x 240 pixels of picture (a small picture is not worth many threads).
  // H.264 has threads of its own, so its workers only scale and convert.
  // An FFV1 encoder keeps a zero-filled packet buffer of about 160 bytes per pixel of the
  // picture (FFmpeg sizes it for the worst case; 190 MB at 1280 x 960), so the workers share a
  // few encoders, each coding its frame's slices on threads of its own: enough encoders to keep
  // the cores busy, within about 1 GiB for all of them, at least one. The scaled pictures
  // waiting for an encoder (4 bytes per pixel each) stay within about 256 MiB.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::int64_t pixels = std::int64_t{settings.width} * settings.height;
  const int bySize = static_cast<int>(std::max<std::int64_t>(1, pixels / (320 * 240)));
  constexpr std::int64_t kPictureMemoryBudget = std::int64_t{256} << 20;
  const int byPictureMemory =
      static_cast<int>(std::max<std::int64_t>(1, kPictureMemoryBudget / (4 * pixels)));
  int workerCount = settings.workers;
  if (workerCount <= 0)
    workerCount = impl->lossless ? std::clamp(std::min({cores - 1, bySize, byPictureMemory}), 1, 32)
                                 : std::clamp(std::min(cores / 4, bySize), 1, 4);
  constexpr std::int64_t kFfv1MemoryBudget = std::int64_t{1} << 30;
  constexpr std::int64_t kFfv1BytesPerPixel = 160;
  const int byEncoderMemory = static_cast<int>(
      std::max<std::int64_t>(1, kFfv1MemoryBudget / (kFfv1BytesPerPixel * pixels)));
  const int threadsPerEncoder = kFfv1SliceCounts.front();
  const int toFillTheCores = std::max(1, (cores - 1 + threadsPerEncoder - 1) / threadsPerEncoder);
  const int encoderCount = std::min({workerCount, byEncoderMemory, toFillTheCores});
  if (!impl->packet || !impl->SetUpVideo(workerCount, encoderCount, cores) || !impl->SetUpAudio())
    return refuse(impl->failure);

  int r = avio_open(&impl->format->pb, impl->temporary.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return refuse(AvError(r));
  AVDictionary* options = nullptr;
  if (!impl->lossless) {
    // The index at the front, so that the file plays while it downloads.
    av_dict_set(&options, "movflags", "+faststart", 0);
    // The edit lists that start the picture at 1/70 s and hide the AAC encoder's priming are
    // timed in the movie's time scale: at 44,100 per second both are exact (1/70 s is 630).
    av_dict_set(&options, "movie_timescale", "44100", 0);
  }
  r = avformat_write_header(impl->format, &options);
  av_dict_free(&options);
  if (r < 0) return refuse(AvError(r));
  return std::make_unique<FfmpegRecorder>(std::move(impl));
}

void FfmpegRecorder::OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga& vga) {
  impl_->EncodeRetrace(k, vga);
}

void FfmpegRecorder::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  impl_->QueueAudio(interleaved, frames);
}

bool FfmpegRecorder::Finish(std::string* error) {
  Impl& m = *impl_;
  if (m.format == nullptr) {
    if (!m.finished) *error = "cannot record to '" + m.settings.file.string() + "'";
    return m.finished;
  }
  if (m.failure.empty() && m.audioFill > 0) m.SendAudioFrame();
  m.Pump(true);
  if (m.failure.empty() && m.h264) m.Send(m.h264.get(), nullptr, false);
  if (m.failure.empty()) m.Send(m.audio.get(), nullptr, false);
  if (m.failure.empty()) {
    const int r = av_write_trailer(m.format);
    if (r < 0) m.FailAv("writing failed", r);
  }
  if (m.failure.empty()) {
    const int r = avio_closep(&m.format->pb);
    if (r < 0) m.FailAv("writing failed", r);
  }
  if (m.failure.empty()) {
    std::error_code ec;
    PutInPlace(m.temporary, m.target, ec);
    if (ec) m.Fail(ec.message());
  }
  m.finished = m.failure.empty();
  m.Close();
  if (!m.finished) *error = "cannot record to '" + m.settings.file.string() + "': " + m.failure;
  return m.finished;
}

}  // namespace qex::host
