#pragma once
// Screenshots of the intro's window, two PNG files a shot: the frame as the machine made it,
// 320 x 200 with the DAC as its palette (the very file --dump-frames writes for that retrace), and
// the picture as the window shows it, at the window's size in pixels: 4:3, sharp pixels (the
// recordings' scaling), without the black bars.
//
// They are named after the local time and the retrace, qexintro-YYYYMMDD-HHMMSS-RRRRRR.png and
// qexintro-YYYYMMDD-HHMMSS-RRRRRR-scaled.png; when either name is taken (two shots of a paused
// frame in one second, or another program's file), -2, -3, ... follow the retrace number. A file
// of that name is never replaced, not even one made at the same moment by another process.
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/screen_window.h"
#include "host/desktop/window_geometry.h"

namespace qex::host {

struct ScreenshotFiles {
  std::filesystem::path picture;  // 320 x 200
  std::filesystem::path scaled;
  PixelSize scaledSize;
};

// Writes both files into the directory. False with a one-line reason when they cannot be
// written; then neither is left behind. Any thread.
bool WriteScreenshot(const ScreenFrame& frame, PixelSize windowPicture,
                     const std::filesystem::path& directory, const std::tm& localTime,
                     ScreenshotFiles* files, std::string* error);

// Takes the shots on threads of their own, so that the window never waits for the PNG encoder,
// and says on standard error, in one line, what it wrote (or why it could not). Main thread; the
// destructor waits for the shots still being written.
class ScreenshotTaker {
 public:
  // The files go into `directory`, which the notices name as it is given.
  explicit ScreenshotTaker(std::filesystem::path directory) : directory_(std::move(directory)) {}
  ~ScreenshotTaker();
  ScreenshotTaker(const ScreenshotTaker&) = delete;
  ScreenshotTaker& operator=(const ScreenshotTaker&) = delete;

  // `windowPicture`: the size of the picture in the window, in pixels.
  void Take(const ScreenFrame& frame, PixelSize windowPicture);

 private:
  std::filesystem::path directory_;
  std::vector<std::thread> writers_;
};

}  // namespace qex::host
