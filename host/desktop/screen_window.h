#pragma once
// The window that shows the VGA screen: 320 x 200 at 4:3, sharp pixels, letterboxed, resizable,
// full screen on request. Created hidden at start, so that a display that cannot give us a
// window is known before the intro runs; shown while the machine is in mode 13h.
//
// Thread contract: main thread only (SDL's video functions).
#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>

#include "host/desktop/window_geometry.h"
#include "machine/vga.h"

namespace qex::host {

// One retrace's screen as the intro thread saw it.
struct ScreenFrame {
  std::uint64_t retrace = 0;
  std::uint8_t mode = machine::Vga::kModeText;
  std::array<std::uint8_t, machine::kFrameBufferBytes> pixels{};
  machine::PaletteBytes dac{};
};

class ScreenWindow {
 public:
  static constexpr const char* kTitle = "qexintro";
  // The window's class (X11 WM_CLASS, Wayland app_id): the desktop entry's StartupWMClass, by
  // which a dock or task bar shows the window under the entry's name and icon.
  static constexpr const char* kClass = "qexintro";
  static constexpr const char* kPausedTitle = "qexintro - paused (P goes on)";

  // Before SDL's video starts: the window's class (a class the user set in SDL's variables
  // stays), and no try of a Wayland display where none can be reached.
  static void PrepareVideo();

  ScreenWindow() = default;
  ~ScreenWindow();
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // scale 0: the default size; fullscreen: the desktop's full screen from the start.
  bool Create(int scale, bool fullscreen, std::string* error);
  void Show();
  void Hide();
  bool Shown() const { return shown_; }
  void ToggleFullscreen();
  // The title says when the intro is paused.
  void ShowPaused(bool paused);
  // The size of the picture in the window, in pixels (the drawable area without the bars).
  PixelSize PictureSize() const;
  Uint32 Id() const { return window_ != nullptr ? SDL_GetWindowID(window_) : 0; }

  // Draws the frame and presents it (with the display's vertical sync where the renderer has it).
  void Present(const ScreenFrame& frame);
  // Draws the last frame again (after a resize or an expose).
  void Redraw();

 private:
  void Draw();
  bool EnsureWholeFactorTexture(PixelSize size);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;      // 320 x 200, the frame in colour
  SDL_Texture* wholeFactor_ = nullptr;  // the picture enlarged by whole factors
  PixelSize wholeFactorSize_{};
  bool sharpScaling_ = false;  // whole factors, then smooth reduction
  bool shown_ = false;
  bool havePicture_ = false;
};

}  // namespace qex::host
