// `gusplay FILE.mod`: plays a MOD module through the intro's module player and the GF1 card
// model. It prints what the module holds, then plays it on the audio device (or renders it to a
// WAV file with --wav), for one pass of the song or a given number of seconds, showing the
// position on a terminal. Device and file get the same frames: the render runs on the machine's
// virtual clock either way, and the device's pace holds it back.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/common/frame_ring.h"
#include "host/common/interrupt_signals.h"
#include "host/common/module_render.h"
#include "host/common/output_file.h"
#include "host/common/wav_file.h"
#ifdef QEX_HAVE_DESKTOP
#include "host/desktop/sound_device.h"
#endif

namespace {

using qex::machine::kTicksPerMs;
using qex::machine::kTicksPerSecond;
using qex::machine::Ticks;

constexpr Ticks kLongestPass = 600 * kTicksPerSecond;  // ten minutes

const char kUsage[] =
    "usage: gusplay FILE.mod [--wav OUT.wav] [--seconds S]\n"
    "Plays a 31-sample MOD module (4, 6 or 8 channels) through the intro's player and its\n"
    "Gravis UltraSound model.\n"
    "\n"
    "  -h, --help           this list\n"
    "  --wav OUT.wav        the sound as a 16-bit stereo 44,100 Hz WAV file instead of the\n"
    "                       audio device\n"
    "  --seconds S          play S seconds (default: one pass of the song, at most ten minutes)\n";

struct Options {
  std::string file;
  std::string wav;
  std::optional<Ticks> length;
  bool help = false;
};

// A time in seconds with up to three decimals, as ticks.
std::optional<Ticks> ParseSeconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  std::uint64_t whole = 0, thousandths = 0;
  const std::string_view wholeText = text.substr(0, dot);
  if (wholeText.empty() && dot == std::string_view::npos) return std::nullopt;
  if (!wholeText.empty()) {
    const auto [end, ec] =
        std::from_chars(wholeText.data(), wholeText.data() + wholeText.size(), whole);
    if (ec != std::errc{} || end != wholeText.data() + wholeText.size()) return std::nullopt;
  }
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
      const char c = i < fraction.size() ? fraction[i] : '0';
      if (c < '0' || c > '9') return std::nullopt;
      thousandths = thousandths * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  if (whole > 24 * 3600 || (whole == 0 && thousandths == 0)) return std::nullopt;
  return whole * kTicksPerSecond + thousandths * kTicksPerMs;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  // Each option is given at most once: a second value would silently replace the first.
  std::set<std::string_view> given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-' && !given.insert(arg == "-h" ? "--help" : arg).second) {
      *error = std::string(arg) + " is given twice";
      return false;
    }
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--wav") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        *error = "--wav needs a file name";
        return false;
      }
      o->wav = argv[++i];
    } else if (arg == "--seconds") {
      const std::optional<Ticks> length = i + 1 < argc ? ParseSeconds(argv[++i]) : std::nullopt;
      if (!length) {
        *error = "--seconds needs a time above 0 and up to 86400, like 30 or 12.5";
        return false;
      }
      o->length = length;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option '" + std::string(arg) + "' (see --help)";
      return false;
    } else if (o->file.empty()) {
      o->file = arg;
    } else {
      *error = "one module at a time: '" + std::string(arg) + "' is a second";
      return false;
    }
  }
  if (!o->help && o->file.empty()) {
    *error = "which module? (see --help)";
    return false;
  }
  return true;
}

void PrintSummary(const qex::host::ModuleSummary& s) {
  std::printf("title     \"%s\"\n", s.title.c_str());
  std::printf("channels  %d (%s)\n", s.channels, s.tag.c_str());
  std::printf("patterns  %d, song length %d positions\n", s.patterns, s.songLength);
  std::printf("samples   %zu\n", s.samples.size());
  for (const auto& sample : s.samples) {
    std::printf("  %2d  %-22s %7" PRIu32 " bytes  volume %2d", sample.number, sample.name.c_str(),
                sample.lengthBytes, sample.volume);
    if (sample.loops)
      std::printf("  loop %" PRIu32 "+%" PRIu32, sample.loopStartBytes, sample.loopLengthBytes);
    std::printf("\n");
  }
  std::fflush(stdout);
}

std::string Clock(Ticks t) {
  const std::uint64_t ms = t / kTicksPerMs;
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%02" PRIu64, ms / 60'000,
                ms / 1000 % 60, ms / 10 % 100);
  return text;
}

#ifdef QEX_HAVE_DESKTOP
// The audio device's blocks, taken from the ring the render fills.
class RingPlayer : public qex::host::AudioProducer {
 public:
  explicit RingPlayer(qex::host::FrameRing& ring) : ring_(ring) {}
  void Produce(std::int16_t* interleaved, std::size_t frames) override {
    ring_.Read(interleaved, frames);
  }

 private:
  qex::host::FrameRing& ring_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  // What gusplay prints is no output of its own: a reader of standard output that goes away
  // early (`| head -1`) does not cost the WAV file.
  qex::host::IgnoreBrokenPipe();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "gusplay: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // The WAV file must not replace the module it is made from (compared as files, not names).
  if (!options.wav.empty()) {
    if (const std::string clash =
            qex::host::OutputClash({{"the module", options.file}}, {{"--wav", options.wav}});
        !clash.empty()) {
      std::fprintf(stderr, "gusplay: %s\n", clash.c_str());
      return 2;
    }
  }

  // A signal stops the render instead of the process, so that an unfinished WAV file can be
  // removed and the audio device closed. It outlives the render, whose PC it watches, and passes
  // the signal on once everything else is gone.
  qex::host::InterruptSignals signals;
  qex::host::ModuleRenderConfig config;
  config.file = options.file;
  qex::host::ModuleRender render(config);
  if (!render.Load(&error)) {
    std::fprintf(stderr, "gusplay: %s: %s\n", options.file.c_str(), error.c_str());
    return 1;
  }
  signals.Watch(render.Pc());
  std::optional<qex::host::WavFileWriter> wav;
  if (!options.wav.empty()) {
    wav.emplace(options.wav);
    if (!wav->Open(&error)) {
      std::fprintf(stderr, "gusplay: %s\n", error.c_str());
      return 2;
    }
  }
  const qex::host::ModuleSummary summary = render.Summary();
  PrintSummary(summary);

  const bool display = isatty(STDERR_FILENO) != 0;
  const int songLength = summary.songLength;
  auto show = [display, songLength](const qex::host::RowRead& row) {
    if (!display) return;
    std::fprintf(stderr, "\rorder %3d/%-3d  pattern %3d  row %2d  %s ", row.where.orderPosition,
                 songLength, row.where.pattern, row.where.row, Clock(row.at).c_str());
  };
  // Without --wav the sound goes to the audio device through a ring of about 0.1 s; without a
  // device it is rendered unheard, as fast as the machine allows.
  qex::machine::AudioSink* sink = wav ? &*wav : nullptr;
#ifdef QEX_HAVE_DESKTOP
  qex::host::FrameRing ring(4096);
  RingPlayer player(ring);
  std::unique_ptr<qex::host::SoundDevice> device;
  if (!wav) {
    // The audio library takes no SIGINT or SIGTERM of its own (SoundDevice): they are left to
    // `signals`, so that Ctrl+C stops the playing as it stops a render.
    device = qex::host::MakeSoundDevice(&error);
    if (device && device->Open(&player, &error)) {
      sink = &ring;
      device->Start();
    } else {
      std::fprintf(stderr, "gusplay: no audio device (%s); rendering without sound\n",
                   error.c_str());
    }
  }
#else
  if (!wav) std::fprintf(stderr, "gusplay: built without audio output; rendering without sound\n");
#endif
  const Ticks played = render.Render(options.length, kLongestPass, sink, show);
#ifdef QEX_HAVE_DESKTOP
  if (device && device->HasDevice()) {
    // The last 0.1 s, unless a signal asks to stop at once.
    if (signals.Caught() == 0) ring.Drain(std::chrono::seconds(2));
    ring.Close();
    device->Close();
  }
#endif
  if (display) std::fprintf(stderr, "\n");
  if (const int signal = signals.Caught(); signal != 0) {
    if (wav) wav->Abandon();
    std::fprintf(stderr, "gusplay: stopped by %s%s\n", qex::host::InterruptSignals::Name(signal),
                 wav ? "; the unfinished WAV file is removed" : "");
    return qex::host::InterruptSignals::ExitCode(signal);
  }
  const bool wholePass = !options.length && render.Watch().PassEnded();
  std::printf("played    %s%s\n", Clock(played).c_str(),
              options.length ? ""
              : wholePass    ? " (one pass)"
                             : " (ten minutes, the longest)");

  if (wav && !wav->Finish(&error)) {
    std::fprintf(stderr, "gusplay: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
