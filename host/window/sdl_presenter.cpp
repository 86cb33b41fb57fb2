// The window's presenter (SDL2).
//
// Implemented: the look LookFor describes (host/windowed/present.h) in the window's
// drawable pixels, high-DPI outputs at their full size, the rest black.
//   - with a GPU, the renderer applies it: the frame streamed into a
//     320 x 200 texture, drawn nearest-neighbour into a target texture at
//     the crisp multiple, which is drawn into the box with the look's
//     filter;
//   - where all rasterizing is on the CPU (SDL's software renderer, OpenGL
//     on llvmpipe, a virtual X server), BoxScaler computes the same picture
//     straight into the window surface (X11 shared memory), which costs a
//     fraction of a renderer's passes; a surface that is not 32-bit RGB
//     gets it through a converting copy.
// Limits: a renderer without render targets draws the frame into the box
// nearest-neighbour (no smoothing); the GPU's linear filter and BoxScaler's
// taps may round a blended pixel differently by a step.
#include "host/window/sdl_presenter.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "pc/machine.h"

namespace host {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// SDL's software renderer, or an OpenGL one whose driver is a CPU
// rasterizer (llvmpipe, softpipe, swrast) unless the user chose it
// (SDL_RENDER_DRIVER).
bool RasterizesInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = get_string(kGlRenderer);
  if (name == nullptr) return false;
  const std::string text(reinterpret_cast<const char*>(name));
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (text.find(cpu) != std::string::npos) return true;
  }
  return false;
}

SDL_ScaleMode ScaleModeOf(Filter filter) {
  return filter == Filter::kLinear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
}

// Whether a GPU may be there to draw with: a DRM device (/dev/dri, the
// kernel's for every open driver) or NVIDIA's own, or a renderer the user
// named (SDL_RENDER_DRIVER). Without one, all a renderer could be is a CPU
// rasterizer, and asking for it loads OpenGL's software driver (under a
// virtual X server: 90 ms and 70 MB before the first frame) only to be
// dropped for the window surface.
bool MayHaveGpu() {
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr) return true;
  std::error_code ec;
  for (const char* device : {"/dev/dri", "/dev/nvidia0"}) {
    if (std::filesystem::exists(device, ec)) return true;
  }
  return false;
}

}  // namespace

void WindowFailed(const char* what) {
  const std::string message = std::string(what) + " (" + SDL_GetError() +
                              "); check the display, or use --headless";
  pc::Fail(message.c_str());
}

void SdlPresenter::Open(SDL_Window* window, bool vsync) {
  Close();
  window_ = window;
  // A GPU renderer, unless all there is rasterizes on the CPU (SDL's own
  // software renderer, OpenGL on llvmpipe under a virtual display): then
  // the picture is made straight into the window's pixels, which costs
  // the least CPU.
  const Uint32 flags = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_ = MayHaveGpu() ? SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | flags)
                           : nullptr;
  if (renderer_ != nullptr && RasterizesInSoftware(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  renderer_vsync_ = false;
  if (renderer_ != nullptr) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    renderer_vsync_ = vsync && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kWidth, kHeight);
    if (frame_ == nullptr) WindowFailed("cannot make the frame texture");
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    pixels_.assign(pc::kScreenBytes, 0);
  } else if (SDL_GetWindowSurface(window_) == nullptr) {
    WindowFailed("cannot draw in the window");
  }
}

void SdlPresenter::Close() {
  change_.Invalidate();
  if (staging_ != nullptr) SDL_FreeSurface(staging_);
  if (crisp_ != nullptr) SDL_DestroyTexture(crisp_);
  if (frame_ != nullptr) SDL_DestroyTexture(frame_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  staging_ = nullptr;
  scaler_ = BoxScaler();
  crisp_ = nullptr;
  frame_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  crisp_scale_ = 0;
  renderer_vsync_ = false;
}

bool SdlPresenter::Present(const std::uint8_t* indices, const std::uint8_t* palette,
                           std::uint32_t generation) {
  int out_w = 0, out_h = 0;
  if (renderer_ != nullptr) {
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  } else if (const SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
    out_w = surface->w;
    out_h = surface->h;
  }
  if (!change_.Changed(indices, generation, out_w, out_h)) return false;
  table_.Refresh(palette, generation);
  if (renderer_ == nullptr) {
    PresentToSurface(indices);
  } else {
    PresentWithRenderer(indices);
  }
  return true;
}

// The renderer draws the frame nearest-neighbour at the crisp multiple into
// a target texture, then that texture into the box with the look's filter.
void SdlPresenter::PresentWithRenderer(const std::uint8_t* indices) {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const Look look = LookFor(out_w, out_h);
  const SDL_Rect box{look.box.x, look.box.y, look.box.w, look.box.h};

  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  ConvertFrame(indices, table_, pixels_.data());
  SDL_UpdateTexture(frame_, nullptr, pixels_.data(), kWidth * 4);
  if (targets_ && EnsureCrisp(look)) {
    SDL_SetRenderTarget(renderer_, crisp_);
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, crisp_, nullptr, &box);
  } else {
    SDL_RenderCopy(renderer_, frame_, nullptr, &box);
  }
  SDL_RenderPresent(renderer_);
}

// The target texture at the look's multiple, filtered as the look says.
bool SdlPresenter::EnsureCrisp(const Look& look) {
  if (crisp_ == nullptr || crisp_scale_ != look.crisp) {
    if (crisp_ != nullptr) SDL_DestroyTexture(crisp_);
    crisp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               look.crisp * kWidth, look.crisp * kHeight);
    crisp_scale_ = crisp_ == nullptr ? 0 : look.crisp;
    if (crisp_ == nullptr) return false;
    SDL_SetTextureScaleMode(crisp_, ScaleModeOf(look.finish));
    SDL_SetTextureBlendMode(crisp_, SDL_BLENDMODE_NONE);
    crisp_finish_ = look.finish;
  } else if (crisp_finish_ != look.finish) {
    SDL_SetTextureScaleMode(crisp_, ScaleModeOf(look.finish));
    crisp_finish_ = look.finish;
  }
  return true;
}

// Without a GPU the picture goes straight into the window's own pixels:
// no renderer, no texture, one copy fewer.
void SdlPresenter::PresentToSurface(const std::uint8_t* indices) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) WindowFailed("cannot draw in the window");
  const Look look = LookFor(surface->w, surface->h);
  const SDL_Rect box{look.box.x, look.box.y, look.box.w, look.box.h};
  if (box.w <= 0 || box.h <= 0) return;
  if (box.w != scaler_.width() || box.h != scaler_.height()) {
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    staging_ = nullptr;
  }
  scaler_.Resize(look);
  if (box.w != surface->w || box.h != surface->h) SDL_FillRect(surface, nullptr, 0);
  // The table's pixels are 0xFFRRGGBB: 32-bit RGB surfaces take them as
  // they are; any other format gets them through a converting copy.
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                      surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  if (direct) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* base = static_cast<std::uint8_t*>(surface->pixels) +
                 static_cast<std::ptrdiff_t>(box.y) * surface->pitch + box.x * 4;
    scaler_.Scale(indices, table_.entries, base, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  } else {
    if (staging_ == nullptr) {
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, box.w, box.h, 32, SDL_PIXELFORMAT_ARGB8888);
      if (staging_ == nullptr) return;
    }
    scaler_.Scale(indices, table_.entries, static_cast<std::uint8_t*>(staging_->pixels),
                  staging_->pitch);
    SDL_Rect to = box;
    SDL_BlitSurface(staging_, nullptr, surface, &to);
  }
  SDL_UpdateWindowSurface(window_);
}

}  // namespace host
