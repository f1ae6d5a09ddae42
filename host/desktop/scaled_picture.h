#pragma once
// The 320 x 200 frame scaled as the recordings scale it (4:3, sharp pixels), for the screenshots:
// the picture alone, without bars. (Apart from window_geometry.h, whose PictureRect function
// would hide the scaler's PictureRect type.)
#include <cstdint>
#include <vector>

#include "machine/vga.h"

namespace qex::host {

struct ScaledPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, row-major
};

// The largest 4:3 picture with even sides that fits width x height (both at least 2).
ScaledPicture ScalePicture(const std::uint8_t* pixels, const machine::PaletteBytes& dac, int width,
                           int height);

}  // namespace qex::host
