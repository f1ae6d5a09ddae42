/*
 * Scales into a full width x height frame, then cuts out the rectangle the scaler reports as the
 * picture, leaving the bars behind.
 */
#include "host/desktop/scaled_picture.h"

#include <cstring>

#include "host/recording/frame_scaler.h"

namespace qex::host {

ScaledPicture ScalePicture(const std::uint8_t* pixels, const machine::PaletteBytes& dac, int width,
                           int height) {
  // Clearing the lowest bit rounds down to even: 641 becomes 640.
  width &= ~1;
  height &= ~1;
  FrameScaler scaler(width, height);
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
  scaler.Scale(pixels, dac, frame.data(), width);
  const PictureRect& shown = scaler.Picture();
  ScaledPicture picture{shown.width, shown.height, {}};
  picture.rgb.resize(static_cast<std::size_t>(shown.width) * shown.height);
  // Row by row, because the frame's rows are `width` pixels apart and the picture's only
  // `shown.width`.
  for (int y = 0; y < shown.height; ++y)
    std::memcpy(picture.rgb.data() + static_cast<std::size_t>(y) * shown.width,
                frame.data() + static_cast<std::size_t>(y + shown.y) * width + shown.x,
                static_cast<std::size_t>(shown.width) * sizeof(std::uint32_t));
  return picture;
}

}  // namespace qex::host
