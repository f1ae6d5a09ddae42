#include "host/music/module_render.h"

#include <fstream>
#include <iterator>
#include <numeric>
#include <system_error>

#include "platform/run_error.h"
#include "player/gus_driver.h"
#include "player/module_image_loader.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"
#include "player/player_state.h"
#include "player/player_tables.h"

namespace qex::host {

namespace {

constexpr machine::Ticks kStep = 20 * machine::kTicksPerMs;
// A silent run ends this long before the sound to be heard (gf1::OutputClock::SetSilent): two
// blocks of output frames.
constexpr machine::Ticks kResumeAhead =
    2 * machine::gf1::OutputClock::kBlockFrames * machine::kTicksPerOutputSample;

// The shortest time after which the timer's input clock, the output frames and the card's chip
// frames at `voices` voices all stand as they stood at its start.
machine::Ticks RestartPeriod(int voices) {
  const auto v = static_cast<machine::Ticks>(voices);
  const machine::Ticks chipAlignedFrames = v / std::gcd(v, machine::Ticks{14});
  return std::lcm(machine::kTicksPerPitClock, chipAlignedFrames * machine::kTicksPerOutputSample);
}

std::string Printable(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n && bytes[i] != 0; ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The module file's bytes, those a module can reach (the loader reads no more of a longer
// file); false with the one-line reason where it cannot be read.
bool ReadModuleFile(const std::filesystem::path& file, std::vector<std::uint8_t>* bytes,
                    std::string* reason) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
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
  {
    std::ifstream in(file, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (in && !ec) {
      bytes->resize(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxModuleFileBytes)));
      in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      bytes->resize(static_cast<std::size_t>(in.gcount()));
    }
    if (ec || in.bad() || (!in && !in.eof())) {
      *reason = "cannot open the file";
      return false;
    }
  }
  return true;
}

// The card off the bus and off the machine's sound for as long as this lives (MeasurePasses): the
// machine's sound is the PC's silence meanwhile, heard by nobody.
class CardOff {
 public:
  CardOff(machine::Pc& pc, machine::Gf1& card) : pc_(pc), card_(card) {
    pc_.SetSoundSource(nullptr);
    pc_.SetAudioSink(nullptr);
    pc_.bus.Unmap(&card_);
  }
  ~CardOff() {
    card_.MapOn(pc_.bus);
    pc_.SetSoundSource(&card_);
  }
  CardOff(const CardOff&) = delete;
  CardOff& operator=(const CardOff&) = delete;

 private:
  machine::Pc& pc_;
  machine::Gf1& card_;
};

}  // namespace

struct ModuleRender::Loaded {
  ModuleState module;
  PlayerTablesState tables;
  SequencerState sequencer;
  GusDriverState driver;
  machine::Gf1::Registers card;
};

// The frames of the render that are heard, by their index in the output stream: those from the
// place SkipTo names up to the cut at the pass's end. The same window for the mix's parts.
class ModuleRender::HeardSink : public machine::AudioSink, public machine::gf1::PartsSink {
 public:
  void Begin(machine::AudioSink* out, machine::gf1::PartsSink* parts, std::uint64_t nextFrame) {
    out_ = out;
    parts_ = parts;
    next_ = nextPart_ = nextFrame;
    from_ = 0;
    cut_ = ~std::uint64_t{0};
  }
  // After a silent run: the frames go on from this one.
  void Resume(std::uint64_t nextFrame) { next_ = nextPart_ = nextFrame; }
  void HearFrom(std::uint64_t frame) { from_ = frame; }
  void CutAt(std::uint64_t frame) { cut_ = frame; }

  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    const auto [skip, keep] = Window(next_, frames);
    if (out_ != nullptr && keep > 0) out_->WriteFrames(interleaved + 2 * skip, keep);
    next_ += frames;
  }
  void WriteParts(const std::int32_t* parts, std::size_t frames) override {
    const auto [skip, keep] = Window(nextPart_, frames);
    if (parts_ != nullptr && keep > 0)
      parts_->WriteParts(parts + 2 * machine::gf1::kPartCount * skip, keep);
    nextPart_ += frames;
  }

 private:
  // Of `frames` frames from `first` on: how many to pass over, and how many to keep after them.
  std::pair<std::size_t, std::size_t> Window(std::uint64_t first, std::size_t frames) const {
    const std::uint64_t last = first + frames;
    const std::uint64_t begin = std::clamp(from_, first, last);
    const std::uint64_t end = std::clamp(cut_, begin, last);
    return {static_cast<std::size_t>(begin - first), static_cast<std::size_t>(end - begin)};
  }

  machine::AudioSink* out_ = nullptr;
  machine::gf1::PartsSink* parts_ = nullptr;
  std::uint64_t next_ = 0, nextPart_ = 0;
  std::uint64_t from_ = 0;
  std::uint64_t cut_ = ~std::uint64_t{0};
};

ModuleRender::ModuleRender(ModuleRenderConfig config)
    : config_(std::move(config)), heard_(std::make_unique<HeardSink>()) {}

ModuleRender::~ModuleRender() {
  watch_.reset();
  if (loaded_) ReleasePlayer();  // the player's memory lives on the render's PC
}

bool ModuleRender::Load(std::string* reason) {
  // Read once: the PC's file store serves the module from memory, whatever its name on disk.
  std::vector<std::uint8_t> bytes;
  if (!ReadModuleFile(config_.file, &bytes, reason)) return false;
  // The header as Summary shows it: titles, sample table, order list and the format tag at 1080.
  constexpr std::size_t kHeaderBytes = 1084;
  header_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                    bytes.size(), kHeaderBytes)));
  header_.resize(kHeaderBytes, 0);

  machine::PcConfig pcConfig;
  pcConfig.heapBytes = config_.heapBytes;
  session_.emplace(pcConfig, config_.card);
  ResetPlayerState();
  Rules = config_.rules;
  InitCard();
  if (GusDriver.gusBase == 0) {
    *reason = "the sound card does not answer";
    return false;
  }
  constexpr const char* kName = "MODULE.MOD";
  session_->Pc().files.AddMemoryFile(kName, std::move(bytes));
  try {
    ModuleImageLoad load = LoadModuleFile(kName);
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
  loaded_ = std::make_unique<Loaded>(
      Loaded{Module, PlayerTables, Sequencer, GusDriver, Card().SaveRegisters()});
  return true;
}

ModuleSummary ModuleRender::Summary() const {
  ModuleSummary s;
  const std::vector<std::uint8_t>& header = header_;
  if (header.empty()) return s;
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

void ModuleRender::Rewind() {
  Module = loaded_->module;
  PlayerTables = loaded_->tables;
  Sequencer = loaded_->sequencer;
  GusDriver = loaded_->driver;
  ResetPlayerLifetime();
  Card().RestoreRegisters(loaded_->card);
  // The voices are as silent as after the load; the card's last chip frames before the start
  // are silence again after the wait of more than a block, unheard.
  const machine::Ticks period = RestartPeriod(Card().ActiveVoices());
  const machine::Ticks earliest = session_->Clock().Now() + kResumeAhead;
  const machine::Ticks next = firstStart_ + ((earliest - firstStart_) / period + 1) * period;
  Pc().SetAudioSink(nullptr);
  Pc().WaitUntil(next);
}

void ModuleRender::InstallWatch(std::function<void(const RowRead&)> onRow) {
  watch_ = std::make_unique<PassWatch>();
  watch_->SetPasses(passes_);
  watch_->OnRow(std::move(onRow));
  watch_->OnTick(onTick_);
  // The pass ends at the tick that reads the first repeated row; the sound so far was made up
  // to that instant, and nothing after it is kept.
  watch_->OnPassEnd([this](machine::Ticks end) {
    if (!lengthGiven_) heard_->CutAt(machine::OutputFramesBefore(end));
  });
  watch_->Install();
}

machine::Ticks ModuleRender::Render(std::optional<machine::Ticks> length, machine::Ticks passLimit,
                                    machine::AudioSink* sink,
                                    std::function<void(const RowRead&)> onRow,
                                    std::function<bool(machine::Ticks)> betweenSteps) {
  if (!loaded_) return 0;
  bool stopped = false;
  try {
    if (renders_ > 0) Rewind();
  } catch (const RunStopped&) {
    return 0;  // the render's PC was asked to stop on the way to the start
  }
  const machine::Ticks start = session_->Clock().Now();
  if (renders_++ == 0) firstStart_ = start;
  renderStart_ = start;
  heard_->Begin(sink, partsSink_, Card().NextOutputFrame());
  Pc().SetAudioSink(heard_.get());
  Card().SetPartsSink(partsSink_ != nullptr ? heard_.get() : nullptr);
  StartPlayback();
  lengthGiven_ = length.has_value();
  passLimit_ = passLimit;
  limit_ = start + (length ? *length : passLimit);
  InstallWatch(std::move(onRow));
  // Nobody hears a render without a sink: the card runs silently throughout.
  const bool unheard = sink == nullptr && partsSink_ == nullptr;
  std::optional<CardOff> cardOff;
  silentUntil_ = 0;
  if (unheard) {
    silent_ = true;
    Card().SetSilent(true);
    silentUntil_ = ~machine::Ticks{0};
    if (cardOff_) cardOff.emplace(Pc(), Card());
  } else if (skipTo_ > 0) {
    SkipTo(skipTo_);
  }
  auto ended = [this] { return !lengthGiven_ && watch_->PassEnded(); };
  machine::Ticks now = start;
  try {
    while (now < limit_ && !ended()) {
      if (silent_ && now + kStep + kResumeAhead >= silentUntil_) {
        silent_ = false;
        Card().SetSilent(false);
        heard_->Resume(Card().NextOutputFrame());
      }
      now = std::min(limit_, now + kStep);
      Pc().WaitUntil(now);
      if (betweenSteps && now < limit_ && !ended() && !betweenSteps(now - start)) {
        stopped = true;
        break;
      }
    }
  } catch (const RunStopped&) {
    stopped = true;  // the render's PC was asked to stop (Pc::RequestStop)
  }
  const machine::Ticks end = stopped   ? session_->Clock().Now()
                             : ended() ? watch_->PassEnd()
                                       : limit_;
  watch_->Remove();
  StopPlayback();
  cardOff.reset();
  silent_ = false;
  Card().SetSilent(false);  // makes the time up to here
  Card().SetPartsSink(nullptr);
  Pc().SetAudioSink(nullptr);
  skipTo_ = 0;
  return end - start;
}

machine::Ticks ModuleRender::MeasurePasses(machine::Ticks passLimit) {
  cardOff_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{cardOff_};
  return Render(std::nullopt, passLimit, nullptr);
}

void ModuleRender::SkipTo(machine::Ticks elapsed) {
  skipTo_ = elapsed;
  if (!watch_ || renderStart_ + elapsed <= session_->Clock().Now())
    return;  // before a render, or heard
  const machine::Ticks target = renderStart_ + elapsed;
  heard_->HearFrom(machine::OutputFramesBefore(target));
  if (target > session_->Clock().Now() + kStep + 2 * kResumeAhead) {
    silent_ = true;
    Card().SetSilent(true);
    silentUntil_ = target;
  }
}

bool ModuleRender::Skipping() {
  return watch_ && session_->Clock().Now() < renderStart_ + skipTo_;
}

void ModuleRender::SetPasses(int passes) {
  passes_ = passes;
  if (watch_) watch_->SetPasses(passes);
}

void ModuleRender::SetLimit(machine::Ticks elapsed) {
  limit_ = std::max(session_->Clock().Now(), renderStart_ + elapsed);
}

}  // namespace qex::host
