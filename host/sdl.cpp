// Window backend (SDL2).
//
// Implemented:
//   - video memory and the palette registers shown in a resizable window
//     titled "plasmascape — seed N", first --scale x (320 x 240) pixels, or
//     the largest scale that fits the display's usable area: the frame is
//     scaled nearest-neighbour to the largest whole multiple of 320 x 200
//     that fits the window's 4:3 box, then that picture is smoothed
//     (linear filtering) into the box, centred with black bars; high-DPI
//     outputs are drawn at their full pixel size. With a GPU the renderer
//     does both steps (a target texture, then a linear copy); where all
//     rasterizing is on the CPU (SDL's software renderer, OpenGL on
//     llvmpipe, a virtual X server) the same picture is computed here into
//     the window surface, which costs a fraction of a renderer's passes;
//   - the retrace: a timer at mode 13h's 70.086 Hz with absolute deadlines
//     (a wait that comes late ends at once, and retraces missed by more
//     than a period are dropped, so the rate never drifts);
//     with --vsync the display's refresh, taken from the present's block (a
//     renderer that cannot block, and the window-surface path, fall back to
//     a timer at the display's rate, 60 Hz when it is unknown). Waiting
//     sleeps in the event wait, then a short final sleep. Under X11 the
//     event wait is a poll of the display connection, never
//     SDL_WaitEventTimeout (see WaitForEvents). The frame a pass copied to
//     video memory is presented as the next wait begins, so it reaches the
//     window in the period it was made for;
//   - keys: SDL's physical scancodes become PC scan-code set 1 bytes through
//     the hosts' one table (host/keys.h), whatever the layout; the key script's
//     bytes (--keys) join them in the wait of their pass. Bytes are
//     delivered as the events arrive, so a press and release within one
//     pass are both in before the pass reads its keys, as on the PC;
//   - the window's own keys, never passed on: Alt+Enter toggles fullscreen
//     (at the desktop's resolution), F12 writes plasmascape-NNNN.png (one
//     that cannot be written is reported, and the flight goes on), F9
//     starts and stops a clip, plasmascape-NNNN.gif, of the frames shown
//     (the title says "● REC m:ss" meanwhile; a clip still recording when
//     the flight ends is finished; a clip that fails is reported and the
//     flight goes on);
//   - game controllers (SDL's game controller API) through the hosts' one
//     pad table (host/gamepad.h), plugged in or out at any time; a pad that
//     goes releases its keys;
//   - losing focus releases every key the program holds; closing the window
//     ends the run (the Host presses Escape for it, as for a signal);
//   - the console key wait reads the terminal (host/terminal.h); a signal
//     there ends the run before its first pass (StoppedInKeyWait).
// The frames shown, the key script and the end of the run are the Host's
// (host/host.h).
// Not supported: keys the table does not have; the typematic rate is the
// host's.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "formats/atomic_file.h"
#include "formats/png.h"
#include "host/backends.h"
#include "host/clip.h"
#include "host/gamepad.h"
#include "host/keys.h"
#include "host/pacer.h"
#include "host/present.h"
#include "host/rgb.h"
#include "host/sdl_loader.h"
#include "host/terminal.h"
#include "pc/machine.h"

namespace host {
namespace {

using pc::Fail;
using pc::Palette;
using pc::PaletteGeneration;
using pc::VideoMemory;
using pc::kScreenBytes;

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

class SdlWindow final : public Platform {
 public:
  explicit SdlWindow(Host& host)
      : host_(host), config_(host.config()), start_(Clock::now()), pixels_(kScreenBytes) {
    for (const std::string& output : config_.run_outputs) {
      run_outputs_.push_back(formats::ResolvedTarget(output));
    }
  }

  ~SdlWindow() override { Shutdown(); }

  void SetVideoMode(std::uint8_t mode) override {
    if (mode == pc::kMode13h) {
      OpenWindow();
    } else {
      FinishClip();
      CloseWindow();
    }
  }

  void WaitForRetrace() override {
    if (window_ == nullptr) OpenWindow();
    Present();
    SleepUntilNextRetrace();
    last_retrace_ = Clock::now();
    PumpEvents();
  }

  Time Now() override {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
    return {us.count(), 1000000};
  }

  bool Closed() const override { return closed_; }

  int GetKey() override {
    const int key = ReadTerminalKey();
    // A signal in the key wait ends the run before it has begun: no
    // window, no rate line; the command line still writes its files.
    if (key == -2) throw StoppedInKeyWait{};
    return key < 0 ? 0 : key;
  }

  void Shutdown() override {
    FinishClip();
    RestoreTerminal();
    CloseWindow();
    for (Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
    pads_.clear();
    if (sdl_up_) {
      SDL_Quit();
      sdl_up_ = false;
    }
  }

  bool Init(std::string* error) {
    // Our own SIGINT, SIGTERM and SIGHUP handlers end the run; SDL's would
    // turn the first two into a quit event and hide which signal it was.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // A window surface is the window's pixels themselves (X11 shared
    // memory), not a texture SDL would draw with a renderer of its own; it
    // serves only the no-GPU path, and must be set before any renderer
    // (SDL's software one makes the surface at once).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // With no display named, SDL would probe each driver (Wayland's prints
    // its own complaint) and settle on one that shows nothing; a driver
    // asked for by name through SDL_VIDEODRIVER is taken as it is.
    const bool driver_named = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driver_named && SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
      *error = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
               "run where there is a display, or use --headless";
      return false;
    }
    // X11 alone named: no Wayland probe to complain on standard error.
    if (!driver_named && SDL_getenv("WAYLAND_DISPLAY") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      *error = std::string("cannot open a window (") + SDL_GetError() +
               "); run where there is a display, or use --headless";
      return false;
    }
    sdl_up_ = true;
    // Pads are a bonus: without the subsystem the keys still work.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // A display that cannot be reached leaves SDL on a driver that shows
    // nothing ("offscreen", "dummy"): the run would go on unseen.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver != nullptr ? driver : "";
    if (!driver_named && (name == "offscreen" || name == "dummy")) {
      *error = "cannot reach the display to open a window on; "
               "check DISPLAY or WAYLAND_DISPLAY, or use --headless";
      return false;
    }
    return true;
  }

 private:
  void OpenWindow() {
    if (window_ != nullptr) return;
    // Shown once it can be drawn in: probing the renderer can take a while.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (config_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fullscreen_ = config_.fullscreen;
    const int scale = FittingScale();
    window_ = SDL_CreateWindow(WindowTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               scale * kWidth, scale * kHeight * 6 / 5, flags);
    if (window_ == nullptr) WindowFailed("cannot open the window");
    display_fd_ = X11ConnectionOf(window_);
    // A GPU renderer, unless all there is rasterizes on the CPU (SDL's own
    // software renderer, OpenGL on llvmpipe under a virtual display): then
    // the picture is made straight into the window's pixels, which costs
    // the least CPU.
    const Uint32 vsync = config_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (renderer_ != nullptr && RasterizesInSoftware(renderer_)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    renderer_vsync_ = false;
    if (renderer_ != nullptr) {
      SDL_RendererInfo info{};
      SDL_GetRendererInfo(renderer_, &info);
      renderer_vsync_ = config_.vsync && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
      frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                 SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
      if (frame_ == nullptr) WindowFailed("cannot make the frame texture");
      SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
      SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
      targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    } else if (SDL_GetWindowSurface(window_) == nullptr) {
      WindowFailed("cannot draw in the window");
    }
    SDL_StopTextInput();
    SDL_ShowWindow(window_);

    // Retrace deadlines count from the mode switch. With --vsync on a
    // renderer that cannot block, a timer at the display's rate stands in.
    period_ = std::chrono::duration<double>(1.0 / pc::kVgaRefreshHz);
    if (config_.vsync) {
      SDL_DisplayMode dm{};
      const int display = SDL_GetWindowDisplayIndex(window_);
      if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &dm) == 0 && dm.refresh_rate > 0) {
        period_ = std::chrono::duration<double>(1.0 / dm.refresh_rate);
      } else {
        period_ = std::chrono::duration<double>(1.0 / 60.0);
      }
    }
    t0_ = Clock::now();
    last_retrace_ = t0_;
    pacer_.Start(0.0, period_.count());
    keyboard_.Clear();
  }

  void CloseWindow() {
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    if (crisp_ != nullptr) SDL_DestroyTexture(crisp_);
    if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    staging_ = nullptr;
    scaler_ = BoxScaler();
    crisp_ = nullptr;
    frame_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    display_fd_ = -1;
    crisp_scale_ = 0;
  }

  // The title: the program and the seed its terrain came from.
  static std::string WindowTitle() {
    return "plasmascape \xE2\x80\x94 seed " + std::to_string(pc::LastSeed());
  }

  // --scale, or the largest scale below it whose window fits the usable
  // area of the display it opens on (the desktop less panels and docks).
  int FittingScale() const {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
      return config_.scale;
    }
    int scale = config_.scale;
    while (scale > 1 && (scale * kWidth > usable.w || scale * kHeight * 6 / 5 > usable.h)) --scale;
    return scale;
  }

  // The X display connection's descriptor, or -1 on any other video driver.
  static int X11ConnectionOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
  }

  // SDL's software renderer, or an OpenGL one whose driver is a CPU
  // rasterizer (llvmpipe, softpipe, swrast) unless the user chose it
  // (SDL_RENDER_DRIVER).
  static bool RasterizesInSoftware(SDL_Renderer* renderer) {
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

  [[noreturn]] void WindowFailed(const char* what) {
    const std::string message = std::string(what) + " (" + SDL_GetError() +
                                "); check the display, or use --headless";
    Fail(message.c_str());
  }

  // Video memory through the palette, scaled nearest-neighbour to a whole
  // multiple of 320 x 200, then smoothed into the centred 4:3 box. A GPU
  // makes the multiple into a target texture and smooths it as it draws;
  // without one, the same picture is computed here at the box's size, in
  // one pass that copies the many rows and columns no smoothing touches.
  void Present() {
    table_.Refresh(Palette(), PaletteGeneration());
    if (renderer_ == nullptr) {
      PresentToSurface();
      return;
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const Box fit = FitBox(out_w, out_h);
    const SDL_Rect box{fit.x, fit.y, fit.w, fit.h};
    const int scale = CrispScale(fit);

    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    {
      ConvertFrame(VideoMemory(), table_, pixels_.data());
      SDL_UpdateTexture(frame_, nullptr, pixels_.data(), kWidth * 4);
      if (targets_ && EnsureCrisp(scale)) {
        SDL_SetRenderTarget(renderer_, crisp_);
        SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, crisp_, nullptr, &box);
      } else {
        SDL_RenderCopy(renderer_, frame_, nullptr, &box);
      }
    }
    SDL_RenderPresent(renderer_);
  }

  bool EnsureCrisp(int scale) {
    if (crisp_ != nullptr && crisp_scale_ == scale) return true;
    if (crisp_ != nullptr) SDL_DestroyTexture(crisp_);
    crisp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               scale * kWidth, scale * kHeight);
    crisp_scale_ = crisp_ == nullptr ? 0 : scale;
    if (crisp_ == nullptr) return false;
    SDL_SetTextureScaleMode(crisp_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(crisp_, SDL_BLENDMODE_NONE);
    return true;
  }

  // Without a GPU the picture goes straight into the window's own pixels:
  // no renderer, no texture, one copy fewer.
  void PresentToSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
      Fail((std::string("cannot draw in the window (") + SDL_GetError() +
            "); check the display, or use --headless").c_str());
    }
    const Box fit = FitBox(surface->w, surface->h);
    const SDL_Rect box{fit.x, fit.y, fit.w, fit.h};
    if (box.w <= 0 || box.h <= 0) return;
    if (box.w != scaler_.width() || box.h != scaler_.height()) {
      scaler_.Resize(box.w, box.h);
      if (staging_ != nullptr) SDL_FreeSurface(staging_);
      staging_ = nullptr;
    }
    if (box.w != surface->w || box.h != surface->h) SDL_FillRect(surface, nullptr, 0);
    // The table's pixels are 0xFFRRGGBB: 32-bit RGB surfaces take them as
    // they are; any other format gets them through a converting copy.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    if (direct) {
      if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
      auto* base = static_cast<std::uint8_t*>(surface->pixels) +
                   static_cast<std::ptrdiff_t>(box.y) * surface->pitch + box.x * 4;
      scaler_.Scale(VideoMemory(), table_.entries, base, surface->pitch);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      if (staging_ == nullptr) {
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, box.w, box.h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (staging_ == nullptr) return;
      }
      scaler_.Scale(VideoMemory(), table_.entries, static_cast<std::uint8_t*>(staging_->pixels),
                    staging_->pitch);
      SDL_Rect to = box;
      SDL_BlitSurface(staging_, nullptr, surface, &to);
    }
    SDL_UpdateWindowSurface(window_);
  }

  // Sleeps until the next deadline t0 + k x period, handling events as
  // they come; the last millisecond or two is a plain sleep so the deadline
  // is met closely.
  void SleepUntilNextRetrace() {
    const Clock::time_point now = Clock::now();
    if (config_.vsync && renderer_vsync_) {
      // The present has blocked until the refresh; one that returned well
      // within a period did not (a virtual display that ignores vsync), so
      // the wait makes up the period.
      const auto period = std::chrono::duration_cast<Clock::duration>(period_);
      if (now - last_retrace_ >= period / 2) return;
      WaitUntil(last_retrace_ + period);
      return;
    }
    // The VGA timer, or with --vsync where presenting cannot block, a timer
    // at the display's rate: both on absolute deadlines.
    const double next = pacer_.Next(std::chrono::duration<double>(now - t0_).count());
    WaitUntil(t0_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next)));
  }

  void WaitUntil(Clock::time_point deadline) {
    constexpr auto kFinalSleep = std::chrono::milliseconds(2);
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline || PendingSignal() != 0 || closed_) break;
      const auto left = deadline - now;
      if (left <= kFinalSleep) {
        std::this_thread::sleep_until(deadline);
        break;
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left - kFinalSleep);
      WaitForEvents(static_cast<int>(std::max<long long>(1, ms.count())));
    }
  }

  // Sleeps until events come or `ms` pass, and handles what came.
  //
  // Under X11 this polls the display connection itself. SDL_WaitEventTimeout
  // would have SDL, for the first event that arrives while it blocks, send
  // the window a wake-up message over a second connection of its own; the X
  // server may take that request only after the window is gone (a close
  // request or Escape ends the run at once, and the window with it), and
  // the BadWindow it answers is read at SDL_Quit by Xlib's default handler,
  // which ends the process (exit status 1, or a crash in the teardown that
  // exit() cuts short) after the flight, before its files are written.
  // Without that wait SDL never sends one.
  void WaitForEvents(int ms) {
    if (display_fd_ < 0) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, ms)) HandleEvent(event);
      return;
    }
    // Everything Xlib has read or can read now is handled first, so a poll
    // that sees nothing readable means nothing is waiting.
    PumpEvents();
    if (closed_ || PendingSignal() != 0) return;
    pollfd fd{display_fd_, POLLIN, 0};
    poll(&fd, 1, ms);  // a signal cuts it short (EINTR)
  }

  void PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
  }

  void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAll();
        break;
      case SDL_KEYDOWN:
        KeyDown(event.key);
        break;
      case SDL_KEYUP:
        KeyUp(event.key);
        break;
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
      case SDL_CONTROLLERAXISMOTION:
        PadEvent(event);
        break;
      default:
        break;
    }
  }

  void KeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Scancode sc = key.keysym.scancode;
    if (sc == SDL_SCANCODE_F12) {
      if (!key.repeat) WriteScreenshot();
      return;
    }
    if (sc == SDL_SCANCODE_F9) {
      if (!key.repeat) ToggleClip();
      return;
    }
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) &&
        (key.keysym.mod & KMOD_ALT) != 0) {
      if (!key.repeat) ToggleFullscreen();
      return;
    }
    if (const PhysicalKey* k = KeyByUsage(sc)) {
      keyboard_.Press(*k, &bytes_);
      Send();
    }
  }

  // The window's own keys never sent a make code, so their release sends
  // nothing either.
  void KeyUp(const SDL_KeyboardEvent& key) {
    if (const PhysicalKey* k = KeyByUsage(key.keysym.scancode)) {
      keyboard_.Release(*k, &bytes_);
      Send();
    }
  }

  void ReleaseAll() {
    keyboard_.ReleaseAll(&bytes_);
    for (Pad& pad : pads_) pad.state.Release(&bytes_);
    Send();
  }

  // A pad is read whole at each of its events; the table makes the keys.
  void PadEvent(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
      if (SDL_GameController* c = SDL_GameControllerOpen(event.cdevice.which)) {
        pads_.push_back({c, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)), {}});
      }
      return;
    }
    const SDL_JoystickID id = event.type == SDL_CONTROLLERDEVICEREMOVED ? event.cdevice.which
                              : event.type == SDL_CONTROLLERAXISMOTION  ? event.caxis.which
                                                                         : event.cbutton.which;
    for (auto pad = pads_.begin(); pad != pads_.end(); ++pad) {
      if (pad->id != id) continue;
      if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        pad->state.Release(&bytes_);
        SDL_GameControllerClose(pad->controller);
        pads_.erase(pad);
      } else {
        PadReading reading;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
          const int standard = PadButtonFromSdl(b);
          if (standard >= 0 &&
              SDL_GameControllerGetButton(pad->controller, static_cast<SDL_GameControllerButton>(b))) {
            reading.buttons |= 1u << standard;
          }
        }
        for (int a = 0; a < kPadAxes; ++a) {
          const int v = SDL_GameControllerGetAxis(pad->controller, static_cast<SDL_GameControllerAxis>(a));
          reading.axes[a] = std::clamp(static_cast<float>(v) / 32767.0f, -1.0f, 1.0f);
        }
        pad->state.Update(reading, &bytes_);
      }
      Send();
      return;
    }
  }

  // Bytes are delivered as the events arrive.
  void Send() { host_.Send(&bytes_); }


  void ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

  // The first name `format` makes from *number on that is neither a file
  // already nor one of the files the run writes itself (--gif,
  // --screenshot), which appear only at its end.
  std::string NextFreeName(const char* format, int* number) const {
    for (;; ++*number) {
      char buf[32];
      std::snprintf(buf, sizeof buf, format, *number);
      std::error_code ec;
      if (std::filesystem::exists(buf, ec)) continue;
      if (std::find(run_outputs_.begin(), run_outputs_.end(), formats::ResolvedTarget(buf)) ==
          run_outputs_.end()) {
        return buf;
      }
    }
  }

  // The frame on screen: video memory as last presented, with the palette.
  void WriteScreenshot() {
    const std::string name = NextFreeName("plasmascape-%04d.png", &shot_number_);
    std::string error;
    if (!formats::WriteFramePng(name, VideoMemory(), Palette(), &error)) {
      pc::ReportError(error + "; the flight goes on");
      return;
    }
    ++shot_number_;
    std::cerr << name << std::endl;
  }

  // Each frame shown goes to the clip F9 records.
  void FrameShown() override {
    if (!clip_.recording()) return;
    if (!clip_.Add(pc::Retraces() - 1, VideoMemory(), Palette())) {
      FinishClip();  // says why
      return;
    }
    ShowClipTime();
  }

  // F9: a clip of the frames shown from the next one on, until F9 again or
  // the end of the flight, as the next free plasmascape-NNNN.gif.
  void ToggleClip() {
    if (clip_.recording()) {
      FinishClip();
      return;
    }
    const std::string name = NextFreeName("plasmascape-%04d.gif", &clip_number_);
    std::string error;
    if (!clip_.Start(name, &error)) {
      pc::ReportError(error);
      return;
    }
    title_ = WindowTitle();
    ShowClipTime();
  }

  // Writes the clip being recorded, names it on standard error (or says why
  // it could not be written) and gives the title back.
  void FinishClip() {
    if (!clip_.recording()) return;
    std::string error;
    if (clip_.Stop(&error)) {
      ++clip_number_;
      std::cerr << clip_.path() << std::endl;
    } else {
      pc::ReportError(error);
    }
    if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
    rec_title_.clear();
  }

  // The title with "● REC m:ss", the clip's length so far (70 frames a
  // second), set only when it changes.
  void ShowClipTime() {
    if (window_ == nullptr) return;
    const std::uint64_t seconds = clip_.frames() / 70;
    char rec[48];
    std::snprintf(rec, sizeof rec, " \u25CF REC %llu:%02u",
                  static_cast<unsigned long long>(seconds / 60), static_cast<unsigned>(seconds % 60));
    const std::string title = title_ + rec;
    if (title == rec_title_) return;
    SDL_SetWindowTitle(window_, title.c_str());
    rec_title_ = title;
  }

  Host& host_;
  const Config& config_;
  Clock::time_point start_;
  bool sdl_up_ = false;

  SDL_Window* window_ = nullptr;
  int display_fd_ = -1;  // the X connection, polled for events
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // 320 x 200, streamed every retrace
  SDL_Texture* crisp_ = nullptr;  // the whole-multiple copy, smoothed into the box
  int crisp_scale_ = 0;
  // Without a GPU: the box's size and taps, the source rows stretched
  // across, and a 32-bit copy for window surfaces of other formats.
  SDL_Surface* staging_ = nullptr;
  BoxScaler scaler_;
  struct Pad {
    SDL_GameController* controller;
    SDL_JoystickID id;
    GamepadState state;
  };
  std::vector<Pad> pads_;
  bool targets_ = false;
  bool renderer_vsync_ = false;
  bool fullscreen_ = false;
  RgbTable table_;
  std::vector<std::uint32_t> pixels_;

  std::chrono::duration<double> period_{1.0 / pc::kVgaRefreshHz};
  Clock::time_point t0_;
  Clock::time_point last_retrace_;
  RetracePacer pacer_;

  KeyboardState keyboard_;
  std::vector<std::uint8_t> bytes_;
  bool closed_ = false;
  int shot_number_ = 0;

  ClipRecorder clip_;
  std::vector<std::filesystem::path> run_outputs_;  // config_.run_outputs, resolved
  int clip_number_ = 0;
  std::string title_;      // the window's title without the clip's time
  std::string rec_title_;  // the title last set while recording
};

}  // namespace

std::unique_ptr<Platform> MakeWindow(Host& host, std::string* error) {
  if (!LoadWindowLibrary(error)) return nullptr;
  auto window = std::make_unique<SdlWindow>(host);
  if (!window->Init(error)) return nullptr;
  return window;
}

}  // namespace host
