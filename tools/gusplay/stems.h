#pragma once
// --stems DIR: the sound of one module as one WAV file per channel and one of the mix, written
// from a single render. The channels are the card's parts (gf1::PartsSink): each channel's voice
// summed on its own, in integers, before the card adds the voices up and clips the sum, so the
// channel files add up to the mix sample for sample wherever the card did not clip.
//
// Each file appears whole or not at all: it goes to a temporary file beside its name until Finish
// puts it in place; a render that fails or is stopped leaves none of them.
//
// Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/files/wav_file.h"
#include "machine/gf1_output_clock.h"

namespace qex::gusplay {

class StemsWriter final : public machine::gf1::PartsSink {
 public:
  // Begins DIR/NN-TITLE.wav for channels 1 to `channels` and DIR/mix-TITLE.wav. False with a
  // one-line reason when one cannot be begun, or when one of them is the module itself.
  bool Open(const std::filesystem::path& directory, const std::string& title, int channels,
            const std::filesystem::path& module, std::string* reason);
  // Where the mix goes.
  machine::AudioSink* Mix() { return mix_.get(); }
  void WriteParts(const std::int32_t* parts, std::size_t frames) override;
  // A write to one of the files failed: Finish will fail.
  bool Failed() const;
  // Puts every file in place. False with a reason when one could not be written: then none is.
  bool Finish(std::string* reason);
  void Abandon();

 private:
  std::vector<std::unique_ptr<host::WavFileWriter>> channels_;
  std::unique_ptr<host::WavFileWriter> mix_;
  std::vector<std::int16_t> block_;
};

// A module's title as the name part of a file: letters, digits, '.', '_' and '-' kept, a run of
// anything else one '-', none at either end; the module file's own name when that leaves
// nothing, and "module" when even that does.
std::string FileNameTitle(const std::string& title, const std::filesystem::path& module);

}  // namespace qex::gusplay
