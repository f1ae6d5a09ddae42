// make_icon: the desktop icon, made at build time from the intro's own group picture (qex.qim):
// the Q of its logo on its night sky, square as a VGA monitor shows it (pixels 1.2 times as tall
// as wide), each icon pixel the area-weighted mix of the picture pixels it covers.
//
//   make_icon QEX.QIM OUT.png SIZE   the desktop icon
//   make_icon QEX.QIM OUT.cpp SIZE   the same pixels as the window's icon (window_icon.h), built
//                                    into the desktop front end
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// The pixels as a source file defining kWindowIcon (host/desktop/window_icon.h), written in full
// under a temporary name and then renamed, so that a failed run leaves no half file to build.
bool WriteIconSource(const std::string& path, int size, const std::vector<std::uint32_t>& icon,
                     std::string* error) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Made by dist/make_icon from the built qex.qim: do not edit.\n"
           "#include \"host/desktop/window_icon.h\"\n\n"
           "namespace qex::host {\n\n"
           "const int kWindowIconSize = "
        << size << ";\nconst std::uint32_t kWindowIcon[] = {";
    for (std::size_t i = 0; i < icon.size(); ++i) {
      char word[16];
      std::snprintf(word, sizeof word, "0x%06x,", static_cast<unsigned>(icon[i]));
      out << (i % 8 == 0 ? "\n    " : " ") << word;
    }
    out << "\n};\n\n}  // namespace qex::host\n";
    out.close();
    if (!out) {
      *error = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + temporary + " to " + path;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_icon QEX.QIM OUT.png|OUT.cpp SIZE\n");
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
  const std::string out = argv[2];
  const bool source = out.size() > 4 && out.compare(out.size() - 4, 4, ".cpp") == 0;
  if (!(source ? WriteIconSource(out, size, icon, &error)
               : qex::host::WriteRgbPng(out, size, size, icon, &error))) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
