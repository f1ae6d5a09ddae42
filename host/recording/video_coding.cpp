#include "host/recording/video_coding.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/files/png_file.h"
#include "host/recording/codec_setup.h"
#include "host/recording/frame_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qex::host {

namespace {

struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// FFV1: every frame a key frame that codes alone, so the workers code the frames too, each in
// turn on the one encoder, whose own threads code the frame's slices side by side. A repeated
// frame is the same packet again.
class Ffv1Coding : public VideoCoding {
 public:
  Ffv1Coding(const RecordingProfile& profile, int workers)
      : pool_(AV_PIX_FMT_0RGB32, profile.width, profile.height) {
    for (int i = 0; i < workers; ++i) {
      workers_.push_back(std::make_unique<Worker>(profile));
      if (!workers_.back()->picture) valid_ = false;
    }
    last_.reset(av_packet_alloc());
    valid_ = valid_ && pool_.Valid() && last_;
  }
  bool Open(const RecordingProfile& profile, const PipelinePlan& plan, bool globalHeader,
            std::string* error) {
    if (!valid_) {
      *error = "out of memory";
      return false;
    }
    encoder_ = OpenFfv1(
        {profile.width, profile.height, profile.sampleAspect, globalHeader, plan.encoderThreads},
        error);
    return encoder_ != nullptr;
  }

  const AVCodecContext& Codec() const override { return *encoder_; }

  void Prepare(int worker, FrameJob& job) override {
    Worker& w = *workers_[static_cast<std::size_t>(worker)];
    AVFrame* picture = w.picture.get();
    if (!pool_.Take(picture)) {
      job.error = "out of memory";
      return;
    }
    w.scaler.Scale(job.pixels.data(), job.dac, reinterpret_cast<std::uint32_t*>(picture->data[0]),
                   picture->linesize[0] / 4);
    picture->pts = static_cast<std::int64_t>(job.k);
    if (!job.packet) job.packet.reset(av_packet_alloc());
    int r = AVERROR(ENOMEM);
    if (job.packet) {
      std::lock_guard lock(encoderMutex_);
      r = avcodec_send_frame(encoder_.get(), picture);
      if (r >= 0) r = avcodec_receive_packet(encoder_.get(), job.packet.get());
    }
    // The encoder keeps a reference to the last picture it coded; the buffer returns to the pool
    // when it lets go.
    av_frame_unref(picture);
    // FFV1 codes each frame at once; a frame held back would break the order of the file.
    if (r == AVERROR(EAGAIN))
      job.error = "the FFV1 encoder held a frame back";
    else if (r < 0)
      job.error = "the FFV1 encoder failed: " + AvError(r);
  }

  bool Write(FrameJob& job, VideoPacketSink& sink, std::string* error) override {
    if (!job.repeat) {
      av_packet_unref(last_.get());
      av_packet_move_ref(last_.get(), job.packet.get());
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_packet_ref(packet.get(), last_.get()) < 0) {
      *error = "out of memory";
      return false;
    }
    packet->pts = packet->dts = static_cast<std::int64_t>(job.k);
    packet->duration = 1;
    return sink.WriteVideoPacket(*packet, {1, kRetraceRateHz});
  }

  bool Finish(VideoPacketSink&, std::string*) override { return true; }

 private:
  struct Worker {
    explicit Worker(const RecordingProfile& profile)
        : scaler(profile.width, profile.height, profile.picture), picture(av_frame_alloc()) {}
    FrameScaler scaler;
    FramePtr picture;  // the scaled picture, the encoder's input
  };
  PicturePool pool_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool valid_ = true;
  CodecContextPtr encoder_;
  std::mutex encoderMutex_;
  PacketPtr last_;  // what the frame before coded to
};

// An encoder that takes the frames in order, on the intro thread (with threads of its own, if
// it has any): the workers only convert the pictures into its format. A repeated frame is the
// same picture again.
class InOrderCoding : public VideoCoding {
 public:
  InOrderCoding(AVPixelFormat format, const RecordingProfile& profile)
      : pool_(format, profile.width, profile.height),
        last_(av_frame_alloc()),
        packet_(av_packet_alloc()) {}

  const AVCodecContext& Codec() const override { return *encoder_; }

  bool Write(FrameJob& job, VideoPacketSink& sink, std::string* error) override {
    if (!job.repeat) {
      av_frame_unref(last_.get());
      av_frame_move_ref(last_.get(), job.picture.get());
    }
    last_->pts = static_cast<std::int64_t>(job.k);
    return Send(last_.get(), sink, error);
  }

  bool Finish(VideoPacketSink& sink, std::string* error) override {
    return Send(nullptr, sink, error);
  }

 protected:
  bool Valid() const { return pool_.Valid() && last_ && packet_; }
  // A picture from the pool for the job; false (and the job's error) when out of memory.
  bool TakePicture(FrameJob& job) {
    if (!job.picture) job.picture.reset(av_frame_alloc());
    if (job.picture && pool_.Take(job.picture.get())) return true;
    job.error = "out of memory";
    return false;
  }

  CodecContextPtr encoder_;
  std::string name_;  // the codec's, for messages

 private:
  bool Send(const AVFrame* frame, VideoPacketSink& sink, std::string* error) {
    int r = avcodec_send_frame(encoder_.get(), frame);
    while (r >= 0) {
      r = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r >= 0 && !sink.WriteVideoPacket(*packet_, encoder_->time_base)) return false;
      av_packet_unref(packet_.get());
    }
    *error = "the " + name_ + " encoder failed: " + AvError(r);
    return false;
  }

  PicturePool pool_;
  FramePtr last_;  // the picture shown last, the encoder's input
  PacketPtr packet_;
};

// H.264: the workers scale the pictures and convert them to YUV.
class H264Coding : public InOrderCoding {
 public:
  H264Coding(const RecordingProfile& profile, int workers)
      : InOrderCoding(AV_PIX_FMT_YUV420P, profile) {
    name_ = "H.264";
    for (int i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>(profile));
  }
  bool Open(const RecordingProfile& profile, const PipelinePlan& plan, bool globalHeader,
            std::string* error) {
    bool valid = Valid();
    for (const auto& w : workers_) valid = valid && w->toYuv;
    if (!valid) {
      *error = "out of memory";
      return false;
    }
    encoder_ = OpenH264(
        {profile.width, profile.height, profile.sampleAspect, globalHeader, plan.encoderThreads},
        error);
    return encoder_ != nullptr;
  }

  void Prepare(int worker, FrameJob& job) override {
    Worker& w = *workers_[static_cast<std::size_t>(worker)];
    w.scaler.Scale(job.pixels.data(), job.dac, w.rgb.data(), w.scaler.Width());
    if (!TakePicture(job)) return;
    const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(w.rgb.data())};
    const int sourceStride[1] = {w.scaler.Width() * 4};
    sws_scale(w.toYuv.get(), source, sourceStride, 0, w.scaler.Height(), job.picture->data,
              job.picture->linesize);
  }

 private:
  struct Worker {
    explicit Worker(const RecordingProfile& profile)
        : scaler(profile.width, profile.height, profile.picture),
          rgb(std::size_t(profile.width) * profile.height) {
      toYuv.reset(sws_getContext(profile.width, profile.height, AV_PIX_FMT_0RGB32, profile.width,
                                 profile.height, AV_PIX_FMT_YUV420P,
                                 SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INP,
                                 nullptr, nullptr, nullptr));
      if (!toYuv) return;
      // Full-range RGB to limited-range BT.709, as the stream is tagged.
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(toYuv.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    FrameScaler scaler;
    std::vector<std::uint32_t> rgb;  // the scaled picture before the YUV conversion
    std::unique_ptr<SwsContext, SwsDeleter> toYuv;
  };
  std::vector<std::unique_ptr<Worker>> workers_;
};

// ZMBV: the frame buffer's indices as they are, with the DAC's colours widened to 8 bits as in
// the PNG dumps. Every frame but a key frame is coded as its difference from the one before,
// in one zlib stream, so the one worker codes each frame in the run's order, repeats too.
class ZmbvCoding : public VideoCoding {
 public:
  explicit ZmbvCoding(const RecordingProfile& profile)
      : pool_(AV_PIX_FMT_PAL8, profile.width, profile.height), picture_(av_frame_alloc()) {}
  bool Open(const RecordingProfile& profile, const PipelinePlan& plan, bool globalHeader,
            std::string* error) {
    if (!pool_.Valid() || !picture_) {
      *error = "out of memory";
      return false;
    }
    encoder_ = OpenZmbv(
        {profile.width, profile.height, profile.sampleAspect, globalHeader, plan.encoderThreads},
        error);
    return encoder_ != nullptr;
  }

  const AVCodecContext& Codec() const override { return *encoder_; }

  void Prepare(int, FrameJob& job) override {
    AVFrame* p = picture_.get();
    if (!job.repeat) {
      // The encoder may still hold the picture before; this one gets a buffer of its own.
      if (!pool_.Take(p)) {
        job.error = "out of memory";
        return;
      }
      for (int y = 0; y < machine::kScreenHeight; ++y)
        std::memcpy(p->data[0] + std::ptrdiff_t{y} * p->linesize[0],
                    job.pixels.data() + y * machine::kScreenWidth, machine::kScreenWidth);
      const std::array<std::uint32_t, 256> palette = OpaqueColours(job.dac);
      std::memcpy(p->data[1], palette.data(), sizeof palette);
    }
    p->pts = static_cast<std::int64_t>(job.k);
    if (!job.packet) job.packet.reset(av_packet_alloc());
    int r = job.packet ? avcodec_send_frame(encoder_.get(), p) : AVERROR(ENOMEM);
    if (r >= 0) r = avcodec_receive_packet(encoder_.get(), job.packet.get());
    if (r == AVERROR(EAGAIN))
      job.error = "the ZMBV encoder held a frame back";
    else if (r < 0)
      job.error = "the ZMBV encoder failed: " + AvError(r);
  }

  bool Write(FrameJob& job, VideoPacketSink& sink, std::string*) override {
    job.packet->pts = job.packet->dts = static_cast<std::int64_t>(job.k);
    job.packet->duration = 1;
    const bool ok = sink.WriteVideoPacket(*job.packet, {1, kRetraceRateHz});
    av_packet_unref(job.packet.get());
    return ok;
  }

  bool Finish(VideoPacketSink&, std::string*) override { return true; }

 private:
  PicturePool pool_;
  FramePtr picture_;  // the picture of the last new frame; worker thread only
  CodecContextPtr encoder_;
};

}  // namespace

std::unique_ptr<VideoCoding> MakeVideoCoding(const RecordingProfile& profile,
                                             const PipelinePlan& plan, bool globalHeader,
                                             std::string* error) {
  switch (profile.video) {
    case VideoCodec::kFfv1: {
      auto coding = std::make_unique<Ffv1Coding>(profile, plan.workers);
      if (!coding->Open(profile, plan, globalHeader, error)) return nullptr;
      return coding;
    }
    case VideoCodec::kZmbv: {
      auto coding = std::make_unique<ZmbvCoding>(profile);
      if (!coding->Open(profile, plan, globalHeader, error)) return nullptr;
      return coding;
    }
    case VideoCodec::kH264: {
      auto coding = std::make_unique<H264Coding>(profile, plan.workers);
      if (!coding->Open(profile, plan, globalHeader, error)) return nullptr;
      return coding;
    }
  }
  *error = "no such video codec";
  return nullptr;
}

}  // namespace qex::host
