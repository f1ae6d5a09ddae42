#pragma once
// QIM pictures: a 32-byte header, a 768-byte palette and 320 x 200 run-length-packed pixels.
#include <cstdint>
#include <string_view>

namespace qex {

inline constexpr char kQimSignature[32] = {'V', 'O', 'R', 'N', 'A', 'X', ' ', 'P', 'i',  'c', 't',
                                           'u', 'r', 'e', 'f', 'i', 'l', 'e', ' ', '3',  '2', '0',
                                           'x', '2', '0', '0', 'x', '2', '5', '6', 0x07, 0x1B};
inline constexpr std::uint8_t kQimEscape = 0xEB;
inline constexpr int kQimHeaderBytes = 32;
inline constexpr int kQimPixelsOffset = 800;
inline constexpr int kQimMaxPackedBytes = 65'535;
inline constexpr int kQimWorkBlockBytes = 65'535;

// Loads the palette into the DAC, then decodes the pixels straight into target (the 65,536-byte
// video window). False when the file cannot be opened: then nothing has changed. A file too short
// for its header and palette is run-time error 100.
bool LoadQim(std::string_view name, std::uint8_t* target);

// Decodes packed pixels into target until 64,000 pixels have been produced. Returns the number
// of pixels produced.
// Kept from the original: the limit is tested only between codes, so a run that starts below
// 64,000 is written in full (up to offset 64,254, off the screen).
// Safe deviation: when the packed data ends first (also inside a run code), decoding stops there
// and the rest of the target keeps what it held; it never reads past packed[length - 1].
std::uint32_t DecodeQimPixels(const std::uint8_t* packed, std::uint32_t length,
                              std::uint8_t* target);

}  // namespace qex
