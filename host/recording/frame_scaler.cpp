#include "host/recording/frame_scaler.h"

#include <algorithm>
#include <cstring>

#include "host/common/png_file.h"

namespace qex::host {

PictureRect FourByThreeRect(int width, int height) {
  PictureRect r;
  if (std::int64_t{width} * 3 >= std::int64_t{height} * 4) {
    r.height = height;
    r.width = std::min(width, (height * 4 / 3) & ~1);
  } else {
    r.width = width;
    r.height = std::min(height, (width * 3 / 4) & ~1);
  }
  r.x = ((width - r.width) / 2) & ~1;
  r.y = ((height - r.height) / 2) & ~1;
  return r;
}

FrameScaler::Axis FrameScaler::MakeAxis(int source, int target) {
  // Output pixel i covers [i * source, (i + 1) * source) and source pixel j covers
  // [j * target, (j + 1) * target), both in units of 1 / (source * target) of the picture.
  Axis axis;
  for (int i = 0; i < target; ++i) {
    const std::int64_t lo = std::int64_t{i} * source;
    const std::int64_t hi = lo + source;
    const int first = static_cast<int>(lo / target);
    const int last = static_cast<int>((hi - 1) / target);
    axis.first.push_back(first);
    axis.count.push_back(last - first + 1);
    axis.offset.push_back(static_cast<int>(axis.weights.size()));
    std::uint32_t total = 0;
    std::size_t largest = axis.weights.size();
    std::int64_t largestOverlap = -1;
    for (int j = first; j <= last; ++j) {
      const std::int64_t overlap = std::min<std::int64_t>(hi, std::int64_t{j + 1} * target) -
                                   std::max<std::int64_t>(lo, std::int64_t{j} * target);
      const auto weight = static_cast<std::uint16_t>(overlap * kWeightOne / source);
      if (overlap > largestOverlap) {
        largestOverlap = overlap;
        largest = axis.weights.size();
      }
      axis.weights.push_back(weight);
      total += weight;
    }
    // The rounding remainder goes to the source pixel that covers most, so that the weights sum
    // to exactly one and a flat colour stays exactly that colour.
    axis.weights[largest] = static_cast<std::uint16_t>(axis.weights[largest] + kWeightOne - total);
  }
  return axis;
}

FrameScaler::FrameScaler(int width, int height)
    : width_(width),
      height_(height),
      picture_(FourByThreeRect(width, height)),
      across_(MakeAxis(machine::kScreenWidth, picture_.width)),
      down_(MakeAxis(machine::kScreenHeight, picture_.height)),
      wide_(std::size_t{3} * machine::kScreenHeight * picture_.width),
      sums_(std::size_t{3} * picture_.width) {}

void FrameScaler::Scale(const std::uint8_t* pixels, const machine::PaletteBytes& dac,
                        std::uint32_t* out, std::ptrdiff_t strideWords) {
  std::uint8_t palette[machine::kPaletteBytes];
  for (int i = 0; i < machine::kPaletteBytes; ++i) palette[i] = WidenSixBits(dac[i]);
  ScaleRgb(pixels, palette, out, strideWords);
}

void FrameScaler::ScaleRgb(const std::uint8_t* pixels, const std::uint8_t* palette,
                           std::uint32_t* out, std::ptrdiff_t strideWords) {
  const int pw = picture_.width;
  const std::size_t plane = std::size_t{machine::kScreenHeight} * pw;

  // Horizontal pass: each source row to the picture's width, red, green and blue apart.
  for (int y = 0; y < machine::kScreenHeight; ++y) {
    std::uint8_t rgb[3][machine::kScreenWidth];
    const std::uint8_t* row = pixels + y * machine::kScreenWidth;
    for (int x = 0; x < machine::kScreenWidth; ++x)
      for (int c = 0; c < 3; ++c) rgb[c][x] = palette[row[x] * 3 + c];
    for (int c = 0; c < 3; ++c) {
      std::uint16_t* wide = wide_.data() + c * plane + std::size_t(y) * pw;
      for (int i = 0; i < pw; ++i) {
        const std::uint16_t* w = across_.weights.data() + across_.offset[i];
        const std::uint8_t* s = rgb[c] + across_.first[i];
        std::uint32_t sum = 0;
        for (int t = 0; t < across_.count[i]; ++t) sum += std::uint32_t{w[t]} * s[t];
        wide[i] = static_cast<std::uint16_t>(sum);
      }
    }
  }

  // Vertical pass into the picture; the bars stay black.
  for (int y = 0; y < height_; ++y) {
    std::uint32_t* line = out + y * strideWords;
    const int py = y - picture_.y;
    if (py < 0 || py >= picture_.height) {
      std::fill(line, line + width_, 0u);
      continue;
    }
    std::fill(line, line + picture_.x, 0u);
    std::fill(line + picture_.x + pw, line + width_, 0u);
    std::uint32_t* dst = line + picture_.x;
    const int first = down_.first[py];
    const int count = down_.count[py];
    // A row that lies wholly within the same source row as the row above is that row again.
    if (py > 0 && count == 1 && down_.count[py - 1] == 1 && down_.first[py - 1] == first) {
      std::memcpy(dst, dst - strideWords, sizeof(std::uint32_t) * pw);
      continue;
    }
    const std::uint16_t* w = down_.weights.data() + down_.offset[py];
    for (int c = 0; c < 3; ++c) {
      std::uint32_t* sum = sums_.data() + c * pw;
      std::fill(sum, sum + pw, 0x8000u);  // rounds the final division by 65,536 to nearest
      for (int t = 0; t < count; ++t) {
        const std::uint16_t* src = wide_.data() + c * plane + std::size_t(first + t) * pw;
        const std::uint32_t weight = w[t];
        for (int x = 0; x < pw; ++x) sum[x] += weight * src[x];
      }
    }
    const std::uint32_t* r = sums_.data();
    const std::uint32_t* g = r + pw;
    const std::uint32_t* b = g + pw;
    for (int x = 0; x < pw; ++x) dst[x] = ((r[x] >> 16) << 16) | ((g[x] >> 16) << 8) | (b[x] >> 16);
  }
}

}  // namespace qex::host
