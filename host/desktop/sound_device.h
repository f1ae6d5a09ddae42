#pragma once
// The desktop front end's audio device alone, without SDL, for a program that plays sound in no
// window (gusplay); the run in a window is desktop_run.h, the plugin's entry points
// desktop_plugin.h.
//
// SDL and the libraries it brings are loaded only when a program opens a window or the audio
// device: programs link qex_desktop_loader, which loads the desktop plugin (qex_desktop in a
// plugin of its own, installed beside the program) then. Tests and benches link qex_desktop.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qex::host {

class AudioProducer {
 public:
  virtual ~AudioProducer() = default;
  // Fills the next `frames` frames of the stream, interleaved left, right.
  virtual void Produce(std::int16_t* interleaved, std::size_t frames) = 0;
};

// The audio device: the machine's stream (44,100 Hz, 16-bit stereo) played as it is produced.
// Open, Start and Close on one thread; Produce runs on the audio thread. Closes when destroyed.
// The audio library installs no SIGINT or SIGTERM handler: the program keeps those signals.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Opens the default audio device, paused. False with the reason when there is none.
  virtual bool Open(AudioProducer* producer, std::string* error) = 0;
  virtual void Start() = 0;
  // When it returns, no Produce call runs or will run. Idempotent.
  virtual void Close() = 0;
  virtual bool HasDevice() const = 0;
};

// A device not opened yet; null with a one-line reason when the desktop plugin does not load.
std::unique_ptr<SoundDevice> MakeSoundDevice(std::string* error);

}  // namespace qex::host
