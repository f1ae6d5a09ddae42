#include "host/recording/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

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
// FFV1's picture is cut into this many slices, coded independently and in parallel. The count
// is fixed, not taken from the host's cores, because it shapes the bitstream: the file must be
// the same on every machine.
constexpr int kFfv1Slices = 16;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A signal that ends the process while a recording is being written takes the temporary file
// with it. One recording at a time; the handler only calls unlink, which is async-signal-safe.
class TemporaryFileGuard {
 public:
  static void Arm(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const std::size_t n = std::min(text.size(), sizeof path_ - 1);
    std::memcpy(path_, text.data(), n);
    path_[n] = '\0';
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
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  static inline char path_[4096] = {};
  static inline struct sigaction previous_[3] = {};
  static inline bool armed_ = false;
};

// Creates an empty file under a name of its own beside `file`, so that the final rename stays
// on one file system and is atomic. The mode follows the umask, as for any new file.
bool CreateTemporaryBeside(const std::filesystem::path& file, std::filesystem::path* temporary,
                           int* errorNumber) {
  const std::filesystem::path directory = file.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + file.filename().string() + ".partial-" + std::to_string(getpid());
    if (attempt > 0) name += "-" + std::to_string(attempt);
    *temporary = directory / name;
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) {
      *errorNumber = errno;
      return false;
    }
  }
  *errorNumber = EEXIST;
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

}  // namespace

struct Recorder::Impl {
  RecordingSettings settings;
  bool lossless = true;
  std::filesystem::path temporary;
  std::string failure;  // the first error; the recording stops there
  bool finished = false;

  AVFormatContext* format = nullptr;
  std::unique_ptr<AVCodecContext, CodecContextDeleter> video, audio;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::unique_ptr<AVFrame, FrameDeleter> videoFrame, audioFrame;
  std::unique_ptr<AVPacket, PacketDeleter> packet;
  std::unique_ptr<SwsContext, SwsDeleter> toYuv;
  std::vector<std::uint32_t> rgb;  // the scaled picture before the YUV conversion (.mp4)

  std::unique_ptr<FrameScaler> scaler;
  std::vector<std::uint8_t> lastPixels;
  machine::PaletteBytes lastDac{};
  bool haveLast = false;

  std::uint64_t videoFrames = 0;
  std::int64_t audioFramesQueued = 0;  // output frames handed to the audio encoder
  int audioFill = 0;                   // frames in audioFrame so far

  ~Impl() { Close(); }

  void Close() {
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

  bool Drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return FailAv("the encoder failed", r);
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int w = av_interleaved_write_frame(format, packet.get());
      if (w < 0) return FailAv("writing failed", w);
    }
  }

  bool Send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0) return FailAv("the encoder failed", r);
    return Drain(codec, stream);
  }

  bool SetUpVideo();
  bool SetUpAudio();
  void EncodeRetrace(std::uint64_t k, const machine::Vga& vga);
  void QueueAudio(const std::int16_t* interleaved, std::size_t frames);
  bool SendAudioFrame();
};

bool Recorder::Impl::SetUpVideo() {
  const char* name = lossless ? "ffv1" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr)
    return Fail(std::string("this FFmpeg has no ") + (lossless ? "FFV1" : "H.264 (libx264)") +
                " encoder");
  video.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = video.get();
  c->width = settings.width;
  c->height = settings.height;
  c->sample_aspect_ratio = {1, 1};
  c->time_base = {1, kRetraceRateHz};
  c->framerate = {kRetraceRateHz, 1};
  c->color_primaries = AVCOL_PRI_BT709;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (lossless) {
    c->pix_fmt = AV_PIX_FMT_0RGB32;
    c->colorspace = AVCOL_SPC_RGB;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    c->color_range = AVCOL_RANGE_JPEG;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    c->level = 3;     // FFV1 version 3: slices, each with its own checksum
    c->gop_size = 1;  // every frame a key frame: exact seeking, and a damaged frame stays alone
    c->slices = kFfv1Slices;
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count =
        static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kFfv1Slices));
    av_dict_set(&options, "slicecrc", "1", 0);
    av_dict_set(&options, "coder", "rice", 0);  // Golomb-Rice: much faster than the range coder
  } else {
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->gop_size = 2 * kRetraceRateHz;  // a key frame every 2 s for seeking
    c->thread_count = 0;               // as many as x264 finds useful
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set(&options, "crf", "18", 0);
    av_dict_set(&options, "profile", "high", 0);
  }
  const int r = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (r < 0) return FailAv(lossless ? "the FFV1 encoder refused" : "the H.264 encoder refused", r);

  videoStream = avformat_new_stream(format, nullptr);
  if (videoStream == nullptr) return Fail("out of memory");
  videoStream->time_base = c->time_base;
  videoStream->avg_frame_rate = c->framerate;
  videoStream->r_frame_rate = c->framerate;
  if (avcodec_parameters_from_context(videoStream->codecpar, c) < 0) return Fail("out of memory");

  videoFrame.reset(av_frame_alloc());
  videoFrame->format = c->pix_fmt;
  videoFrame->width = c->width;
  videoFrame->height = c->height;
  if (av_frame_get_buffer(videoFrame.get(), 0) < 0) return Fail("out of memory");

  if (!lossless) {
    rgb.resize(std::size_t(c->width) * c->height);
    toYuv.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_0RGB32, c->width, c->height,
                               AV_PIX_FMT_YUV420P,
                               SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INP,
                               nullptr, nullptr, nullptr));
    if (!toYuv) return Fail("no RGB to YUV conversion");
    // Full-range RGB to limited-range BT.709, as the stream is tagged.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(toYuv.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
  return true;
}

bool Recorder::Impl::SetUpAudio() {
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

void Recorder::Impl::EncodeRetrace(std::uint64_t k, const machine::Vga& vga) {
  if (!failure.empty()) return;
  if (av_frame_make_writable(videoFrame.get()) < 0) {
    Fail("out of memory");
    return;
  }
  // A frame like the one before (a picture's hold) needs no scaling: the buffers still hold it.
  const std::uint8_t* pixels = vga.Window();
  const auto& dac = vga.Palette().Entries();
  const bool same = haveLast && dac == lastDac &&
                    std::memcmp(pixels, lastPixels.data(), machine::kFrameBufferBytes) == 0;
  if (!same) {
    lastPixels.assign(pixels, pixels + machine::kFrameBufferBytes);
    lastDac = dac;
    haveLast = true;
    if (lossless) {
      scaler->Scale(pixels, dac, reinterpret_cast<std::uint32_t*>(videoFrame->data[0]),
                    videoFrame->linesize[0] / 4);
    } else {
      scaler->Scale(pixels, dac, rgb.data(), settings.width);
      const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(rgb.data())};
      const int sourceStride[1] = {settings.width * 4};
      sws_scale(toYuv.get(), source, sourceStride, 0, settings.height, videoFrame->data,
                videoFrame->linesize);
    }
  }
  videoFrame->pts = static_cast<std::int64_t>(k);
  if (Send(video.get(), videoStream, videoFrame.get())) ++videoFrames;
}

bool Recorder::Impl::SendAudioFrame() {
  AVFrame* f = audioFrame.get();
  const int capacity = f->nb_samples;
  f->nb_samples = audioFill;
  f->pts = audioFramesQueued;
  const bool ok = Send(audio.get(), audioStream, f);
  f->nb_samples = capacity;
  audioFramesQueued += audioFill;
  audioFill = 0;
  return ok;
}

void Recorder::Impl::QueueAudio(const std::int16_t* interleaved, std::size_t frames) {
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

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recorder::~Recorder() = default;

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
  if (std::filesystem::is_directory(file, ec)) return refuse("it is a directory");

  // Our own messages say what went wrong, in one line; FFmpeg's log would add its chatter.
  av_log_set_level(AV_LOG_QUIET);
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  impl->lossless = extension == ".mkv";
  int errorNumber = 0;
  if (!CreateTemporaryBeside(file, &impl->temporary, &errorNumber))
    return refuse(std::strerror(errorNumber));
  TemporaryFileGuard::Arm(impl->temporary);

  if (avformat_alloc_output_context2(&impl->format, nullptr, impl->lossless ? "matroska" : "mp4",
                                     impl->temporary.c_str()) < 0)
    return refuse("the container cannot be set up");
  // No wall-clock time, random identifiers or version strings in the file.
  impl->format->flags |= AVFMT_FLAG_BITEXACT;
  impl->scaler = std::make_unique<FrameScaler>(settings.width, settings.height);
  impl->packet.reset(av_packet_alloc());
  if (!impl->packet || !impl->SetUpVideo() || !impl->SetUpAudio()) return refuse(impl->failure);

  int r = avio_open(&impl->format->pb, impl->temporary.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return refuse(AvError(r));
  AVDictionary* options = nullptr;
  // The index at the front, so that the file plays while it downloads.
  if (!impl->lossless) {
    av_dict_set(&options, "movflags", "+faststart", 0);
    // The edit lists that start the picture at 1/70 s and hide the AAC encoder's priming are
    // timed in the movie's time scale: at 44,100 per second both are exact (1/70 s is 630).
    av_dict_set(&options, "movie_timescale", "44100", 0);
  }
  r = avformat_write_header(impl->format, &options);
  av_dict_free(&options);
  if (r < 0) return refuse(AvError(r));
  return std::unique_ptr<Recorder>(new Recorder(std::move(impl)));
}

void Recorder::OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga& vga) {
  impl_->EncodeRetrace(k, vga);
}

void Recorder::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  impl_->QueueAudio(interleaved, frames);
}

bool Recorder::Finish(std::string* error) {
  Impl& m = *impl_;
  if (m.format == nullptr) {
    if (!m.finished) *error = "recording to '" + m.settings.file.string() + "' failed";
    return m.finished;
  }
  if (m.failure.empty() && m.audioFill > 0) m.SendAudioFrame();
  if (m.failure.empty() && m.Send(m.video.get(), m.videoStream, nullptr))
    m.Send(m.audio.get(), m.audioStream, nullptr);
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
    std::filesystem::rename(m.temporary, m.settings.file, ec);
    if (ec) m.Fail(ec.message());
  }
  m.finished = m.failure.empty();
  m.Close();
  if (!m.finished) *error = "recording to '" + m.settings.file.string() + "' failed: " + m.failure;
  return m.finished;
}

std::uint64_t Recorder::VideoFrames() const {
  return impl_->videoFrames;
}

std::uint64_t Recorder::AudioFrames() const {
  return static_cast<std::uint64_t>(impl_->audioFramesQueued + impl_->audioFill);
}

}  // namespace qex::host
