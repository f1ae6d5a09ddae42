// One pass of each test module rendered to memory at 44,100 Hz stereo, 16 bits, linear
// interpolation, through the intro's module player and the GF1 card model (mixing the chip's 14
// active voices as the chip does) and through three outside players, libopenmpt, libxmp and
// libmikmod, in one run. Only the render loop is timed (loading and setting up are not); the
// players take turns module by module in an order that changes every round, and each figure is
// the median of the rounds. Prints each player's realtime factor (seconds of sound per second of
// work) and ours against each.
//
//   build/default/bench/bench_player [--rounds N] [--players ours,libopenmpt,libxmp,libmikmod]
//                                    [--mix-path portable|sse2|avx2]
//
// Instructions per second of sound: bench/instructions.sh runs this under callgrind.
#include <xmp.h>

#include <libopenmpt/libopenmpt.hpp>
// mikmod.h after the others: it defines short macros of its own.
#include <mikmod.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/music/module_render.h"
#include "machine/gf1_mix.h"

namespace {

const char* const kModules[] = {
    "area1-game.mod", "area2-game.mod", "area3-game.mod", "fridge-in-space_from_reg-zbb.mod",
    "high-score.mod", "over-theme.mod", "tecnoballz.mod"};
constexpr int kRate = 44'100;
constexpr std::size_t kMaxFrames = std::size_t{kRate} * 600;  // ten minutes, the longest pass

std::string ModulePath(const std::string& name) {
  return std::string(QEX_TESTDATA_DIR) + "/mods/" + name;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Where every player's sound goes: one buffer, touched once before the first render so that no
// render pays for its pages.
struct Output {
  Output() : samples(2 * kMaxFrames, 0) {}
  std::vector<std::int16_t> samples;
  std::size_t frames = 0;
  std::int16_t* End() { return samples.data() + 2 * frames; }
  std::size_t Room() const { return kMaxFrames - frames; }
};

class OutputSink final : public qex::machine::AudioSink {
 public:
  explicit OutputSink(Output& out) : out_(out) {}
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    frames = std::min(frames, out_.Room());
    std::memcpy(out_.End(), interleaved, 2 * frames * sizeof(std::int16_t));
    out_.frames += frames;
  }

 private:
  Output& out_;
};

// Each player renders one pass of a module into `out`. Set up outside the render loop; the loop
// itself is the Loop function of each, which bench/instructions.sh counts by name.
struct Player {
  virtual ~Player() = default;
  virtual const char* Name() const = 0;
  // False with a reason when the module does not load.
  virtual bool Prepare(const std::vector<std::uint8_t>& file, const std::string& path,
                       std::string* reason) = 0;
  virtual void Loop(Output& out) = 0;
  virtual void Finish() {}
};

struct Ours final : Player {
  const char* Name() const override { return "ours"; }
  bool Prepare(const std::vector<std::uint8_t>&, const std::string& path,
               std::string* reason) override {
    qex::host::ModuleRenderConfig config;
    config.file = path;
    render = std::make_unique<qex::host::ModuleRender>(config);
    return render->Load(reason);
  }
  __attribute__((noinline)) void Loop(Output& out) override { RenderLoopOurs(out); }
  __attribute__((noinline)) void RenderLoopOurs(Output& out) {
    OutputSink sink(out);
    render->Render(std::nullopt, 600 * qex::machine::kTicksPerSecond, &sink);
  }
  void Finish() override { render.reset(); }
  std::unique_ptr<qex::host::ModuleRender> render;
};

struct Libopenmpt final : Player {
  const char* Name() const override { return "libopenmpt"; }
  bool Prepare(const std::vector<std::uint8_t>& file, const std::string&,
               std::string* reason) override {
    try {
      mod = std::make_unique<openmpt::module>(file);
    } catch (const std::exception& e) {
      *reason = e.what();
      return false;
    }
    mod->set_repeat_count(0);
    mod->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    mod->ctl_set_integer("dither", 0);
    return true;
  }
  __attribute__((noinline)) void Loop(Output& out) override { RenderLoopLibopenmpt(out); }
  __attribute__((noinline)) void RenderLoopLibopenmpt(Output& out) {
    while (out.Room() > 0) {
      const std::size_t n =
          mod->read_interleaved_stereo(kRate, std::min<std::size_t>(1024, out.Room()), out.End());
      if (n == 0) break;
      out.frames += n;
    }
  }
  void Finish() override { mod.reset(); }
  std::unique_ptr<openmpt::module> mod;
};

struct Libxmp final : Player {
  Libxmp() : context(xmp_create_context()) {}
  ~Libxmp() override { xmp_free_context(context); }
  const char* Name() const override { return "libxmp"; }
  bool Prepare(const std::vector<std::uint8_t>& file, const std::string&,
               std::string* reason) override {
    if (xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size())) != 0) {
      *reason = "libxmp does not load it";
      return false;
    }
    loaded = true;
    if (xmp_start_player(context, kRate, 0) != 0) {  // 16-bit signed stereo
      *reason = "libxmp does not start";
      return false;
    }
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    return true;
  }
  __attribute__((noinline)) void Loop(Output& out) override { RenderLoopLibxmp(out); }
  __attribute__((noinline)) void RenderLoopLibxmp(Output& out) {
    xmp_frame_info info;
    while (xmp_play_frame(context) == 0) {
      xmp_get_frame_info(context, &info);
      if (info.loop_count > 0) break;  // one pass
      const std::size_t n = std::min<std::size_t>(
          static_cast<std::size_t>(info.buffer_size) / (2 * sizeof(std::int16_t)), out.Room());
      std::memcpy(out.End(), info.buffer, 2 * n * sizeof(std::int16_t));
      out.frames += n;
      if (out.Room() == 0) break;
    }
  }
  void Finish() override {
    if (!loaded) return;
    xmp_end_player(context);
    xmp_release_module(context);
    loaded = false;
  }
  xmp_context context;
  bool loaded = false;
};

// libmikmod keeps its state in globals: one driver (no sound; the software mixer is called
// straight), set up once.
struct Libmikmod final : Player {
  Libmikmod() {
    MikMod_RegisterDriver(&drv_nos);
    MikMod_RegisterLoader(&load_mod);
    md_mixfreq = kRate;
    md_mode = DMODE_SOFT_MUSIC | DMODE_16BITS | DMODE_STEREO | DMODE_INTERP;
    md_reverb = 0;
    ready = MikMod_Init("") == 0;
  }
  ~Libmikmod() override {
    if (ready) MikMod_Exit();
  }
  const char* Name() const override { return "libmikmod"; }
  bool Prepare(const std::vector<std::uint8_t>& file, const std::string&,
               std::string* reason) override {
    if (!ready) {
      *reason = std::string("libmikmod does not start: ") + MikMod_strerror(MikMod_errno);
      return false;
    }
    mod = Player_LoadMem(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()),
                         64, 0);
    if (mod == nullptr) {
      *reason = std::string("libmikmod does not load it: ") + MikMod_strerror(MikMod_errno);
      return false;
    }
    mod->loop = 1;  // takes jumps back as they are written: the render loop ends the pass there
    mod->wrap = 0;
    mod->fadeout = 0;
    Player_Start(mod);
    return true;
  }
  __attribute__((noinline)) void Loop(Output& out) override { RenderLoopLibmikmod(out); }
  __attribute__((noinline)) void RenderLoopLibmikmod(Output& out) {
    // One pass ends where the order flow jumps back to an earlier position.
    constexpr std::size_t kBlock = 512;
    UWORD last = mod->sngpos;
    while (Player_Active() && mod->sngpos >= last && out.Room() > 0) {
      last = mod->sngpos;
      const std::size_t n = std::min(kBlock, out.Room());
      VC_WriteBytes(reinterpret_cast<SBYTE*>(out.End()),
                    static_cast<ULONG>(n * 2 * sizeof(std::int16_t)));
      out.frames += n;
    }
  }
  void Finish() override {
    if (mod == nullptr) return;
    Player_Stop();
    Player_Free(mod);
    mod = nullptr;
  }
  bool ready = false;
  MODULE* mod = nullptr;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Usage(const char* error) {
  std::fprintf(stderr, "bench_player: %s\n", error);
  std::fprintf(stderr,
               "usage: bench_player [--rounds N] [--players ours,libopenmpt,libxmp,libmikmod]\n"
               "                    [--mix-path portable|sse2|avx2]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  std::string wanted = "ours,libopenmpt,libxmp,libmikmod";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rounds);
      if (ec != std::errc{} || end != v.data() + v.size() || rounds < 1 || rounds > 1000)
        return Usage("--rounds needs a number from 1 to 1000");
    } else if (arg == "--players" && i + 1 < argc) {
      wanted = argv[++i];
    } else if (arg == "--mix-path" && i + 1 < argc) {
      // The GF1 mixer's path for ours (default: the fastest this CPU runs).
      const std::string_view name = argv[++i];
      bool used = false;
      for (const qex::machine::gf1::MixPath path : qex::machine::gf1::kMixPaths)
        if (name == qex::machine::gf1::MixPathName(path))
          used = qex::machine::gf1::UseMixPath(path);
      if (!used) return Usage("--mix-path needs portable, sse2 or avx2, one this CPU runs");
    } else {
      return Usage(("unknown option '" + std::string(arg) + "'").c_str());
    }
  }
  std::vector<std::unique_ptr<Player>> players;
  std::vector<std::unique_ptr<Player>> all;
  all.push_back(std::make_unique<Ours>());
  all.push_back(std::make_unique<Libopenmpt>());
  all.push_back(std::make_unique<Libxmp>());
  all.push_back(std::make_unique<Libmikmod>());
  for (auto& p : all) {
    const std::string name = p->Name();
    const std::size_t at = ("," + wanted + ",").find("," + name + ",");
    if (at != std::string::npos) players.push_back(std::move(p));
  }
  if (players.empty()) return Usage("--players names none of ours, libopenmpt, libxmp, libmikmod");

  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const char* name : kModules) {
    files[name] = ReadFile(ModulePath(name));
    if (files[name].empty()) {
      std::fprintf(stderr, "bench_player: cannot read %s\n", ModulePath(name).c_str());
      return 1;
    }
  }
  std::printf("GF1 mixer path: %s\n",
              qex::machine::gf1::MixPathName(qex::machine::gf1::CurrentMixPath()));

  Output out;
  // seconds of sound and seconds of work of each render, by player and module
  std::map<std::string, std::map<std::string, std::vector<double>>> work;
  std::map<std::string, std::map<std::string, double>> sound;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t m = 0; m < std::size(kModules); ++m) {
      const std::string name = kModules[m];
      for (std::size_t k = 0; k < players.size(); ++k) {
        Player& p = *players[(k + m + static_cast<std::size_t>(round)) % players.size()];
        std::string reason;
        if (!p.Prepare(files[name], ModulePath(name), &reason)) {
          std::fprintf(stderr, "bench_player: %s: %s: %s\n", p.Name(), name.c_str(),
                       reason.c_str());
          return 1;
        }
        out.frames = 0;
        const auto start = std::chrono::steady_clock::now();
        p.Loop(out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        p.Finish();
        work[p.Name()][name].push_back(took.count());
        sound[p.Name()][name] = static_cast<double>(out.frames) / kRate;
      }
    }
  }

  std::printf("\nrealtime factor (seconds of sound per second of work), median of %d rounds\n",
              rounds);
  std::printf("%-34s", "module (one pass)");
  for (const auto& p : players) std::printf(" %10s %7s", p->Name(), "sound s");
  std::printf("\n");
  std::map<std::string, double> totalSound, totalWork;
  for (const char* name : kModules) {
    std::printf("%-34s", name);
    for (const auto& p : players) {
      const double s = sound[p->Name()][name];
      const double w = Median(work[p->Name()][name]);
      totalSound[p->Name()] += s;
      totalWork[p->Name()] += w;
      std::printf(" %10.0f %7.1f", s / w, s);
    }
    std::printf("\n");
  }
  std::printf("%-34s", "all seven");
  for (const auto& p : players)
    std::printf(" %10.0f %7.1f", totalSound[p->Name()] / totalWork[p->Name()],
                totalSound[p->Name()]);
  std::printf("\n");
  if (players.size() > 1 && std::string(players[0]->Name()) == "ours") {
    std::printf("\nours against each (realtime factor of ours / theirs)\n");
    for (std::size_t k = 1; k < players.size(); ++k) {
      const std::string them = players[k]->Name();
      std::printf("%-12s", them.c_str());
      double lo = 1e9, hi = 0;
      for (const char* name : kModules) {
        const double ours = sound["ours"][name] / Median(work["ours"][name]);
        const double theirs = sound[them][name] / Median(work[them][name]);
        lo = std::min(lo, ours / theirs);
        hi = std::max(hi, ours / theirs);
      }
      const double whole =
          (totalSound["ours"] / totalWork["ours"]) / (totalSound[them] / totalWork[them]);
      std::printf(" all seven %.2fx   per module %.2fx to %.2fx\n", whole, lo, hi);
    }
  }
  return 0;
}
