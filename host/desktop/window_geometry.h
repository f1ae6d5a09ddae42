#pragma once
// Where the 320 x 200 picture goes in the window: shown at 4:3 (each pixel 1.2 times as tall as
// wide, as on a VGA monitor), as large as the window allows, letterboxed with black.
namespace qex::host {

struct PixelSize {
  int width = 0, height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Height kept free for the window's title bar when the default size is chosen.
inline constexpr int kTitleBarAllowance = 40;

// The window for scale n: 320n x 240n.
PixelSize WindowSizeForScale(int scale);
// The largest whole scale (at least 1) whose window, with its title bar, fits the usable area.
int DefaultScale(PixelSize usable);
// The largest 4:3 rectangle centred in the drawable area (empty for an empty area).
PixelRect PictureRect(PixelSize drawable);
// Sharp scaling: the picture is first enlarged by whole factors, pixel by pixel, to the smallest
// size that covers the picture rectangle in both directions, and then smoothly reduced to it, so
// every pixel edge stays sharp and only the rows and columns on the edges blend.
PixelSize WholeFactorSize(PixelRect picture);

}  // namespace qex::host
