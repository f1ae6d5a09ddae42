#include "host/recording/frame_scaler.h"

#include <algorithm>
#include <cstring>

#include "host/files/png_file.h"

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
  Axis axis;
  if (target >= source) {
    // Enlarged: output pixel i shows the source pixel under its centre, (i + 1/2) * source /
    // target, so each source pixel becomes a whole run of floor or ceil(target / source) output
    // pixels, the longer and shorter runs spread evenly.
    for (int i = 0; i < target; ++i) {
      axis.first.push_back(
          static_cast<int>((std::int64_t{2} * i + 1) * source / (std::int64_t{2} * target)));
      axis.count.push_back(1);
      axis.offset.push_back(0);
    }
    axis.weights.push_back(kWeightOne);
    return axis;
  }
  // Reduced: output pixel i covers [i * source, (i + 1) * source) and source pixel j covers
  // [j * target, (j + 1) * target), both in units of 1 / (source * target) of the picture; it is
  // the mix of the source pixels by the area of each that it covers.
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
    : FrameScaler(width, height, FourByThreeRect(width, height)) {}

FrameScaler::FrameScaler(int width, int height, const PictureRect& picture)
    : width_(width),
      height_(height),
      picture_(picture),
      across_(MakeAxis(machine::kScreenWidth, picture_.width)),
      down_(MakeAxis(machine::kScreenHeight, picture_.height)),
      wide_(std::size_t{machine::kScreenHeight} * picture_.width) {}

void FrameScaler::Scale(const std::uint8_t* pixels, const machine::PaletteBytes& dac,
                        std::uint32_t* out, std::ptrdiff_t strideWords) {
  std::uint8_t palette[machine::kPaletteBytes];
  for (int i = 0; i < machine::kPaletteBytes; ++i) palette[i] = WidenSixBits(dac[i]);
  ScaleRgb(pixels, palette, out, strideWords);
}

namespace {

constexpr std::uint64_t kLaneMask = 0x0000'00FF'00FF'00FFULL;
constexpr std::uint64_t kLaneHalf = 0x0000'0080'0080'0080ULL;  // rounds each lane's / 256

// A weighted sum of lane pixels (weights summing to 256) back to 8-bit lanes, rounded.
constexpr std::uint64_t Normalise(std::uint64_t sum) {
  return ((sum + kLaneHalf) >> 8) & kLaneMask;
}

constexpr std::uint32_t Pack(std::uint64_t lanes) {
  return static_cast<std::uint32_t>(((lanes >> 16) & 0xFF0000) | ((lanes >> 8) & 0xFF00) |
                                    (lanes & 0xFF));
}

}  // namespace

void FrameScaler::ScaleRgb(const std::uint8_t* pixels, const std::uint8_t* palette,
                           std::uint32_t* out, std::ptrdiff_t strideWords) {
  const int pw = picture_.width;
  std::uint64_t lanes[256];
  for (int i = 0; i < 256; ++i)
    lanes[i] = std::uint64_t{palette[i * 3]} << 32 | std::uint64_t{palette[i * 3 + 1]} << 16 |
               palette[i * 3 + 2];

  // Horizontal pass: each source row to the picture's width.
  const int* first = across_.first.data();
  const int* count = across_.count.data();
  const int* offset = across_.offset.data();
  const std::uint16_t* weights = across_.weights.data();
  for (int y = 0; y < machine::kScreenHeight; ++y) {
    const std::uint8_t* row = pixels + y * machine::kScreenWidth;
    std::uint64_t* wide = wide_.data() + std::size_t(y) * pw;
    for (int i = 0; i < pw; ++i) {
      const std::uint8_t* s = row + first[i];
      if (count[i] == 1) {  // a whole source pixel: its weight is one
        wide[i] = lanes[s[0]];
        continue;
      }
      const std::uint16_t* w = weights + offset[i];
      std::uint64_t sum = 0;
      for (int t = 0; t < count[i]; ++t) sum += w[t] * lanes[s[t]];
      wide[i] = Normalise(sum);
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
    const int top = down_.first[py];
    const int taps = down_.count[py];
    if (taps == 1) {
      // A row that lies wholly within the same source row as the row above is that row again.
      if (py > 0 && down_.count[py - 1] == 1 && down_.first[py - 1] == top) {
        std::memcpy(dst, dst - strideWords, sizeof(std::uint32_t) * pw);
      } else {
        const std::uint64_t* src = wide_.data() + std::size_t(top) * pw;
        for (int x = 0; x < pw; ++x) dst[x] = Pack(src[x]);
      }
      continue;
    }
    const std::uint64_t* src = wide_.data() + std::size_t(top) * pw;
    const std::uint16_t* w = down_.weights.data() + down_.offset[py];
    for (int x = 0; x < pw; ++x) {
      std::uint64_t sum = 0;
      for (int t = 0; t < taps; ++t) sum += w[t] * src[std::size_t(t) * pw + x];
      dst[x] = Pack(Normalise(sum));
    }
  }
}

}  // namespace qex::host
