#include "host/recording/codec_setup.h"

#include <algorithm>
#include <array>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace qex::host {

namespace {

// The counts FFV1 can cut a picture into (h x v slices with v <= h < 2v), from 4 on.
constexpr std::array<int, 24> kFfv1SliceCounts = {4,  6,  9,  12, 15, 16, 20, 24, 25, 28, 30, 35,
                                                  36, 40, 42, 45, 48, 49, 54, 56, 60, 63, 64, 70};
constexpr std::int64_t kPixelsPerFfv1Slice = 35'000;

const AVCodec* FindEncoder(const char* name, const char* shown, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) *error = std::string("this FFmpeg has no ") + shown + " encoder";
  return codec;
}

CodecContextPtr NewContext(const AVCodec* codec, std::string* error) {
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) *error = "out of memory";
  return context;
}

// Opens the set-up context with the options (freed here); on a refusal, null with the reason.
CodecContextPtr Open(CodecContextPtr context, const AVCodec* codec, const char* shown,
                     AVDictionary* options, std::string* error) {
  const int r = avcodec_open2(context.get(), codec, options != nullptr ? &options : nullptr);
  av_dict_free(&options);
  if (r >= 0) return context;
  *error = std::string("the ") + shown + " encoder refused: " + AvError(r);
  return nullptr;
}

void SetVideoBasics(AVCodecContext* c, const VideoCodecSettings& s) {
  c->width = s.width;
  c->height = s.height;
  c->sample_aspect_ratio = s.sampleAspect;
  c->time_base = {1, kRetraceRateHz};
  c->framerate = {kRetraceRateHz, 1};
  if (s.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

CodecContextPtr OpenAudio(const char* name, const char* shown, AVSampleFormat sampleFormat,
                          bool globalHeader, std::string* error) {
  const AVCodec* codec = FindEncoder(name, shown, error);
  if (codec == nullptr) return nullptr;
  CodecContextPtr context = NewContext(codec, error);
  AVCodecContext* c = context.get();
  if (c == nullptr) return nullptr;
  c->sample_rate = kAudioRateHz;
  c->time_base = {1, kAudioRateHz};
  av_channel_layout_default(&c->ch_layout, 2);
  c->sample_fmt = sampleFormat;
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (sampleFormat == AV_SAMPLE_FMT_S16)
    c->flags |= AV_CODEC_FLAG_BITEXACT;
  else
    c->bit_rate = 192'000;
  return Open(std::move(context), codec, shown, nullptr, error);
}

}  // namespace

int Ffv1SliceCount(int width, int height) {
  const std::int64_t wanted =
      (std::int64_t{width} * height + kPixelsPerFfv1Slice - 1) / kPixelsPerFfv1Slice;
  for (const int count : kFfv1SliceCounts)
    if (count >= wanted) return count;
  return kFfv1SliceCounts.back();
}

CodecContextPtr OpenFfv1(const VideoCodecSettings& s, std::string* error) {
  const AVCodec* codec = FindEncoder("ffv1", "FFV1", error);
  if (codec == nullptr) return nullptr;
  const int first = Ffv1SliceCount(s.width, s.height);
  int r = 0;
  for (const int slices : kFfv1SliceCounts) {
    if (slices < first) continue;
    CodecContextPtr context = NewContext(codec, error);
    AVCodecContext* c = context.get();
    if (c == nullptr) return nullptr;
    SetVideoBasics(c, s);
    c->pix_fmt = AV_PIX_FMT_0RGB32;
    c->color_primaries = AVCOL_PRI_BT709;
    c->colorspace = AVCOL_SPC_RGB;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    c->color_range = AVCOL_RANGE_JPEG;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    c->level = 3;     // FFV1 version 3: slices, each with its own checksum
    c->gop_size = 1;  // every frame a key frame: exact seeking, frames coded apart
    c->slices = slices;
    c->thread_count = std::clamp(s.threads, 1, slices);
    c->thread_type = FF_THREAD_SLICE;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "slicecrc", "1", 0);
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

CodecContextPtr OpenH264(const VideoCodecSettings& s, std::string* error) {
  const AVCodec* codec = FindEncoder("libx264", "H.264 (libx264)", error);
  if (codec == nullptr) return nullptr;
  CodecContextPtr context = NewContext(codec, error);
  AVCodecContext* c = context.get();
  if (c == nullptr) return nullptr;
  SetVideoBasics(c, s);
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->color_primaries = AVCOL_PRI_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  c->gop_size = 2 * kRetraceRateHz;  // a key frame every 2 s for seeking
  c->thread_count = s.threads;       // 0: as many as x264 finds useful
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "medium", 0);
  av_dict_set(&options, "crf", "18", 0);
  av_dict_set(&options, "profile", "high", 0);
  return Open(std::move(context), codec, "H.264", options, error);
}

CodecContextPtr OpenZmbv(const VideoCodecSettings& s, std::string* error) {
  const AVCodec* codec = FindEncoder("zmbv", "ZMBV", error);
  if (codec == nullptr) return nullptr;
  CodecContextPtr context = NewContext(codec, error);
  AVCodecContext* c = context.get();
  if (c == nullptr) return nullptr;
  SetVideoBasics(c, s);
  c->pix_fmt = AV_PIX_FMT_PAL8;
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  // The encoder counts its key frame interval in keyint_min.
  c->gop_size = c->keyint_min = 2 * kRetraceRateHz;
  // zlib's level 6 and a search for moved blocks of up to 2 pixels: for the whole run about
  // 3 s of one core and 2.5 MB of picture. Level 9 takes twice the time for 3 % less, a search
  // of 8 pixels (the encoder's default) seven times the time for 4 % less.
  c->compression_level = 6;
  c->me_range = 2;
  return Open(std::move(context), codec, "ZMBV", nullptr, error);
}

CodecContextPtr OpenFlac(bool globalHeader, std::string* error) {
  return OpenAudio("flac", "FLAC", AV_SAMPLE_FMT_S16, globalHeader, error);
}

CodecContextPtr OpenAac(bool globalHeader, std::string* error) {
  return OpenAudio("aac", "AAC", AV_SAMPLE_FMT_FLTP, globalHeader, error);
}

PicturePool::PicturePool(AVPixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height) {
  const int size = av_image_get_buffer_size(format, width, height, 64);
  if (size > 0) pool_.reset(av_buffer_pool_init(static_cast<std::size_t>(size), nullptr));
}

bool PicturePool::Take(AVFrame* frame) {
  av_frame_unref(frame);
  frame->buf[0] = av_buffer_pool_get(pool_.get());
  if (frame->buf[0] == nullptr) return false;
  frame->format = format_;
  frame->width = width_;
  frame->height = height_;
  return av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format_, width_,
                              height_, 64) >= 0;
}

}  // namespace qex::host
