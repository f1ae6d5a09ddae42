// The frame as an indexed image (png_file.h) and the check of an image to write, apart from the
// PNG files themselves: the web build has its own PNG writer and shares this.
#include "host/files/png_file.h"

namespace qex::host {

bool IsWritable(const IndexedImage& image) {
  return image.width > 0 && image.height > 0 && !image.palette.empty() &&
         image.palette.size() <= 256 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height;
}

IndexedImage FrameImage(const std::uint8_t* pixels, const machine::PaletteBytes& dac) {
  IndexedImage image;
  image.width = machine::kScreenWidth;
  image.height = machine::kScreenHeight;
  image.pixels.assign(pixels, pixels + machine::kFrameBufferBytes);
  image.palette.resize(256);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) image.palette[i][c] = WidenSixBits(dac[i * 3 + c]);
  return image;
}

}  // namespace qex::host
