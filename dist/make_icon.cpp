// make_icon: the desktop icon, made at build time from the intro's own group picture (qex.qim):
// the Q of its logo on its night sky, square as a VGA monitor shows it (pixels 1.2 times as tall
// as wide), each icon pixel the area-weighted mix of the picture pixels it covers.
//
//   make_icon QEX.QIM OUT.png SIZE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/files/png_file.h"
#include "tools/introtool/files.h"
#include "tools/introtool/formats.h"

namespace {

// The square around the logo: 280 columns and 233 1/3 rows, which a 4:3 screen shows square. It
// reaches 16 2/3 rows past the picture above and below, where the picture's first and last rows go
// on (the dark sky and the glow under the name).
constexpr double kLeft = 20, kTop = -50.0 / 3, kWidth = 280, kHeight = 700.0 / 3;

// The picture's colour at (x, y), 8-bit components.
void Colour(const qex::introtool::Picture& p, int x, int y, double rgb[3]) {
  y = std::clamp(y, 0, p.height - 1);
  const std::uint8_t index = p.pixels[static_cast<std::size_t>(y) * p.width + x];
  for (int c = 0; c < 3; ++c) rgb[c] = qex::host::WidenSixBits(p.palette[index * 3 + c]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_icon QEX.QIM OUT.png SIZE\n");
    return 2;
  }
  const int size = std::atoi(argv[3]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "make_icon: SIZE needs 16 to 1024\n");
    return 2;
  }
  std::vector<std::uint8_t> file;
  qex::introtool::Picture picture;
  std::string error;
  if (!qex::introtool::ReadFileBytes(argv[1], 1 << 20, &file, &error) ||
      !qex::introtool::DecodeQim(file, &picture, &error)) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::uint32_t> icon(static_cast<std::size_t>(size) * size);
  const double sx = kWidth / size, sy = kHeight / size;
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      // The icon pixel covers [x0, x1) x [y0, y1) of the picture.
      const double x0 = kLeft + u * sx, x1 = x0 + sx, y0 = kTop + v * sy, y1 = y0 + sy;
      double sum[3] = {0, 0, 0}, area = 0;
      for (int y = static_cast<int>(std::floor(y0)); y < y1; ++y) {
        const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < x1; ++x) {
          const double w = (std::min<double>(x + 1, x1) - std::max<double>(x, x0)) * h;
          double rgb[3];
          Colour(picture, x, y, rgb);
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c] * w;
          area += w;
        }
      }
      std::uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c)
        pixel = pixel << 8 | static_cast<std::uint32_t>(sum[c] / area + 0.5);
      icon[static_cast<std::size_t>(v) * size + u] = pixel;
    }
  }
  if (!qex::host::WriteRgbPng(argv[2], size, size, icon, &error)) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
