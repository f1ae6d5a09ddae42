#pragma once
// Where gusplay's sound goes: the audio device (through a ring of about 0.1 s that the render
// fills at the device's pace), a WAV file, or nowhere (no device: the songs are rendered
// unheard, as fast as the machine allows). The gain is applied on the way out.
//
// Thread contract: everything on the main thread; the device's blocks are taken on its own.
#include <memory>
#include <string>

#include "host/files/wav_file.h"
#include "host/handover/frame_ring.h"
#include "machine/audio.h"
#include "tools/gusplay/gain.h"

namespace qex::gusplay {

class Output {
 public:
  explicit Output(Gain& gain);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Unless a WAV file was opened, the audio device, once: the first module to play opens it, so
  // that a run in which none loads does not. Without one, the modules are rendered unheard,
  // which it says in one line.
  void Begin();
  // A WAV file instead: false with a reason when it cannot be begun.
  bool OpenWav(const std::string& path, std::string* reason);

  // Where the render writes; null when the sound goes nowhere.
  machine::AudioSink* Sink();
  // The sound is heard as it is made: the render keeps the device's pace, and keys make sense.
  bool Paced() const;
  bool WritesWav() const { return wav_ != nullptr; }

  // The device plays silence while paused, keeping what the ring holds for later.
  void SetPaused(bool paused);
  // What the device has not played yet is dropped (a jump elsewhere, the next file, quit).
  void Discard();
  // Lets the device play out what is left, then closes it.
  void Finish();

  host::WavFileWriter* Wav() { return wav_.get(); }

 private:
  struct Device;
  Gain& gain_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<host::WavFileWriter> wav_;
  std::unique_ptr<GainSink> wavGain_;
  bool begun_ = false;
};

}  // namespace qex::gusplay
