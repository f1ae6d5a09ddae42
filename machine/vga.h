#pragma once
// The VGA adapter: the 64 KiB video window at segment A000h, the DAC (colour table) with its
// index and component counters, and the video mode.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qex::machine {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kFrameBufferBytes = kScreenWidth * kScreenHeight;  // 64,000
inline constexpr int kVideoWindowBytes = 65'536;
inline constexpr int kPaletteBytes = 768;

using PaletteBytes = std::array<std::uint8_t, kPaletteBytes>;

// The DAC as the adapter keeps it: 256 entries of six-bit red, green and blue; a write index and a
// read index, each with a component counter. A written entry takes its colour only when its blue
// component arrives; selecting an index again discards a partly written entry.
class Dac {
 public:
  void SetWriteIndex(std::uint8_t index);
  void Write(std::uint8_t value);
  // The same as Write for each of count values in turn.
  void Write(const std::uint8_t* values, std::size_t count);
  void SetReadIndex(std::uint8_t index);
  std::uint8_t Read();

  // Whole-table access for the BIOS mode set and for snapshots; not a port operation.
  void Load(const PaletteBytes& entries);
  const PaletteBytes& Entries() const { return entries_; }

 private:
  PaletteBytes entries_{};
  std::uint8_t writeIndex_ = 0;
  int writeComponent_ = 0;  // 0 red, 1 green, 2 blue
  std::array<std::uint8_t, 3> pendingEntry_{};
  std::uint8_t readIndex_ = 0;
  int readComponent_ = 0;
};

// The standard VGA BIOS 256-colour palette loaded by a mode set: the 16 EGA colours, 16 greys,
// nine rings of 24 hues (three intensities at three saturations) and eight black entries.
const PaletteBytes& DefaultVgaPalette();

class Vga {
 public:
  static constexpr std::uint8_t kModeText = 0x03;
  static constexpr std::uint8_t kModeGraphics = 0x13;

  // BIOS video service 00h: sets the mode, clears the screen and loads the default palette.
  void SetMode(std::uint8_t mode);
  std::uint8_t Mode() const { return mode_; }

  std::uint8_t* Window() { return window_.data(); }
  const std::uint8_t* Window() const { return window_.data(); }
  Dac& Palette() { return dac_; }
  const Dac& Palette() const { return dac_; }

 private:
  std::array<std::uint8_t, kVideoWindowBytes> window_{};
  Dac dac_;
  std::uint8_t mode_ = kModeText;
};

}  // namespace qex::machine
