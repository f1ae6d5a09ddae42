// A module rendered to a WAV file by an outside player, as one process: what
// `gusplay MODULE --wav OUT.wav` does, done by libxmp, libmikmod or libopenmpt, so that
// bench/render_process.sh can time the two as whole processes, start-up and file included.
//
//   build/default/bench/bench_peer_render libxmp|libmikmod|libopenmpt MODULE OUT.wav FRAMES
//
// FRAMES frames at 44,100 Hz, 16-bit stereo, linear interpolation, the song played on past its
// end where it is shorter (the bench gives the length of gusplay's render of the same module).
// The file is written as gusplay writes its own: a 44-byte header, then the frames a block at a
// time through a stream buffer of 1 MiB.
#include <xmp.h>

#include <libopenmpt/libopenmpt.hpp>
// mikmod.h after the others: it defines short macros of its own.
#include <mikmod.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/wav_file.h"

namespace {

constexpr int kRate = 44'100;
constexpr std::size_t kBlockFrames = 1024;

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench_peer_render: %s\n", why.c_str());
  return 2;
}

// Writes the frames a block at a time, the header first and again at the end.
class WavOut {
 public:
  explicit WavOut(const char* path) : file_(std::fopen(path, "wb")) {
    // The stream's buffer as large as gusplay's (host/files/wav_file.cpp), so that both make
    // the same few writes to the system.
    if (file_ != nullptr) std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    std::uint8_t header[44];
    qex::host::WavHeader(0, header);
    if (file_ != nullptr) std::fwrite(header, 1, sizeof header, file_);
  }
  ~WavOut() {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool Open() const { return file_ != nullptr; }
  void Write(const std::int16_t* interleaved, std::size_t frames) {
    std::fwrite(interleaved, sizeof(std::int16_t), 2 * frames, file_);
    frames_ += frames;
  }
  bool Close() {
    std::uint8_t header[44];
    qex::host::WavHeader(frames_, header);
    const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                    std::fwrite(header, 1, sizeof header, file_) == sizeof header;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok && closed;
  }

 private:
  std::vector<char> buffer_ = std::vector<char>(1 << 20);
  std::FILE* file_;
  std::uint64_t frames_ = 0;
};

bool RenderLibxmp(const std::vector<std::uint8_t>& file, std::uint64_t frames, WavOut& out,
                  std::string* why) {
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size())) != 0 ||
      xmp_start_player(context, kRate, 0) != 0) {
    xmp_free_context(context);
    *why = "libxmp does not load it";
    return false;
  }
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  std::vector<std::int16_t> block(2 * kBlockFrames);
  while (frames > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, kBlockFrames));
    xmp_play_buffer(context, block.data(), static_cast<int>(n * 4), 0);
    out.Write(block.data(), n);
    frames -= n;
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return true;
}

bool RenderLibmikmod(const std::vector<std::uint8_t>& file, std::uint64_t frames, WavOut& out,
                     std::string* why) {
  MikMod_RegisterDriver(&drv_nos);
  MikMod_RegisterAllLoaders();
  md_mixfreq = kRate;
  md_mode = DMODE_SOFT_MUSIC | DMODE_16BITS | DMODE_STEREO | DMODE_INTERP;
  md_reverb = 0;
  if (MikMod_Init("") != 0) {
    *why = std::string("libmikmod does not start: ") + MikMod_strerror(MikMod_errno);
    return false;
  }
  MODULE* mod = Player_LoadMem(reinterpret_cast<const char*>(file.data()),
                               static_cast<int>(file.size()), 64, 0);
  if (mod == nullptr) {
    *why = std::string("libmikmod does not load it: ") + MikMod_strerror(MikMod_errno);
    MikMod_Exit();
    return false;
  }
  mod->loop = 1;
  mod->wrap = 1;  // on past the end, as the others
  mod->fadeout = 0;
  Player_Start(mod);
  std::vector<std::int16_t> block(2 * kBlockFrames);
  while (frames > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, kBlockFrames));
    VC_WriteBytes(reinterpret_cast<SBYTE*>(block.data()), static_cast<ULONG>(n * 4));
    out.Write(block.data(), n);
    frames -= n;
  }
  Player_Stop();
  Player_Free(mod);
  MikMod_Exit();
  return true;
}

bool RenderLibopenmpt(const std::vector<std::uint8_t>& file, std::uint64_t frames, WavOut& out,
                      std::string* why) {
  try {
    openmpt::module mod(file);
    mod.set_repeat_count(-1);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    mod.ctl_set_integer("dither", 0);
    std::vector<std::int16_t> block(2 * kBlockFrames);
    while (frames > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, kBlockFrames));
      const std::size_t got = mod.read_interleaved_stereo(kRate, n, block.data());
      if (got == 0) break;
      out.Write(block.data(), got);
      frames -= got;
    }
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5)
    return Fail("usage: bench_peer_render libxmp|libmikmod|libopenmpt MODULE OUT.wav FRAMES");
  const std::string_view player = argv[1];
  const std::string_view count = argv[4];
  std::uint64_t frames = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), frames);
  if (ec != std::errc{} || end != count.data() + count.size() || frames == 0)
    return Fail("FRAMES needs a number above 0");
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  if (!in.eof() && !in) return Fail(std::string("cannot read ") + argv[2]);
  WavOut out(argv[3]);
  if (!out.Open()) return Fail(std::string("cannot write ") + argv[3]);
  std::string why;
  const bool rendered = player == "libxmp"      ? RenderLibxmp(file, frames, out, &why)
                        : player == "libmikmod" ? RenderLibmikmod(file, frames, out, &why)
                        : player == "libopenmpt"
                            ? RenderLibopenmpt(file, frames, out, &why)
                            : (why = "no player " + std::string(player), false);
  if (!rendered) return Fail(why);
  if (!out.Close()) return Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
