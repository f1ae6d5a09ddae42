/*
 * Opens a recording with libavformat, decodes its best video and best audio stream with
 * libavcodec, and gathers everything in one MediaFile. Facts known to the container are copied
 * first; times, pixels, sample counts and the peak then build up in a lambda that both decoders
 * share. Input owns the FFmpeg objects, and its single frame and packet are reused for the whole
 * run. When opening fails, or a stream or decoder is missing, the result comes back early with
 * only its error set.
 */
#include "support/media_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace qex::test {

namespace {

// The free functions take the address of a pointer and accept a null one, so an early return with
// only some fields filled releases exactly what exists.
struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  ~Input() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
};

// Returns null both for an unknown codec and for a failed open, because avcodec_free_context also
// nulls c. The caller owns the context.
AVCodecContext* OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, stream->codecpar);
  c->pkt_timebase = stream->time_base;
  // 0 lets libavcodec choose the number of threads. Frames may then come out several packets late,
  // which the draining at the end of ReadMediaFile makes up for.
  c->thread_count = 0;
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

// Gives 0x00RRGGBB pixels without row padding by one of three ways: palette lookup, plain copy, or
// conversion by swscale.
std::vector<std::uint32_t> ToRgb(const AVFrame* f) {
  std::vector<std::uint32_t> out(std::size_t(f->width) * f->height);
  if (f->format == AV_PIX_FMT_PAL8) {
    // A PAL8 frame keeps its palette in data[1] as native 32-bit words with alpha on top; the mask
    // below drops the alpha.
    const auto* palette = reinterpret_cast<const std::uint32_t*>(f->data[1]);
    for (int y = 0; y < f->height; ++y)
      for (int x = 0; x < f->width; ++x)
        out[std::size_t(y) * f->width + x] = palette[f->data[0][y * f->linesize[0] + x]] & 0xFFFFFF;
    return out;
  }
  if (f->format == AV_PIX_FMT_0RGB32) {
    // The pixels already have the right layout, but linesize may exceed width * 4, so each row is
    // copied by itself.
    for (int y = 0; y < f->height; ++y)
      std::memcpy(out.data() + std::size_t(y) * f->width, f->data[0] + y * f->linesize[0],
                  std::size_t(f->width) * 4);
    return out;
  }
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                   f->width, f->height, AV_PIX_FMT_0RGB32,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                   nullptr, nullptr);
  // Decoded as tagged: the colour matrix and range the file says it uses.
  const int space = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  // Any colour space other than BT.709, an unspecified one included, is taken as BT.601. The
  // output is full range (the 1), brightness is unchanged (0), and 1 << 16 is 1.0 in 16.16 fixed
  // point for contrast and saturation.
  sws_setColorspaceDetails(sws, sws_getCoefficients(space), f->color_range == AVCOL_RANGE_JPEG,
                           sws_getCoefficients(space), 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int dstStride[1] = {f->width * 4};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
  sws_freeContext(sws);
  return out;
}

}  // namespace

MediaFile ReadMediaFile(const std::filesystem::path& path, const std::set<int>& keepFrames) {
  MediaFile m;
  Input in;
  if (avformat_open_input(&in.format, path.c_str(), nullptr, nullptr) < 0) {
    m.error = "cannot open";
    return m;
  }
  // Reads ahead in the file to fill in stream parameters that the header alone may lack.
  avformat_find_stream_info(in.format, nullptr);
  const int vi = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int ai = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vi < 0 || ai < 0) {
    m.error = "a stream is missing";
    return m;
  }
  const AVStream* vs = in.format->streams[vi];
  const AVStream* as = in.format->streams[ai];
  in.video = OpenDecoder(vs);
  in.audio = OpenDecoder(as);
  if (in.video == nullptr || in.audio == nullptr) {
    m.error = "no decoder";
    return m;
  }
  m.videoCodec = avcodec_get_name(vs->codecpar->codec_id);
  m.audioCodec = avcodec_get_name(as->codecpar->codec_id);
  m.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(vs->codecpar->format));
  m.width = vs->codecpar->width;
  m.height = vs->codecpar->height;
  m.sampleAspectNum = vs->sample_aspect_ratio.num;
  m.sampleAspectDen = vs->sample_aspect_ratio.den;
  m.frameRate = av_q2d(vs->avg_frame_rate);
  m.audioRate = as->codecpar->sample_rate;
  m.audioChannels = as->codecpar->ch_layout.nb_channels;
  // Without a stated duration audioSeconds stays 0. A duration of 441000 in a time base of 1/44100
  // gives 10 seconds.
  if (as->duration != AV_NOPTS_VALUE)
    m.audioSeconds = static_cast<double>(as->duration) * av_q2d(as->time_base);
  bool audioStarted = false;

  // Takes every frame the decoder has ready: one packet may yield none or several. Emptying the
  // decoder after each packet leaves it ready to accept the next one.
  auto receive = [&](AVCodecContext* c, bool isVideo) {
    while (avcodec_receive_frame(c, in.frame) == 0) {
      AVFrame* f = in.frame;
      const AVStream* s = isVideo ? vs : as;
      const double seconds = static_cast<double>(f->best_effort_timestamp) * av_q2d(s->time_base);
      if (isVideo) {
        // The number of frames seen before this one is its index, so it must be read before the
        // push_back.
        const int index = static_cast<int>(m.videoSeconds.size());
        m.videoSeconds.push_back(seconds);
        if (keepFrames.count(index) != 0) m.frames[index] = ToRgb(f);
      } else {
        if (!audioStarted) m.audioStartSeconds = seconds;
        audioStarted = true;
        // nb_samples counts per channel: a stereo frame of 1024 adds 1024 here but 2048 values to
        // pcm.
        m.audioSamples += f->nb_samples;
        const int channels = f->ch_layout.nb_channels;
        if (f->format == AV_SAMPLE_FMT_S16) {
          const auto* samples = reinterpret_cast<const std::int16_t*>(f->data[0]);
          m.pcm.insert(m.pcm.end(), samples, samples + std::size_t(f->nb_samples) * channels);
        }
        for (int ch = 0; ch < channels; ++ch)
          for (int i = 0; i < f->nb_samples; ++i) {
            // Stays 0 for formats other than these two, which then leave the peak alone. S16 is
            // interleaved in data[0], while FLTP has one plane per channel.
            double v = 0;
            if (f->format == AV_SAMPLE_FMT_S16)
              v = reinterpret_cast<const std::int16_t*>(f->data[0])[i * channels + ch] / 32768.0;
            else if (f->format == AV_SAMPLE_FMT_FLTP)
              v = reinterpret_cast<const float*>(f->data[ch])[i];
            m.audioPeak = std::max(m.audioPeak, std::abs(v));
          }
      }
      av_frame_unref(f);
    }
  };
  while (av_read_frame(in.format, in.packet) >= 0) {
    AVCodecContext* c = in.packet->stream_index == vi   ? in.video
                        : in.packet->stream_index == ai ? in.audio
                                                        : nullptr;
    if (c != nullptr && avcodec_send_packet(c, in.packet) >= 0) receive(c, c == in.video);
    // Needed for skipped packets too, since av_read_frame hands over a new reference each time.
    av_packet_unref(in.packet);
  }
  // A null packet starts draining; without it the last frames, held back for reordering or
  // threading, would be missing.
  avcodec_send_packet(in.video, nullptr);
  receive(in.video, true);
  avcodec_send_packet(in.audio, nullptr);
  receive(in.audio, false);
  return m;
}

}  // namespace qex::test
