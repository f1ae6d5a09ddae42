#pragma once
// The 320 x 200 mode 13h picture scaled to a recording's frame size. The screen of a VGA monitor
// is 4:3, so the picture fills the largest 4:3 rectangle of the frame (centred, black bars beside
// or above and below it when the frame is not 4:3), its pixels 1.2 times taller than wide.
//
// Along an axis that is enlarged (the picture at least 320 wide, or at least 200 tall), each
// source pixel becomes a whole block of output pixels, never a blend: output pixel i shows the
// source pixel under its centre. Where the scale is not a whole number the blocks take the two
// nearest whole sizes, spread evenly: at 1280 x 960 every source pixel is 4 pixels wide and 5 or
// 4 tall (4.8 on average, rows of 5, 5, 4, 5, 5 over and over), so that the picture keeps its 4:3
// shape and every colour stays exactly the frame buffer's. A blend would place each edge to a
// fifth of a row but make a row of mixed colours at four of every five edges; in a picture of
// hard-edged pixels that reads as blur, and it costs the lossless file its runs.
// Along an axis that is reduced (a frame smaller than 320 x 200), each output pixel is the
// area-weighted mix of the source pixels it covers, so that no source pixel is dropped.
// Integer arithmetic only, so the same frame always gives the same bytes. Any thread; one object
// per thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/vga.h"

namespace qex::host {

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The 4:3 picture inside a frame of width x height (both even): even sizes and offsets, so that
// 4:2:0 chroma never straddles a bar's edge.
PictureRect FourByThreeRect(int width, int height);

class FrameScaler {
 public:
  FrameScaler(int width, int height);
  // The frame buffer into `picture`, a rectangle of the frame of any shape.
  FrameScaler(int width, int height, const PictureRect& picture);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const PictureRect& Picture() const { return picture_; }

  // Scales the frame buffer (320 x 200 palette indices) with the DAC's 6-bit colours widened to
  // 8 bits as in the PNG dumps. `out` receives Height() rows of Width() pixels 0x00RRGGBB,
  // `strideWords` 32-bit words apart.
  void Scale(const std::uint8_t* pixels, const machine::PaletteBytes& dac, std::uint32_t* out,
             std::ptrdiff_t strideWords);
  // The same from 8-bit colours, `palette` 256 x (red, green, blue).
  void ScaleRgb(const std::uint8_t* pixels, const std::uint8_t* palette, std::uint32_t* out,
                std::ptrdiff_t strideWords);

 private:
  // For one axis: output pixel i mixes `count[i]` source pixels from `first[i]` on, with the
  // weights at `weights[offset[i]...]`, which sum to kWeightOne.
  struct Axis {
    std::vector<int> first, count, offset;
    std::vector<std::uint16_t> weights;
  };
  static constexpr std::uint32_t kWeightOne = 256;
  static Axis MakeAxis(int source, int target);

  int width_, height_;
  PictureRect picture_;
  Axis across_, down_;
  // Source rows after the horizontal pass, 200 rows of the picture's width. Each pixel holds
  // red, green and blue in 16-bit lanes (red << 32 | green << 16 | blue), so one multiply
  // weighs all three: a weight of at most 256 times a value of at most 255 stays in its lane.
  std::vector<std::uint64_t> wide_;
};

}  // namespace qex::host
