#pragma once
// The host's sound output: the machine's stream (44,100 Hz, 16-bit stereo) played on the SDL
// audio device, or, where there is none, asked for at the same pace by a thread of our own and
// dropped. A producer fills each block on the audio thread, so that thread is the one that runs
// whatever the blocks are made of (for the intro, the timer context).
//
// Thread contract: Open*, Start and Close on one thread (the main thread); Produce runs on the
// audio thread, one call at a time; Stats from any thread.
#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/sound_device.h"
#include "machine/time.h"

namespace qex::host {

// How the audio thread kept up: block times on the host's steady clock.
struct AudioStats {
  std::uint64_t blocks = 0;
  std::uint64_t framesPerBlock = 0;
  std::int64_t firstProduceNs = 0;    // the first Produce call (it may catch up on a start-up)
  std::int64_t longestProduceNs = 0;  // the longest Produce call after the first
  std::uint64_t slowBlocks = 0;       // Produce calls after the first that took over half a block
  std::int64_t longestGapNs = 0;      // the longest time between the starts of two blocks
  // Blocks that began later than the device could have played out its buffer: underruns, as far
  // as the steady clock can tell (the device's own clock may drift from it by a few ppm).
  std::uint64_t lateBlocks = 0;
};

class AudioOutput {
 public:
  static constexpr int kRateHz = static_cast<int>(machine::kOutputRateHz);
  // 512 frames: 11.6 ms a block; the device buffers about two, well under 30 ms.
  static constexpr int kDeviceBlockFrames = 512;
  // Without a device: 441 frames, 10 ms a block.
  static constexpr int kPacedBlockFrames = 441;

  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the default SDL audio device, paused. False with SDL's reason when there is none.
  bool OpenDevice(AudioProducer* producer, std::string* error);
  // No device: a thread asks for 10 ms blocks on the steady clock and drops them.
  void OpenPacer(AudioProducer* producer);
  // Starts the blocks coming.
  void Start();
  // Stops them: when it returns, no Produce call runs or will run. Idempotent.
  void Close();

  bool HasDevice() const { return device_ != 0; }
  // Whether the blocks came from a device (still true after Close).
  bool UsedDevice() const { return usedDevice_; }
  // The device's buffer in frames (its block size times the blocks it holds, as far as known).
  int DeviceBlockFrames() const { return blockFrames_; }
  AudioStats Stats() const;

 private:
  static void DeviceCallback(void* self, Uint8* stream, int bytes);
  void RunPacer();
  void NoteBlock(std::int64_t startNs, std::int64_t endNs, std::size_t frames);

  AudioProducer* producer_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  bool usedDevice_ = false;
  bool audioSubsystem_ = false;
  int blockFrames_ = 0;
  std::thread pacer_;
  std::atomic<bool> pacerStarted_{false};
  std::atomic<bool> pacerStop_{false};
  std::vector<std::int16_t> pacerBlock_;

  // Written by the audio thread only.
  std::int64_t firstBlockNs_ = -1;
  std::uint64_t framesBefore_ = 0;
  std::int64_t previousBlockNs_ = -1;
  std::atomic<std::uint64_t> blocks_{0};
  std::atomic<std::int64_t> firstProduceNs_{0};
  std::atomic<std::int64_t> longestProduceNs_{0};
  std::atomic<std::uint64_t> slowBlocks_{0};
  std::atomic<std::int64_t> longestGapNs_{0};
  std::atomic<std::uint64_t> lateBlocks_{0};
};

}  // namespace qex::host
