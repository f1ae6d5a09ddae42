// The audio device of sound_device.h on SDL: MakeSoundDevice of qex_desktop (the desktop plugin).
#include "host/desktop/audio_output.h"
#include "host/desktop/sound_device.h"

namespace qex::host {

namespace {

class SdlSoundDevice final : public SoundDevice {
 public:
  bool Open(AudioProducer* producer, std::string* error) override {
    // SDL would take SIGINT and SIGTERM for events that nobody reads without a window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return output_.OpenDevice(producer, error);
  }
  void Start() override { output_.Start(); }
  void Close() override { output_.Close(); }
  bool HasDevice() const override { return output_.HasDevice(); }

 private:
  AudioOutput output_;
};

}  // namespace

std::unique_ptr<SoundDevice> MakeSoundDevice(std::string*) {
  return std::make_unique<SdlSoundDevice>();
}

}  // namespace qex::host
