// The window's presenter (SDL2): the look of host/windowed/present.h put on an SDL
// window, by the GPU when there is one, else on the CPU into the window's
// own pixels. Used by the window backend (host/window/sdl.cpp) alone.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/windowed/present.h"
#include "host/windowed/rgb.h"

namespace host {

class SdlPresenter {
 public:
  SdlPresenter() = default;
  ~SdlPresenter() { Close(); }
  SdlPresenter(const SdlPresenter&) = delete;
  SdlPresenter& operator=(const SdlPresenter&) = delete;

  // Chooses how to draw in `window`: a GPU renderer (blocking on the
  // display's refresh when `vsync`), unless all there is rasterizes on the
  // CPU; then the window surface. Ends the run (pc::Fail) when the window
  // cannot be drawn in.
  void Open(SDL_Window* window, bool vsync);

  // Lets go of what Open made; the window stays. Safe to call again.
  void Close();

  // Whether a present blocks until the display's refresh: a renderer asked
  // for vsync that has it.
  bool blocks_on_refresh() const { return renderer_vsync_; }

  // Shows 320 x 200 palette `indices` through the DAC's `palette` (256 x
  // RGB at 0..63, `generation` changing whenever a register does), unless
  // the window already shows them. Returns whether it presented.
  bool Present(const std::uint8_t* indices, const std::uint8_t* palette, std::uint32_t generation);

  // The window may have lost its picture (exposed, resized, fullscreen
  // switched, the renderer's device reset): the next frame is presented
  // whatever it holds.
  void Invalidate() { change_.Invalidate(); }

 private:
  void PresentWithRenderer(const std::uint8_t* indices);
  void PresentToSurface(const std::uint8_t* indices);
  bool EnsureCrisp(const Look& look);

  SDL_Window* window_ = nullptr;
  RgbTable table_;
  FrameChange change_;

  // With a GPU.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // 320 x 200, streamed every retrace
  SDL_Texture* crisp_ = nullptr;  // the whole-multiple copy, filtered into the box
  int crisp_scale_ = 0;
  Filter crisp_finish_ = Filter::kLinear;
  bool targets_ = false;
  bool renderer_vsync_ = false;
  std::vector<std::uint32_t> pixels_;

  // Without one: the box's size and taps, the source rows stretched
  // across, and a 32-bit copy for window surfaces of other formats.
  BoxScaler scaler_;
  SDL_Surface* staging_ = nullptr;
};

// Ends the run with `what`, SDL's reason and what to do: "cannot open the
// window (...); check the display, or use --headless".
[[noreturn]] void WindowFailed(const char* what);

}  // namespace host
