#pragma once
// Where gusplay's sound goes: the audio device (through a ring of about 0.1 s that the render
// fills at the device's pace), a WAV file, or nowhere (no device: the songs are rendered
// unheard, as fast as the machine allows). The gain is applied on the way out.
//
// Thread contract: everything on the main thread; the device's blocks are taken on its own.
#include <filesystem>
#include <memory>
#include <string>

#include "host/files/wav_file.h"
#include "host/handover/frame_ring.h"
#include "host/music/module_render.h"
#include "machine/audio.h"
#include "tools/gusplay/gain.h"
#include "tools/gusplay/stems.h"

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
  // --stems: the WAV files of each module go to this directory (StemsWriter) instead. Makes
  // it (and its parents) where missing: false with a reason when that cannot be.
  bool WriteStems(std::filesystem::path directory, std::string* reason);

  // A module begins to play: Begin, or the module's stems files. False with a reason when they
  // cannot be begun.
  bool BeginModule(const host::ModuleSummary& summary, const std::filesystem::path& module,
                   std::string* reason);
  // Where the render's mix's parts go (--stems); null for nowhere.
  machine::gf1::PartsSink* Parts() { return stems_.get(); }
  bool WritesStems() const { return !stemsDirectory_.empty(); }
  StemsWriter* Stems() { return stems_.get(); }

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
  // A write to the WAV file (or a stems file) failed: the render may stop, its file is lost.
  bool WriteFailed() const {
    return (wav_ != nullptr && wav_->Failed()) || (stems_ != nullptr && stems_->Failed());
  }

 private:
  struct Device;
  Gain& gain_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<host::WavFileWriter> wav_;
  std::unique_ptr<GainSink> wavGain_;
  std::filesystem::path stemsDirectory_;
  std::unique_ptr<StemsWriter> stems_;
  bool begun_ = false;
};

}  // namespace qex::gusplay
