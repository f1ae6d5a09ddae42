#include "machine/vga.h"

#include <algorithm>
#include <cstring>

namespace qex::machine {

void Dac::SetWriteIndex(std::uint8_t index) {
  writeIndex_ = index;
  writeComponent_ = 0;  // a partly written entry is dropped
}

void Dac::Write(std::uint8_t value) {
  pendingEntry_[writeComponent_] = value & 0x3F;  // only the low six bits are stored
  if (++writeComponent_ < 3) return;
  for (int c = 0; c < 3; ++c) entries_[writeIndex_ * 3 + c] = pendingEntry_[c];
  writeComponent_ = 0;
  ++writeIndex_;  // wraps from 255 to 0
}

void Dac::Write(const std::uint8_t* values, std::size_t count) {
  std::size_t i = 0;
  // Finish a partly written entry one value at a time, then whole entries straight into the
  // table, then what is left.
  for (; i < count && writeComponent_ != 0; ++i) Write(values[i]);
  while (count - i >= 3) {
    // The entries up to the end of the table (the index wraps from 255 to 0), eight bytes at a
    // time where they can.
    const std::size_t entries = std::min<std::size_t>((count - i) / 3, 256 - writeIndex_);
    std::uint8_t* to = entries_.data() + std::size_t{writeIndex_} * 3;
    const std::uint8_t* from = values + i;
    const std::size_t bytes = 3 * entries;
    std::size_t b = 0;
    for (; b + 8 <= bytes; b += 8) {
      std::uint64_t word;
      std::memcpy(&word, from + b, sizeof word);
      word &= 0x3F3F'3F3F'3F3F'3F3FULL;  // only the low six bits are stored
      std::memcpy(to + b, &word, sizeof word);
    }
    for (; b < bytes; ++b) to[b] = from[b] & 0x3F;
    i += bytes;
    writeIndex_ = static_cast<std::uint8_t>(writeIndex_ + entries);
  }
  for (; i < count; ++i) Write(values[i]);
}

void Dac::SetReadIndex(std::uint8_t index) {
  readIndex_ = index;
  readComponent_ = 0;
}

std::uint8_t Dac::Read() {
  const std::uint8_t value = entries_[readIndex_ * 3 + readComponent_];
  if (++readComponent_ == 3) {
    readComponent_ = 0;
    ++readIndex_;
  }
  return value;
}

void Dac::Load(const PaletteBytes& entries) {
  entries_ = entries;
  writeComponent_ = 0;
  readComponent_ = 0;
}

namespace {

PaletteBytes BuildDefaultPalette() {
  PaletteBytes p{};
  int n = 0;
  auto put = [&](int r, int g, int b) {
    p[n++] = static_cast<std::uint8_t>(r);
    p[n++] = static_cast<std::uint8_t>(g);
    p[n++] = static_cast<std::uint8_t>(b);
  };
  // 0-15: the EGA colours.
  static constexpr int kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (const auto& c : kEga) put(c[0], c[1], c[2]);
  // 16-31: the grey scale.
  static constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int g : kGreys) put(g, g, g);
  // 32-247: hue rings. Each ring runs blue, magenta, red, yellow, green, cyan and back in 24
  // steps between a low and a high level, with the five levels s[0] (low) to s[4] (high).
  static constexpr int kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (const auto& s : kRings) {
    const int lo = s[0], hi = s[4];
    for (int i = 0; i <= 4; ++i) put(s[i], lo, hi);  // blue to magenta
    for (int i = 3; i >= 0; --i) put(hi, lo, s[i]);  // magenta to red
    for (int i = 1; i <= 4; ++i) put(hi, s[i], lo);  // red to yellow
    for (int i = 3; i >= 0; --i) put(s[i], hi, lo);  // yellow to green
    for (int i = 1; i <= 4; ++i) put(lo, hi, s[i]);  // green to cyan
    for (int i = 3; i >= 1; --i) put(lo, s[i], hi);  // cyan back towards blue
  }
  // 248-255: black.
  for (int i = 0; i < 8; ++i) put(0, 0, 0);
  return p;
}

}  // namespace

const PaletteBytes& DefaultVgaPalette() {
  static const PaletteBytes palette = BuildDefaultPalette();
  return palette;
}

void Vga::SetMode(std::uint8_t mode) {
  mode_ = mode;
  window_.fill(0);
  dac_.Load(DefaultVgaPalette());
}

}  // namespace qex::machine
