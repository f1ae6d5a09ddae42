/*
 * Turns the run's pictures and sound into one media file through FFmpeg. Each retrace becomes a
 * pipeline job; sound is gathered into encoder-sized frames, whose packets queue behind the
 * pictures made before them. Draining that queue on the calling thread passes jobs to the video
 * coding and packets to the muxer, whose bytes leave through a FileStream into the output file's
 * temporary. Open sets up both streams and writes the header before any picture or sound arrives;
 * Finish flushes both encoders, writes the trailer and commits. The first failure is kept, and
 * pictures and sound arriving after it are ignored.
 */
#include "host/recording/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "host/files/output_file.h"
#include "host/recording/codec_setup.h"
#include "host/recording/frame_pipeline.h"
#include "host/recording/recording_profile.h"
#include "host/recording/video_coding.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qex::host {

namespace {

// FFmpeg writes the container through the output file's stream: the temporary file and its
// clean-up stay the output file's. A failed write keeps the system's reason.
struct FileStream {
  std::FILE* file = nullptr;
  int errorNumber = 0;
  std::uint64_t bytes = 0;  // the file's size so far

  static int Write(void* opaque, std::uint8_t* data, int size) {
    auto& s = *static_cast<FileStream*>(opaque);
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), s.file) !=
        static_cast<std::size_t>(size)) {
      // A short write need not set errno; EIO then stands in, because zero in errorNumber means no
      // error.
      s.errorNumber = errno != 0 ? errno : EIO;
      return AVERROR(s.errorNumber);
    }
    // The muxer may seek back to patch what it wrote, so the position can be below the end; the
    // maximum keeps the size from shrinking.
    s.bytes = std::max(s.bytes, static_cast<std::uint64_t>(ftello(s.file)));
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto& s = *static_cast<FileStream*>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the size alone, and the position must not move.
    // AVSEEK_FORCE is a flag of FFmpeg's own that fseeko does not know, so it is masked out below.
    if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(s.bytes);
    if (fseeko(s.file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0)
      return AVERROR(errno);
    return ftello(s.file);
  }
};

}  // namespace

// The recorder on FFmpeg's libraries.
class FfmpegRecorder final : public Recorder {
 public:
  // Public because Recorder::Open, a member of the base class, builds the Impl itself.
  struct Impl;
  explicit FfmpegRecorder(std::unique_ptr<Impl> impl);
  ~FfmpegRecorder() override;
  FfmpegRecorder(const FfmpegRecorder&) = delete;
  FfmpegRecorder& operator=(const FfmpegRecorder&) = delete;

  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;
  std::uint64_t BytesWritten() const override;
  bool Finish(std::string* error) override;
  void DeferPlacement() override;
  bool Failed() const override;
  bool PutInPlace(std::string* error) override;

 private:
  std::unique_ptr<Impl> impl_;
};

// It is the packet sink of its own video coding: Write and Finish of the coding get this object
// and return their packets through WriteVideoPacket.
struct FfmpegRecorder::Impl : VideoPacketSink {
  RecordingSettings settings;
  RecordingProfile profile;
  WholeOutputFile file;
  FileStream stream;
  std::string failure;  // the first error; the recording stops there
  bool finished = false;

  AVFormatContext* format = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::unique_ptr<VideoCoding> video;
  CodecContextPtr audio;
  FramePtr audioFrame;
  PacketPtr packet;
  // Declared last: its workers stop first, before the coding they use goes.
  std::unique_ptr<FramePipeline> pipeline;

  // The last picture that was not a repeat, against which the next one is compared; empty until
  // haveLast is set.
  std::vector<std::uint8_t> lastPixels;
  machine::PaletteBytes lastDac{};
  bool haveLast = false;

  std::int64_t audioFramesQueued = 0;  // output frames handed to the audio encoder
  int audioFill = 0;                   // frames in audioFrame so far

  ~Impl() override { Close(); }

  // Removes the temporary file unless it was put in place.
  void Close() {
    ReleaseCoding();
    file.Abandon();
  }
  // The pipeline goes first, which joins the workers. The I/O context was allocated here and
  // avformat_free_context does not free it, so its buffer and then the context are freed by hand;
  // the buffer is taken from pb because FFmpeg may have replaced the one passed in. A second call
  // does nothing, and the null format tells Finish that the coding is gone.
  void ReleaseCoding() {
    pipeline.reset();
    if (format != nullptr) {
      if (format->pb != nullptr) {
        av_freep(&format->pb->buffer);
        avio_context_free(&format->pb);
      }
      avformat_free_context(format);
      format = nullptr;
    }
  }

  // Returns false so that a caller can fail and return in one statement. Later errors are mostly
  // consequences of the first and do not replace it.
  bool Fail(std::string what) {
    if (failure.empty()) failure = std::move(what);
    return false;
  }
  bool FailWrite(int code) {
    // The system's reason, such as a full disk, says more than FFmpeg's code for the failed call.
    return Fail(stream.errorNumber != 0 ? std::strerror(stream.errorNumber) : AvError(code));
  }
  std::string Reason(const std::string& why) const {
    return "cannot write the recording '" + settings.file.string() + "': " + why;
  }

  bool Write(AVPacket& p, AVRational from, AVStream* to) {
    // The stream's time base is read at each write, since avformat_write_header may replace the
    // one SetUp asked for.
    av_packet_rescale_ts(&p, from, to->time_base);
    p.stream_index = to->index;
    // Takes over the packet's reference and may hold the packet back until the other stream has
    // caught up, so an error can belong to an earlier packet.
    const int w = av_interleaved_write_frame(format, &p);
    if (w < 0) return FailWrite(w);
    return true;
  }
  bool WriteVideoPacket(AVPacket& p, AVRational timeBase) override {
    return Write(p, timeBase, videoStream);
  }

  // Intro thread: writes what is ready at the front of the pipeline; with `all`, everything.
  void Drain(bool all) {
    // The result can be ignored: a callback that fails has already stored its reason in `failure`,
    // and the pipeline drops the rest by itself.
    pipeline->Drain(
        all,
        [this](FrameJob& job) {
          if (!job.error.empty()) return Fail(job.error);
          std::string error;
          if (!video->Write(job, *this, &error)) return Fail(error);
          return true;
        },
        [this](AVPacket& p) { return Write(p, audio->time_base, audioStream); });
  }

  bool SetUp(const PipelinePlan& plan);
  void Retrace(std::uint64_t k, const machine::Vga& vga);
  void QueueAudio(const std::int16_t* interleaved, std::size_t frames);
  bool SendAudioFrame();
  bool EncodeAudio(const AVFrame* frame);
};

// Creates the video stream, then the audio stream, each from an encoder already open, because the
// stream parameters are copied from it. The pipeline comes last, as its workers may use the video
// coding at once. On failure the reason is in `failure`, and Close copes with what is half set up.
bool FfmpegRecorder::Impl::SetUp(const PipelinePlan& plan) {
  const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  video = MakeVideoCoding(profile, plan, globalHeader, &failure);
  if (!video) return false;
  videoStream = avformat_new_stream(format, nullptr);
  if (videoStream == nullptr) return Fail("out of memory");
  videoStream->time_base = video->Codec().time_base;
  videoStream->avg_frame_rate = video->Codec().framerate;
  videoStream->r_frame_rate = video->Codec().framerate;
  // Pixels that are not square get the display size in the container too (Matroska's
  // DisplayWidth and DisplayHeight), where players look for it.
  if (av_cmp_q(profile.sampleAspect, AVRational{1, 1}) != 0)
    videoStream->sample_aspect_ratio = profile.sampleAspect;
  if (avcodec_parameters_from_context(videoStream->codecpar, &video->Codec()) < 0)
    return Fail("out of memory");

  audio = profile.audio == AudioCodec::kFlac ? OpenFlac(globalHeader, &failure)
                                             : OpenAac(globalHeader, &failure);
  if (!audio) return false;
  audioStream = avformat_new_stream(format, nullptr);
  if (audioStream == nullptr) return Fail("out of memory");
  audioStream->time_base = audio->time_base;
  if (avcodec_parameters_from_context(audioStream->codecpar, audio.get()) < 0)
    return Fail("out of memory");
  audioFrame.reset(av_frame_alloc());
  if (!audioFrame) return Fail("out of memory");
  audioFrame->format = audio->sample_fmt;
  audioFrame->sample_rate = audio->sample_rate;
  // A frame_size of zero means the encoder takes any number of samples; 4096 is then the block
  // used. Format, layout and sample count must all be set before av_frame_get_buffer, which sizes
  // the buffer from them.
  audioFrame->nb_samples = audio->frame_size > 0 ? audio->frame_size : 4096;
  if (av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout) < 0 ||
      av_frame_get_buffer(audioFrame.get(), 0) < 0)
    return Fail("out of memory");

  VideoCoding* coding = video.get();
  pipeline = std::make_unique<FramePipeline>(
      plan, [coding](int worker, FrameJob& job) { coding->Prepare(worker, job); });
  return true;
}

void FfmpegRecorder::Impl::Retrace(std::uint64_t k, const machine::Vga& vga) {
  if (!failure.empty()) return;
  FrameJob& job = pipeline->NextJob();
  job.k = k;
  // A frame like the one before (a picture's hold) needs no work at all.
  const std::uint8_t* pixels = vga.Window();
  const auto& dac = vga.Palette().Entries();
  // haveLast is tested first, so the comparison never reads the still empty lastPixels. Palette
  // and pixels must both match: a fade changes the colours while the indices stay the same.
  job.repeat = haveLast && dac == lastDac &&
               std::memcmp(pixels, lastPixels.data(), machine::kFrameBufferBytes) == 0;
  // A repeat keeps whatever pixels and palette its reused job carried before, so `repeat` has to
  // be checked before they are read.
  if (!job.repeat) {
    lastPixels.assign(pixels, pixels + machine::kFrameBufferBytes);
    lastDac = dac;
    haveLast = true;
    // The job needs its own copy, because the run goes on drawing while a worker reads it.
    std::memcpy(job.pixels.data(), pixels, machine::kFrameBufferBytes);
    job.dac = dac;
  }
  pipeline->Queue(job);
  // This also holds the run back: when the queue is full, it waits for the workers to finish the
  // job at the front.
  Drain(false);
}

// The audio encoder's packets go into the pipeline behind the frames still being worked on.
bool FfmpegRecorder::Impl::EncodeAudio(const AVFrame* frame) {
  // A null frame tells the encoder that no more will come, and it gives out what it still holds.
  // EAGAIN below means it wants more input and AVERROR_EOF that it is empty; both are the normal
  // end of the loop.
  int r = avcodec_send_frame(audio.get(), frame);
  while (r >= 0) {
    r = avcodec_receive_packet(audio.get(), packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) break;
    PacketPtr queued(av_packet_alloc());
    if (!queued) return Fail("out of memory");
    // The queue owns its packets until they are written, while `packet` is used again at once, so
    // the reference moves to a new one.
    av_packet_move_ref(queued.get(), packet.get());
    pipeline->Queue(std::move(queued));
  }
  return Fail("the audio encoder failed: " + AvError(r));
}

bool FfmpegRecorder::Impl::SendAudioFrame() {
  AVFrame* f = audioFrame.get();
  const int capacity = f->nb_samples;
  // The last frame may be partly filled, so the count is lowered for the encoder and then
  // restored, since QueueAudio works out the free space from it. The timestamp is the number of
  // sample frames sent before: with a capacity of 4096, full frames get 0, 4096, 8192.
  f->nb_samples = audioFill;
  f->pts = audioFramesQueued;
  const bool ok = EncodeAudio(f);
  f->nb_samples = capacity;
  audioFramesQueued += audioFill;
  audioFill = 0;
  return ok;
}

// Cuts the sound into encoder frames whatever the size of the calls. With a capacity of 1024 and
// 1000 frames already in, a call with 100 adds 24, sends the full frame and starts the next with
// 76.
void FfmpegRecorder::Impl::QueueAudio(const std::int16_t* interleaved, std::size_t frames) {
  AVFrame* f = audioFrame.get();
  while (frames > 0 && failure.empty()) {
    // The encoder may still hold a reference to the buffer sent last; filling it again would
    // change sound not yet coded, so the frame gets a buffer of its own first.
    if (audioFill == 0 && av_frame_make_writable(f) < 0) {
      Fail("out of memory");
      return;
    }
    const std::size_t n = std::min<std::size_t>(frames, f->nb_samples - audioFill);
    if (f->format == AV_SAMPLE_FMT_S16) {
      std::memcpy(reinterpret_cast<std::int16_t*>(f->data[0]) + audioFill * 2, interleaved,
                  n * 2 * sizeof(std::int16_t));
    } else {  // planar float
      float* left = reinterpret_cast<float*>(f->data[0]) + audioFill;
      float* right = reinterpret_cast<float*>(f->data[1]) + audioFill;
      for (std::size_t i = 0; i < n; ++i) {
        // Dividing by 32768 maps -32768 to exactly -1.0 and 16384 to 0.5.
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

// Settings and directory are checked before the output file is opened. Each early return destroys
// `impl`, whose destructor frees the coding and abandons the temporary.
std::unique_ptr<Recorder> Recorder::Open(const RecordingSettings& settings, std::string* error) {
  auto impl = std::make_unique<FfmpegRecorder::Impl>();
  impl->settings = settings;
  auto refuse = [&](const std::string& why) {
    *error = impl->Reason(why);
    return nullptr;
  };
  if (!ChooseRecordingProfile(settings, &impl->profile, &impl->failure))
    return refuse(impl->failure);
  std::error_code ec;
  // A bare file name has an empty parent path, which is no directory; with "./" in front the
  // parent is the current one.
  const std::filesystem::path file =
      settings.file.has_parent_path() ? settings.file : std::filesystem::path(".") / settings.file;
  if (!std::filesystem::is_directory(file.parent_path(), ec))
    return refuse("there is no directory '" + file.parent_path().string() + "'");
  if (!impl->file.Open(settings.file, error, "the recording ")) return nullptr;
  if (settings.keepExisting) impl->file.KeepExisting();
  impl->stream.file = impl->file.get();

  // Our own messages say what went wrong, in one line; FFmpeg's log would add its chatter.
  av_log_set_level(AV_LOG_QUIET);
  // The temporary's name: an MP4 reads back what it wrote to move its index to the front.
  if (avformat_alloc_output_context2(&impl->format, nullptr, impl->profile.container,
                                     impl->file.TemporaryPath().c_str()) < 0)
    return refuse("the container cannot be set up");
  // No wall-clock time, random identifiers or version strings in the file.
  impl->format->flags |= AVFMT_FLAG_BITEXACT;
  constexpr int kStreamBufferBytes = 1 << 16;
  // Has to come from av_malloc, as FFmpeg may free or replace an I/O buffer itself.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kStreamBufferBytes));
  impl->format->pb = buffer == nullptr
                         ? nullptr
                         : avio_alloc_context(buffer, kStreamBufferBytes, 1, &impl->stream, nullptr,
                                              &FileStream::Write, &FileStream::Seek);
  if (impl->format->pb == nullptr) {
    // Without a context nothing else owns the buffer, so it is freed here; av_free accepts null.
    av_free(buffer);
    return refuse("out of memory");
  }
  impl->packet.reset(av_packet_alloc());
  const int cores = settings.cores > 0
                        ? settings.cores
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // An FFV1 picture of 1280 x 960 has 1,228,800 pixels, which gives 3 workers and 8 frames in
  // flight unless the settings name a worker count.
  const PipelinePlan plan = PlanPipeline(impl->profile.video, impl->profile.width,
                                         impl->profile.height, cores, settings.workers);
  if (!impl->packet || !impl->SetUp(plan)) return refuse(impl->failure);

  AVDictionary* options = nullptr;
  for (const auto& [key, value] : impl->profile.muxerOptions)
    av_dict_set(&options, key.c_str(), value.c_str(), 0);
  // Needs both streams in place. It removes the options it used from the dictionary and leaves the
  // others, so the dictionary is freed whether or not the call succeeded.
  const int r = avformat_write_header(impl->format, &options);
  av_dict_free(&options);
  if (r < 0) {
    impl->FailWrite(r);
    return refuse(impl->failure);
  }
  return std::make_unique<FfmpegRecorder>(std::move(impl));
}

void FfmpegRecorder::OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga& vga) {
  impl_->Retrace(k, vga);
}

void FfmpegRecorder::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  impl_->QueueAudio(interleaved, frames);
}

std::uint64_t FfmpegRecorder::BytesWritten() const {
  // Counts what has been handed to the output stream; packets in the pipeline and bytes in
  // FFmpeg's buffer are not in it yet.
  return impl_->stream.bytes;
}

bool FfmpegRecorder::Failed() const {
  // A failed write can show in the stream before an FFmpeg call reports it, so the stream and the
  // file are asked as well.
  return !impl_->failure.empty() || impl_->stream.errorNumber != 0 || impl_->file.Failed();
}

void FfmpegRecorder::DeferPlacement() {
  impl_->file.DeferPlacement();
}

bool FfmpegRecorder::PutInPlace(std::string* error) {
  return impl_->file.PutInPlace(error);
}

bool FfmpegRecorder::Finish(std::string* error) {
  Impl& m = *impl_;
  // The coding was released by an earlier call. After a success, calling again returns true and
  // touches nothing.
  if (m.format == nullptr) {
    if (!m.finished) *error = m.Reason(m.failure.empty() ? "it was not opened" : m.failure);
    return m.finished;
  }
  if (m.failure.empty() && m.audioFill > 0) m.SendAudioFrame();
  // Every picture must have reached the video coding before its Finish below flushes the encoder.
  m.Drain(true);
  if (m.failure.empty()) {
    std::string why;
    if (!m.video->Finish(m, &why)) m.Fail(why);
  }
  // Flushing puts the last audio packets into the pipeline, so a second drain has to write them
  // before the trailer.
  if (m.failure.empty()) m.EncodeAudio(nullptr);
  m.Drain(true);
  if (m.failure.empty()) {
    const int r = av_write_trailer(m.format);
    if (r < 0) m.FailWrite(r);
  }
  if (m.failure.empty()) {
    // avio_flush returns no result; only the stream's error number shows whether the last bytes
    // were written. It is not zero here, so FailWrite does not use the code it is given.
    avio_flush(m.format->pb);
    if (m.stream.errorNumber != 0) m.FailWrite(0);
  }
  if (m.failure.empty()) {
    std::string why;
    if (!m.file.Commit(true, &why)) {
      *error = why;
      m.Close();
      return false;
    }
    m.finished = true;
    // Complete, and in place unless its placement waits: the file stays to the end.
    m.ReleaseCoding();
    return true;
  }
  // Close leaves `failure` as it is, so the reason can still be read afterwards.
  m.Close();
  *error = m.Reason(m.failure);
  return false;
}

}  // namespace qex::host
