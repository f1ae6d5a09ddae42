#include "host/desktop/screen_window.h"

#include <cstdlib>

#include "host/desktop/window_icon.h"
#include "host/files/png_file.h"

namespace qex::host {

void ScreenWindow::PrepareVideo() {
  setenv("SDL_VIDEO_X11_WMCLASS", kClass, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kClass, 0);
  SDL_SetHint(SDL_HINT_APP_NAME, kClass);
  // A Wayland compositor is reached through XDG_RUNTIME_DIR (or WAYLAND_DISPLAY as a full
  // path); without either, SDL's try of it only makes libwayland print "XDG_RUNTIME_DIR is
  // invalid or not set" before SDL goes on to the next driver. Then the others are tried, in
  // SDL's order, unless the user named drivers.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool waylandReachable =
      (runtime != nullptr && runtime[0] == '/') || (wayland != nullptr && wayland[0] == '/');
  if (waylandReachable || std::getenv("SDL_VIDEODRIVER") != nullptr) return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (name != "wayland") drivers += (drivers.empty() ? "" : ",") + name;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

ScreenWindow::~ScreenWindow() {
  if (wholeFactor_ != nullptr) SDL_DestroyTexture(wholeFactor_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool ScreenWindow::Create(int scale, bool fullscreen, std::string* error) {
  if (scale <= 0) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480 + kTitleBarAllowance};
    scale = DefaultScale({usable.w, usable.h});
  }
  const PixelSize size = WindowSizeForScale(scale);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                             size.height, flags);
  if (window_ == nullptr) {
    *error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 160, 120);
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<std::uint32_t*>(kWindowIcon), kWindowIconSize, kWindowIconSize, 32,
          kWindowIconSize * 4, SDL_PIXELFORMAT_RGB888)) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }
  // The display's vertical sync paces the presents where the renderer offers it; without it,
  // each retrace is presented as it comes, which is never faster than the frames are made.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    *error = SDL_GetError();
    return false;
  }
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               machine::kScreenWidth, machine::kScreenHeight);
  if (picture_ == nullptr) {
    *error = SDL_GetError();
    return false;
  }
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  // Sharp scaling costs two passes, nothing on a graphics card but most of a core in SDL's
  // software renderer; there the picture is scaled once, to the nearest pixel.
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  sharpScaling_ =
      (info.flags & SDL_RENDERER_SOFTWARE) == 0 && SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
  if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
  return true;
}

void ScreenWindow::Show() {
  if (shown_) return;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  shown_ = true;
  Redraw();
}

void ScreenWindow::Hide() {
  if (!shown_) return;
  SDL_HideWindow(window_);
  shown_ = false;
}

void ScreenWindow::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  Redraw();
}

void ScreenWindow::ShowPaused(bool paused) {
  SDL_SetWindowTitle(window_, paused ? kPausedTitle : kTitle);
}

PixelSize ScreenWindow::PictureSize() const {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const PixelRect rect = PictureRect({width, height});
  return {rect.width, rect.height};
}

void ScreenWindow::Present(const ScreenFrame& frame) {
  // The DAC's six-bit components widened as the PNG dumps widen them.
  const std::array<std::uint32_t, 256> colours = OpaqueColours(frame.dac);
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &texels, &pitch) != 0) return;
  for (int y = 0; y < machine::kScreenHeight; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(texels) + y * pitch);
    const std::uint8_t* source = frame.pixels.data() + y * machine::kScreenWidth;
    for (int x = 0; x < machine::kScreenWidth; ++x) row[x] = colours[source[x]];
  }
  SDL_UnlockTexture(picture_);
  havePicture_ = true;
  Draw();
}

void ScreenWindow::Redraw() {
  if (shown_) Draw();
}

bool ScreenWindow::EnsureWholeFactorTexture(PixelSize size) {
  if (wholeFactor_ != nullptr && wholeFactorSize_ == size) return true;
  if (wholeFactor_ != nullptr) SDL_DestroyTexture(wholeFactor_);
  wholeFactor_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   size.width, size.height);
  wholeFactorSize_ = size;
  if (wholeFactor_ == nullptr) return false;
  SDL_SetTextureScaleMode(wholeFactor_, SDL_ScaleModeLinear);
  return true;
}

void ScreenWindow::Draw() {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const PixelRect rect = PictureRect({width, height});
  SDL_Texture* source = picture_;
  if (havePicture_ && rect.width > 0 && sharpScaling_) {
    // Enlarge by whole factors first, unless the rectangle is itself a whole-factor size.
    const PixelSize whole = WholeFactorSize(rect);
    if (!(whole.width == rect.width && whole.height == rect.height) &&
        EnsureWholeFactorTexture(whole) && SDL_SetRenderTarget(renderer_, wholeFactor_) == 0) {
      SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
      source = wholeFactor_;
    }
  }
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (havePicture_ && rect.width > 0) {
    const SDL_Rect to{rect.x, rect.y, rect.width, rect.height};
    SDL_RenderCopy(renderer_, source, nullptr, &to);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace qex::host
