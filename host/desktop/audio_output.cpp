#include "host/desktop/audio_output.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>

namespace qex::host {

namespace {
using HostClock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(HostClock::now().time_since_epoch())
      .count();
}

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library writes a line to standard error for every step of a device lookup that fails,
// several for a machine without a sound card, before SDL hands us the reason in one line. Its
// messages are turned off; the library stays loaded so that the setting holds for SDL.
void QuietenAlsa() {
  static const bool quiet = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    const auto setHandler =
        reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    return setHandler != nullptr && setHandler(&IgnoreAlsaMessage) == 0;
  }();
  static_cast<void>(quiet);
}

void RaiseToAtLeast(std::atomic<std::int64_t>& value, std::int64_t candidate) {
  std::int64_t seen = value.load(std::memory_order_relaxed);
  while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
  }
}
}  // namespace

AudioOutput::~AudioOutput() {
  Close();
}

bool AudioOutput::OpenDevice(AudioProducer* producer, std::string* error) {
  QuietenAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  audioSubsystem_ = true;
  producer_ = producer;
  SDL_AudioSpec want{};
  want.freq = kRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBlockFrames;
  want.callback = &AudioOutput::DeviceCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device runs at, so the machine's stream
  // stays 44,100 Hz stereo in blocks of 512 frames.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioSubsystem_ = false;
    return false;
  }
  blockFrames_ = have.samples;
  usedDevice_ = true;
  return true;
}

void AudioOutput::OpenPacer(AudioProducer* producer) {
  producer_ = producer;
  blockFrames_ = kPacedBlockFrames;
  pacerBlock_.assign(static_cast<std::size_t>(kPacedBlockFrames) * 2, 0);
}

void AudioOutput::Start() {
  if (device_ != 0) {
    SDL_PauseAudioDevice(device_, 0);
  } else if (producer_ != nullptr && !pacerStarted_.exchange(true)) {
    pacer_ = std::thread(&AudioOutput::RunPacer, this);
  }
}

void AudioOutput::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for the callback to return
    device_ = 0;
  }
  if (audioSubsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioSubsystem_ = false;
  }
  if (pacer_.joinable()) {
    pacerStop_ = true;
    pacer_.join();
  }
}

void AudioOutput::DeviceCallback(void* self, Uint8* stream, int bytes) {
  auto& output = *static_cast<AudioOutput*>(self);
  const std::size_t frames = static_cast<std::size_t>(bytes) / (2 * sizeof(std::int16_t));
  const std::int64_t start = NowNs();
  output.producer_->Produce(reinterpret_cast<std::int16_t*>(stream), frames);
  output.NoteBlock(start, NowNs(), frames);
}

void AudioOutput::RunPacer() {
  // Absolute deadlines, so the pace never drifts from the steady clock; after a stall (a
  // suspended host, a producer that waited) the pace goes on from now, as a device would, rather
  // than take the owed blocks at once.
  const auto block = std::chrono::microseconds(1'000'000LL * kPacedBlockFrames / kRateHz);
  auto deadline = HostClock::now();
  while (!pacerStop_.load()) {
    const std::int64_t start = NowNs();
    producer_->Produce(pacerBlock_.data(), kPacedBlockFrames);
    NoteBlock(start, NowNs(), kPacedBlockFrames);
    deadline = std::max(deadline + block, HostClock::now() - block);
    std::this_thread::sleep_until(deadline);
  }
}

void AudioOutput::NoteBlock(std::int64_t startNs, std::int64_t endNs, std::size_t frames) {
  if (firstBlockNs_ < 0) {
    firstBlockNs_ = startNs;
    firstProduceNs_ = endNs - startNs;
  } else {
    RaiseToAtLeast(longestProduceNs_, endNs - startNs);
    const auto blockNs = static_cast<std::int64_t>(frames * 1'000'000'000ULL / kRateHz);
    if (2 * (endNs - startNs) > blockNs) slowBlocks_.fetch_add(1, std::memory_order_relaxed);
    RaiseToAtLeast(longestGapNs_, startNs - previousBlockNs_);
    // By now the device has played for (start - first) since the first block; it ran dry if
    // that is more than every frame given so far plus one block of slack for its own timing.
    const std::int64_t playableNs =
        static_cast<std::int64_t>((framesBefore_ + frames) * 1'000'000'000ULL / kRateHz);
    if (startNs - firstBlockNs_ > playableNs) lateBlocks_.fetch_add(1, std::memory_order_relaxed);
  }
  previousBlockNs_ = startNs;
  framesBefore_ += frames;
  blocks_.fetch_add(1, std::memory_order_relaxed);
}

AudioStats AudioOutput::Stats() const {
  AudioStats s;
  s.blocks = blocks_.load();
  s.framesPerBlock = static_cast<std::uint64_t>(blockFrames_);
  s.firstProduceNs = firstProduceNs_.load();
  s.longestProduceNs = longestProduceNs_.load();
  s.slowBlocks = slowBlocks_.load();
  s.longestGapNs = longestGapNs_.load();
  s.lateBlocks = lateBlocks_.load();
  return s;
}

}  // namespace qex::host
