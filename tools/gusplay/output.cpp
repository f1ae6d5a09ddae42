#include "tools/gusplay/output.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef QEX_HAVE_DESKTOP
#include "host/desktop/sound_device.h"
#endif

namespace qex::gusplay {

#ifdef QEX_HAVE_DESKTOP
// The device's blocks, taken from the ring the render fills, scaled by the gain as they are
// played, so that a volume key is heard at once.
struct Output::Device : host::AudioProducer {
  explicit Device(Gain& g) : gain(g) {}
  void Produce(std::int16_t* interleaved, std::size_t frames) override {
    if (paused.load()) {
      std::memset(interleaved, 0, frames * 2 * sizeof(std::int16_t));
      return;
    }
    ring.Read(interleaved, frames);
    if (!gain.Unity()) gain.Apply(interleaved, frames * 2);
  }

  Gain& gain;
  host::FrameRing ring{4096};
  std::atomic<bool> paused{false};
  // Last: closed first, so that no block is taken from a ring gone.
  std::unique_ptr<host::SoundDevice> audio;
};
#else
struct Output::Device {};
#endif

Output::Output(Gain& gain) : gain_(gain) {}

Output::~Output() {
  Finish();
}

void Output::Begin() {
  if (begun_ || wav_ || !stemsDirectory_.empty()) return;
  begun_ = true;
#ifdef QEX_HAVE_DESKTOP
  // The audio library takes no SIGINT or SIGTERM of its own (SoundDevice): they are left to the
  // render's stop on a signal and to the terminal's restoring.
  auto device = std::make_unique<Device>(gain_);
  std::string reason;
  device->audio = host::MakeSoundDevice(&reason);
  if (!device->audio || !device->audio->Open(device.get(), &reason)) {
    std::fprintf(stderr, "gusplay: no audio device (%s); rendering without sound\n",
                 reason.c_str());
    return;
  }
  device->audio->Start();
  device_ = std::move(device);
#else
  std::fputs("gusplay: built without audio output; rendering without sound\n", stderr);
#endif
}

bool Output::OpenWav(const std::string& path, std::string* reason) {
  auto wav = std::make_unique<host::WavFileWriter>(path);
  if (!wav->Open(reason)) return false;
  wav_ = std::move(wav);
  wavGain_ = std::make_unique<GainSink>(gain_, wav_.get());
  return true;
}

bool Output::WriteStems(std::filesystem::path directory, std::string* reason) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec || !std::filesystem::is_directory(directory, ec)) {
    *reason = "cannot make the directory '" + directory.string() +
              "' for --stems: " + (ec ? ec.message() : "something else has that name");
    return false;
  }
  stemsDirectory_ = std::move(directory);
  return true;
}

bool Output::BeginModule(const host::ModuleSummary& summary, const std::filesystem::path& module,
                         std::string* reason) {
  if (stemsDirectory_.empty()) {
    Begin();
    return true;
  }
  stems_ = std::make_unique<StemsWriter>();
  return stems_->Open(stemsDirectory_, FileNameTitle(summary.title, module), summary.channels,
                      module, reason);
}

machine::AudioSink* Output::Sink() {
  if (stems_) return stems_->Mix();
  if (wav_) return wavGain_.get();
#ifdef QEX_HAVE_DESKTOP
  if (device_) return &device_->ring;
#endif
  return nullptr;
}

bool Output::Paced() const {
  return device_ != nullptr;
}

void Output::SetPaused([[maybe_unused]] bool paused) {
#ifdef QEX_HAVE_DESKTOP
  if (device_) device_->paused.store(paused);
#endif
}

void Output::Discard() {
#ifdef QEX_HAVE_DESKTOP
  if (device_) device_->ring.Discard();
#endif
}

void Output::Finish() {
#ifdef QEX_HAVE_DESKTOP
  if (device_) {
    device_->paused.store(false);
    device_->ring.Drain(std::chrono::seconds(2));  // the last 0.1 s
    device_->audio->Close();
    device_.reset();
  }
#endif
}

}  // namespace qex::gusplay
