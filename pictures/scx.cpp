#include "pictures/scx.h"

#include <array>

#include "platform/files.h"
#include "platform/video.h"

namespace qex {

ScxPictureState ScxPicture;

void LoadScx(std::string_view name, std::uint16_t x, std::uint16_t y) {
  const FileHandle file = OpenFile(name);
  if (file == kNoFile) {
    // Safe deviation: a picture that cannot be opened leaves nothing drawn. Its palette is taken to
    // be the one the DAC holds now (after the scene's mode set, the mode's default palette), so
    // that the scene's scroller and white pixels, which have no picture under them, can still be
    // seen.
    ReadPalette(ScxPicture.scxPalette);
  }

  // Blank the DAC first: the picture is drawn while every colour is black.
  DacSetWriteIndex(0);
  for (int i = 0; i < 768; ++i) DacWrite(0);
  if (file == kNoFile) return;

  // Short header or palette reads are not errors: the rest of the destination stays as it was.
  std::array<std::uint8_t, kScxBlockBytes> block;
  BlockRead(file, block.data(), kScxHeaderBytes);
  BlockRead(file, ScxPicture.scxPalette.data(), ScxPicture.scxPalette.size());

  std::uint8_t* const window = VideoWindow();
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  for (;;) {
    const std::size_t n = BlockRead(file, block.data(), block.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Rows and columns run on across block boundaries; the offset wraps within the window.
      const auto offset =
          static_cast<std::uint16_t>((y + row) * kScreenWidth + kScxLeftColumn + x + column);
      window[offset] = block[i];
      if (++column == kScxRowPixels) {
        column = 0;
        ++row;
      }
    }
    // Safe deviation: a read that yields nothing can never reach the end of the file (a failing
    // read): leave the loop then too, rather than wait for an end that does not come.
    if (n == 0 || EndOfFile(file)) break;
  }
  CloseFile(file);
}

}  // namespace qex
