#pragma once
// Builds MOD module files in memory for the player's tests: title, samples, order table, the
// cells of a few patterns, and the format tag.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace qex::test {

struct ModSample {
  std::vector<std::uint8_t> data;  // the sample bytes (signed 8-bit as stored)
  std::uint8_t volume = 64;
  std::uint8_t finetune = 0;  // the header's finetune byte: 0..7, 8..15 for -8..-1
  std::uint16_t loopStartWords = 0;
  std::uint16_t loopLengthWords = 1;  // 1 word: no loop
  // The header's length in words; by default data.size() / 2.
  std::optional<std::uint16_t> lengthWords;
  std::string name;
};

// A sample of `bytes` bytes of a deterministic non-silent wave.
std::vector<std::uint8_t> WaveBytes(std::size_t bytes, std::uint8_t seed = 1);
// A one-shot sample of such a wave.
ModSample WaveSample(std::size_t bytes, std::uint8_t volume = 64, std::uint8_t seed = 1);

class ModuleBuilder {
 public:
  ModuleBuilder();

  ModuleBuilder& Title(std::string title);
  ModuleBuilder& Tag(std::string tag);    // sets the channel count for the known tags
  ModuleBuilder& Channels(int channels);  // 4 "M.K.", 6 "6CHN", 8 "8CHN"
  // Any tag with the channel count its patterns are laid out for. FLT8 and EXO8 files are
  // written as Startrekker lays them out: each pattern as two 4-channel halves, the order table
  // counting halves.
  ModuleBuilder& Layout(std::string tag, int channels);
  // A 15-sample Soundtracker file: no tag, the order table at 470, patterns at 600.
  ModuleBuilder& FifteenSamples();
  ModuleBuilder& RestartByte(std::uint8_t value);  // 127 by default
  ModuleBuilder& SongLength(std::uint8_t length);
  // The order table; entries past the list stay 0. Sets SongLength to the list's size.
  ModuleBuilder& Orders(std::vector<std::uint8_t> orders);
  ModuleBuilder& OrderEntry(int position, std::uint8_t pattern);  // song length unchanged
  ModuleBuilder& Sample(int number, ModSample sample);
  ModuleBuilder& Cell(int pattern, int row, int channel, std::uint8_t sample, std::uint16_t period,
                      std::uint8_t effect = 0, std::uint8_t param = 0);
  // Writes exactly these 4 bytes as the file cell.
  ModuleBuilder& RawCell(int pattern, int row, int channel, std::array<std::uint8_t, 4> bytes);
  // Number of patterns written to the file; by default 1 + the highest order entry.
  ModuleBuilder& PatternsInFile(int count);

  int ChannelCount() const { return channels_; }
  std::vector<std::uint8_t> Build() const;

 private:
  std::string title_;
  std::string tag_ = "M.K.";
  int channels_ = 4;
  std::uint8_t songLength_ = 1;
  std::array<std::uint8_t, 128> orders_{};
  std::map<int, ModSample> samples_;
  std::map<std::tuple<int, int, int>, std::array<std::uint8_t, 4>> cells_;
  std::optional<int> patternsInFile_;
  bool fifteenSamples_ = false;
  std::uint8_t restartByte_ = 127;
};

}  // namespace qex::test
