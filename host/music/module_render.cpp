#include "host/music/module_render.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "platform/run_error.h"
#include "player/gus_driver.h"
#include "player/module_image_loader.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"

namespace qex::host {

namespace {

// Passes frames on until a frame count is reached, then drops them.
class CutSink : public machine::AudioSink {
 public:
  explicit CutSink(machine::AudioSink* out) : out_(out) {}
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    const std::uint64_t room = limit_ > written_ ? limit_ - written_ : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, room));
    if (out_ != nullptr && n > 0) out_->WriteFrames(interleaved, n);
    written_ += n;
  }
  void CutAt(std::uint64_t frames) { limit_ = frames; }

 private:
  machine::AudioSink* out_;
  std::uint64_t written_ = 0;
  std::uint64_t limit_ = ~std::uint64_t{0};
};

std::string Printable(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n && bytes[i] != 0; ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

ModuleRender::ModuleRender(ModuleRenderConfig config) : config_(std::move(config)) {}

ModuleRender::~ModuleRender() {
  if (!temporaryDirectory_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temporaryDirectory_, ec);
  }
}

bool ModuleRender::Load(std::string* reason) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(config_.file, ec);
  if (!std::filesystem::is_regular_file(status)) {
    using std::filesystem::file_type;
    const file_type type = status.type();
    *reason = std::string("cannot open the file: ") +
              (type == file_type::not_found   ? "it does not exist"
               : type == file_type::directory ? "it is a directory"
               : type == file_type::none      ? ec.message()
                                              : "it is not a regular file");
    return false;
  }
  // The PC's files are plain names in one directory: the module's own, unless its name is not a
  // plain DOS-style name, in which case the module is copied into a directory of its own.
  std::filesystem::path directory = config_.file.parent_path();
  if (directory.empty()) directory = ".";
  fileName_ = config_.file.filename().string();
  if (fileName_.find('\\') != std::string::npos) {
    char pattern[] = "/tmp/qex-module-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      *reason = "cannot make a temporary directory";
      return false;
    }
    temporaryDirectory_ = pattern;
    fileName_ = "module.mod";
    std::filesystem::copy_file(config_.file, temporaryDirectory_ / fileName_, ec);
    if (ec) {
      *reason = "cannot read the file";
      return false;
    }
    directory = temporaryDirectory_;
  }

  machine::PcConfig pcConfig;
  pcConfig.dataDirectory = directory;
  pcConfig.heapBytes = config_.heapBytes;
  session_.emplace(pcConfig, config_.card);
  ResetPlayerState();
  Rules = config_.rules;
  InitCard();
  if (GusDriver.gusBase == 0) {
    *reason = "the sound card does not answer";
    return false;
  }
  try {
    ModuleImageLoad load = LoadModuleFile(fileName_);
    if (!load.loaded) {
      *reason = load.reason;
      return false;
    }
    format_ = std::move(load.format);
    notice_ = std::move(load.notice);
  } catch (const RunError&) {
    *reason = "its patterns do not fit in memory";
    return false;
  }
  loaded_ = true;
  return true;
}

ModuleSummary ModuleRender::Summary() const {
  ModuleSummary s;
  std::ifstream in(config_.file, std::ios::binary);
  std::vector<std::uint8_t> header(1084, 0);
  in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  s.title = Printable(header.data(), 20);
  s.tag = format_.sampleCount == kSoundtrackerSampleCount ? "15 samples, no tag"
                                                          : Printable(header.data() + 1080, 4);
  s.notice = notice_;
  s.channels = Module.channelCount;
  s.patterns = Module.patternCount;
  s.songLength = Module.songLength;
  for (int n = 1; n <= Module.sampleCount; ++n) {
    const SampleInfo& info = Module.sampleTable[static_cast<std::size_t>(n)];
    if (info.lengthBytes == 0) continue;
    s.samples.push_back({n, Printable(header.data() + 20 + 30 * (n - 1), 22), info.lengthBytes,
                         info.loopStartBytes, info.loopLengthBytes, info.volume,
                         info.voiceMode != 0});
  }
  return s;
}

machine::Ticks ModuleRender::Render(std::optional<machine::Ticks> length, machine::Ticks passLimit,
                                    machine::AudioSink* sink,
                                    std::function<void(const RowRead&)> onRow,
                                    std::function<bool(machine::Ticks)> betweenSteps) {
  if (!loaded_) return 0;
  CutSink cut(sink);
  machine::Pc& pc = session_->Pc();
  pc.SetAudioSink(&cut);
  const machine::Ticks start = pc.GetClock().Now();
  renderStart_ = start;
  StartPlayback();
  watch_ = std::make_unique<PassWatch>();
  watch_->OnRow(std::move(onRow));
  watch_->OnTick(onTick_);
  const machine::Ticks limit = start + (length ? *length : passLimit);
  if (!length) {
    // The pass ends at the tick that reads the first repeated row; the sound so far was made up
    // to that instant, and nothing after it is kept.
    watch_->OnPassEnd([&cut](machine::Ticks end) { cut.CutAt(machine::OutputFramesBefore(end)); });
  }
  watch_->Install();
  constexpr machine::Ticks kStep = 20 * machine::kTicksPerMs;
  machine::Ticks now = start;
  bool stopped = false;
  try {
    while (now < limit && !(!length && watch_->PassEnded())) {
      now = std::min(limit, now + kStep);
      pc.WaitUntil(now);
      if (betweenSteps && now < limit && !(!length && watch_->PassEnded()) &&
          !betweenSteps(now - start)) {
        stopped = true;
        break;
      }
    }
  } catch (const RunStopped&) {
    stopped = true;  // the render's PC was asked to stop (Pc::RequestStop)
  }
  const machine::Ticks end = stopped                          ? pc.GetClock().Now()
                             : !length && watch_->PassEnded() ? watch_->PassEnd()
                                                              : limit;
  watch_->Remove();
  StopPlayback();
  ReleasePlayer();
  pc.SetAudioSink(nullptr);
  loaded_ = false;
  return end - start;
}

}  // namespace qex::host
