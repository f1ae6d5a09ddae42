#pragma once
// The VGA adapter and the video BIOS, as the intro uses them. Intro thread only.
#include <cstddef>
#include <cstdint>

namespace qex {

inline constexpr std::uint8_t kGraphicsMode = 0x13;  // 320 x 200, 256 colours
inline constexpr std::uint8_t kTextMode = 0x03;      // 80 x 25 colour text

// BIOS video service 00h: the mode, a cleared screen and the mode's default palette.
void SetVideoMode(std::uint8_t mode);
// BIOS video service 0Fh: the current mode.
std::uint8_t GetVideoMode();
// Returns at the end of the next vertical retrace: once per frame, 70 times a second.
void WaitRetrace();
// The 65,536-byte video memory window at A000h; bytes 0 to 63,999 are the visible frame buffer.
std::uint8_t* VideoWindow();

void DacSetWriteIndex(std::uint8_t index);
void DacWrite(std::uint8_t value);  // low six bits used
// DacWrite of each of count values in turn.
void DacWrite(const std::uint8_t* values, std::size_t count);
void DacSetReadIndex(std::uint8_t index);
std::uint8_t DacRead();

}  // namespace qex
