/*
 * Turns a description of a module into the bytes of a MOD file. The setters only record values and
 * return the builder for chaining; Build does the whole layout, changes nothing and can be called
 * again. It writes the header, then the patterns, then the sample data, and since the file has no
 * offsets, each block must have exactly the size the header implies to a reader. Several setters
 * write the same fields, so their order matters.
 */
#include "support/module_builder.h"

#include <algorithm>

namespace qex::test {

// Values run from 28 to 227, so no byte is 0, and they repeat after 200 bytes. Seed 1 starts 41,
// 48, 55.
std::vector<std::uint8_t> WaveBytes(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    data[i] = static_cast<std::uint8_t>(((i * 7 + seed * 13) % 200) + 28);
  return data;
}

ModSample WaveSample(std::size_t bytes, std::uint8_t volume, std::uint8_t seed) {
  ModSample s;
  s.data = WaveBytes(bytes, seed);
  s.volume = volume;
  return s;
}

ModuleBuilder::ModuleBuilder() = default;

ModuleBuilder& ModuleBuilder::Title(std::string title) {
  title_ = std::move(title);
  return *this;
}

// A tag not listed here keeps the channel count set before.
ModuleBuilder& ModuleBuilder::Tag(std::string tag) {
  tag_ = std::move(tag);
  if (tag_ == "6CHN" || tag_ == "6TZ ") channels_ = 6;
  if (tag_ == "8CHN" || tag_ == "8TZ " || tag_ == "OCTA") channels_ = 8;
  if (tag_ == "M.K." || tag_ == "FLT4" || tag_ == "4TZ ") channels_ = 4;
  return *this;
}

// Any count other than 8 or 6 gives "M.K." with 4 channels.
ModuleBuilder& ModuleBuilder::Channels(int channels) {
  return Tag(channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.");
}

// Skips the lookup in Tag, so a tag can be paired with any channel count.
ModuleBuilder& ModuleBuilder::Layout(std::string tag, int channels) {
  tag_ = std::move(tag);
  channels_ = channels;
  return *this;
}

ModuleBuilder& ModuleBuilder::FifteenSamples() {
  fifteenSamples_ = true;
  tag_.clear();
  channels_ = 4;
  return *this;
}

ModuleBuilder& ModuleBuilder::RestartByte(std::uint8_t value) {
  restartByte_ = value;
  return *this;
}

ModuleBuilder& ModuleBuilder::SongLength(std::uint8_t length) {
  songLength_ = length;
  return *this;
}

// Clears the whole table first, so OrderEntry calls belong after this one. At most 128 entries are
// stored, but the song length takes the list's full size: 130 entries give a length of 130.
ModuleBuilder& ModuleBuilder::Orders(std::vector<std::uint8_t> orders) {
  orders_.fill(0);
  std::copy_n(orders.begin(), std::min<std::size_t>(orders.size(), 128), orders_.begin());
  songLength_ = static_cast<std::uint8_t>(orders.size());
  return *this;
}

// The position must be 0 to 127; it is not checked.
ModuleBuilder& ModuleBuilder::OrderEntry(int position, std::uint8_t pattern) {
  orders_[static_cast<std::size_t>(position)] = pattern;
  return *this;
}

ModuleBuilder& ModuleBuilder::Sample(int number, ModSample sample) {
  samples_[number] = std::move(sample);
  return *this;
}

// Packs a cell as the file stores it, with the sample number split over bytes 0 and 2. Sample
// 0x11, period 428 (0x1AC), effect 0xC and param 0x20 become 11 AC 1C 20.
ModuleBuilder& ModuleBuilder::Cell(int pattern, int row, int channel, std::uint8_t sample,
                                   std::uint16_t period, std::uint8_t effect, std::uint8_t param) {
  cells_[{pattern, row, channel}] = {
      static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F)),
      static_cast<std::uint8_t>(period & 0xFF),
      static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F)), param};
  return *this;
}

ModuleBuilder& ModuleBuilder::RawCell(int pattern, int row, int channel,
                                      std::array<std::uint8_t, 4> bytes) {
  cells_[{pattern, row, channel}] = bytes;
  return *this;
}

ModuleBuilder& ModuleBuilder::PatternsInFile(int count) {
  patternsInFile_ = count;
  return *this;
}

std::vector<std::uint8_t> ModuleBuilder::Build() const {
  const std::size_t sampleCount = fifteenSamples_ ? 15 : 31;
  const std::size_t headerBytes = fifteenSamples_ ? 600 : 1084;
  // 20 title bytes and 30 per sample: 950 for 31 samples. Two single bytes, 128 orders and the
  // 4-byte tag then bring the header to 1084; with 15 samples and no tag it is 470 + 130 = 600.
  const std::size_t ordersAt = 20 + 30 * sampleCount;
  const bool halves = tag_ == "FLT8" || tag_ == "EXO8";
  std::vector<std::uint8_t> file(headerBytes, 0);
  std::copy_n(title_.begin(), std::min<std::size_t>(title_.size(), 20), file.begin());
  auto putWord = [&file](std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value >> 8);
    file[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
  };
  // ProTracker writes a loop length of one word for every sample without a loop, also for the
  // empty ones; players that guess the tracker from the file look at it.
  for (std::size_t number = 1; number <= sampleCount; ++number)
    file[20 + 30 * (number - 1) + 29] = 1;
  for (const auto& [number, s] : samples_) {
    // Such samples are left out of the sample data at the end as well, so header and data agree.
    if (static_cast<std::size_t>(number) > sampleCount) continue;
    const std::size_t h = 20 + 30 * static_cast<std::size_t>(number - 1);
    std::copy_n(s.name.begin(), std::min<std::size_t>(s.name.size(), 22), file.begin() + h);
    // An odd size rounds down: 5 bytes give 2 words, though all 5 are written. An explicit
    // lengthWords can differ from the data on purpose.
    putWord(h + 22, s.lengthWords.value_or(static_cast<std::uint16_t>(s.data.size() / 2)));
    file[h + 24] = s.finetune;
    file[h + 25] = s.volume;
    putWord(h + 26, s.loopStartWords);
    putWord(h + 28, s.loopLengthWords);
  }
  file[ordersAt] = songLength_;
  file[ordersAt + 1] = restartByte_;
  // With halves, pattern 3 is stored as 6, the number of its first half.
  for (std::size_t i = 0; i < 128; ++i)
    file[ordersAt + 2 + i] = static_cast<std::uint8_t>(halves ? 2 * orders_[i] : orders_[i]);
  if (!fifteenSamples_)
    std::copy_n(tag_.begin(), std::min<std::size_t>(tag_.size(), 4), file.begin() + 1080);

  // Looks at all 128 entries, also those past the song length, and before any doubling. The
  // default is therefore at least one pattern.
  const int patterns =
      patternsInFile_.value_or(1 + *std::max_element(orders_.begin(), orders_.end()));
  // 64 rows of 4 bytes for each channel.
  const std::size_t patternBytes = 256 * static_cast<std::size_t>(channels_);
  file.resize(headerBytes + patternBytes * static_cast<std::size_t>(patterns), 0);
  for (const auto& [where, bytes] : cells_) {
    const auto [p, r, c] = where;
    // Cells outside the written patterns or channels are dropped, not an error.
    if (p >= patterns || c >= channels_) continue;
    std::size_t at = headerBytes + patternBytes * static_cast<std::size_t>(p);
    // A half is 64 rows * 4 channels * 4 bytes = 1024. Row 2, channel 5 lies at 1024 + (2 * 4 + 1)
    // * 4 = 1060 in its pattern.
    if (halves)
      at += static_cast<std::size_t>(c / 4) * 1024 + static_cast<std::size_t>(r * 4 + c % 4) * 4;
    else
      at += static_cast<std::size_t>(r * channels_ + c) * 4;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // The map iterates in ascending sample number, the order in which the header lists them.
  for (const auto& [number, s] : samples_)
    if (static_cast<std::size_t>(number) <= sampleCount)
      file.insert(file.end(), s.data.begin(), s.data.end());
  return file;
}

}  // namespace qex::test
