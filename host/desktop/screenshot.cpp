#include "host/desktop/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "host/desktop/scaled_picture.h"
#include "host/files/output_file.h"
#include "host/files/png_file.h"

namespace qex::host {

namespace {

// The scaled picture's bounds: from 320 x 240 (a window shrunk below it still gets a picture
// of the frame's own size) to 16 times that, the largest window --scale gives.
constexpr int kMaxScaledWidth = 5120;

std::string ShotName(const std::tm& when, std::uint64_t retrace, int counter, const char* suffix) {
  char name[96];
  const std::string count = counter > 1 ? "-" + std::to_string(counter) : "";
  std::snprintf(name, sizeof name, "qexintro-%04d%02d%02d-%02d%02d%02d-%06" PRIu64 "%s%s.png",
                when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min,
                when.tm_sec, retrace, count.c_str(), suffix);
  return name;
}

}  // namespace

bool WriteScreenshot(const ScreenFrame& frame, PixelSize windowPicture,
                     const std::filesystem::path& directory, const std::tm& localTime,
                     ScreenshotFiles* files, std::string* error) {
  if (access(directory.c_str(), W_OK) != 0) {
    *error =
        "no screenshot: cannot write into '" + directory.string() + "': " + std::strerror(errno);
    return false;
  }
  // The scaled picture: the window's picture size, even, so that the scaler's 4:3 rectangle is
  // whole; at least the frame's own size.
  const ScaledPicture shown =
      ScalePicture(frame.pixels.data(), frame.dac,
                   std::clamp(windowPicture.width, machine::kScreenWidth, kMaxScaledWidth),
                   std::clamp(windowPicture.height, 240, kMaxScaledWidth * 3 / 4));
  // Both are written whole under temporary names first, and then named.
  const OutputFilePaths picturePaths = OutputFilePathsFor(directory / "qexintro-screenshot.png");
  const OutputFilePaths scaledPaths = OutputFilePathsFor(directory / "qexintro-screenshot.png");
  std::error_code ec;
  auto removeTemporaries = [&] {
    std::filesystem::remove(picturePaths.temporary, ec);
    std::filesystem::remove(scaledPaths.temporary, ec);
  };
  std::string why;
  if (!WriteIndexedPng(picturePaths.temporary, FrameImage(frame.pixels.data(), frame.dac), &why) ||
      !WriteRgbPng(scaledPaths.temporary, shown.width, shown.height, shown.rgb, &why)) {
    removeTemporaries();
    *error = "no screenshot: " + why;
    return false;
  }
  for (int counter = 1; counter < 10'000; ++counter) {
    const std::filesystem::path picture =
        directory / ShotName(localTime, frame.retrace, counter, "");
    const std::filesystem::path scaledPath =
        directory / ShotName(localTime, frame.retrace, counter, "-scaled");
    // Both names free, or neither taken: a name in use moves both on to the next counter.
    if (std::filesystem::exists(std::filesystem::symlink_status(scaledPath, ec))) continue;
    int failure = 0;
    if (!PutInPlaceWithoutReplacing(picturePaths.temporary, picture, &failure)) {
      if (failure == EEXIST) continue;
      removeTemporaries();
      *error = "no screenshot: cannot write '" + picture.string() + "': " + std::strerror(failure);
      return false;
    }
    if (!PutInPlaceWithoutReplacing(scaledPaths.temporary, scaledPath, &failure)) {
      // Taken in the meantime: the first goes back to its temporary name, and both move on.
      std::filesystem::rename(picture, picturePaths.temporary, ec);
      if (failure == EEXIST && !ec) continue;
      removeTemporaries();
      std::filesystem::remove(picture, ec);
      *error =
          "no screenshot: cannot write '" + scaledPath.string() + "': " + std::strerror(failure);
      return false;
    }
    *files = {picture, scaledPath, {shown.width, shown.height}};
    return true;
  }
  removeTemporaries();
  *error = "no screenshot: every name for it in '" + directory.string() + "' is taken";
  return false;
}

ScreenshotTaker::~ScreenshotTaker() {
  for (std::thread& writer : writers_) writer.join();
}

void ScreenshotTaker::Take(const ScreenFrame& frame, PixelSize windowPicture) {
  const std::time_t now = std::time(nullptr);
  std::tm localTime{};
  localtime_r(&now, &localTime);
  auto copy = std::make_shared<ScreenFrame>(frame);
  writers_.emplace_back([this, copy, windowPicture, localTime] {
    ScreenshotFiles files;
    std::string error;
    if (!WriteScreenshot(*copy, windowPicture, directory_, localTime, &files, &error)) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return;
    }
    std::fprintf(stderr, "intro: screenshot %s and %s (%d x %d) in %s\n",
                 files.picture.filename().c_str(), files.scaled.filename().c_str(),
                 files.scaledSize.width, files.scaledSize.height, directory_.c_str());
  });
}

}  // namespace qex::host
