// Window backend (SDL2): the window and its events.
//
// Implemented:
//   - video memory and the palette registers shown in a resizable window
//     titled "plasmascape — seed N", first --scale x (320 x 240) pixels, or
//     the largest scale that fits the display's usable area; the picture
//     is the look of host/windowed/present.h, drawn by the presenter
//     (host/window/sdl_presenter.h: the GPU, or the CPU into the window surface),
//     only when it differs from what the window shows (a still flight
//     presents nothing), and again after an expose, a resize, a fullscreen
//     switch or a lost device;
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
//     the hosts' one table (input/keys.h), whatever the layout; the key script's
//     bytes (--keys) join them in the wait of their pass. Bytes are
//     delivered as the events arrive, so a press and release within one
//     pass are both in before the pass reads its keys, as on the PC;
//   - the window's own keys, never passed on (host/windowed/window_keys.h): Alt+Enter
//     toggles fullscreen (at the desktop's resolution), F12 writes the frame
//     on screen, F9 saves the flight's last seconds as a clip and Shift+F9
//     starts and stops one, with the title's clip time, as every windowed
//     host does (host/windowed/windowed.h); a clip still recording when the flight
//     ends is finished;
//   - game controllers (SDL's game controller API) through the hosts' one
//     pad table (input/gamepad.h), plugged in or out at any time; a pad that
//     goes releases its keys;
//   - losing focus releases every key the program holds; closing the window
//     ends the run (the Host presses Escape for it, as for a signal);
//   - the console key wait reads the terminal (host/window/terminal.h); a signal
//     there ends the run before its first pass (StoppedInKeyWait).
// The frames shown, the key script and the end of the run are the Host's
// (host/host.h).
// Not supported: keys the table does not have; the typematic rate is the
// host's.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "host/pacer.h"
#include "host/platforms.h"
#include "host/window/sdl_display.h"
#include "host/window/sdl_loader.h"
#include "host/window/sdl_presenter.h"
#include "host/window/terminal.h"
#include "host/windowed/window_keys.h"
#include "host/windowed/windowed.h"
#include "input/gamepad.h"
#include "input/keys.h"
#include "pc/machine.h"

namespace host {
namespace {

using pc::Palette;
using pc::PaletteGeneration;
using pc::VideoMemory;

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Window events after which the window may no longer show its picture.
bool LosesPicture(Uint8 event) {
  switch (event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

class SdlWindow final : public Platform {
 public:
  explicit SdlWindow(Host& host)
      : host_(host), config_(host.config()), start_(Clock::now()),
        features_(
            config_.run_outputs, host.flight(),
            [this](const std::string& title) {
              if (window_ != nullptr) SDL_SetWindowTitle(window_, title.c_str());
            },
            SavedClips{config_.clip_extension, config_.clip_scale, config_.clip_rate,
                       config_.clip_seconds}) {}

  ~SdlWindow() override { Shutdown(); }

  void SetVideoMode(std::uint8_t mode) override {
    if (mode == pc::kMode13h) {
      OpenWindow();
    } else {
      features_.Finish();
      CloseWindow();
    }
  }

  void WaitForRetrace() override {
    if (lost_) return;  // the run is ending: nothing to show or to hear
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
  bool Failed() const override { return lost_; }

  // The display connection is gone: said once, and the run ends.
  void Lost() {
    if (lost_) return;
    lost_ = true;
    closed_ = true;
    pc::ReportError(
        "the display went away (the window was killed, or the X server ended); "
        "the run ends and writes its files");
  }

  // F9's clip of the last seconds carries the flight up to its last frame.
  bool KeepsFlight() const override { return true; }

  int GetKey() override {
    const int key = ReadTerminalKey();
    // A signal in the key wait ends the run before it has begun: no
    // window, no rate line; the command line still writes its files.
    if (key == -2) throw StoppedInKeyWait{};
    return key < 0 ? 0 : key;
  }

  void Shutdown() override {
    features_.Finish();
    RestoreTerminal();
    CloseWindow();
    for (Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
    pads_.clear();
    if (sdl_up_ && !lost_) SDL_Quit();
    sdl_up_ = false;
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
    if (!driver_named && !ChooseVideoDriver(error)) return false;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      *error = NoDisplay(SDL_GetError());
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
      *error = UnreachableDisplay();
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
    window_ = SDL_CreateWindow(WindowFeatures::Title().c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, scale * kWidth, scale * kHeight * 6 / 5,
                               flags);
    if (window_ == nullptr) WindowFailed("cannot open the window");
    display_fd_ = WatchDisplay(
        window_, [](void* self) { static_cast<SdlWindow*>(self)->Lost(); }, this);
    presenter_.Open(window_, config_.vsync);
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

  // After the display went away, SDL's teardown would wait for the dead
  // connection's answers for ever: what it made is left to the process's
  // end.
  void CloseWindow() {
    if (!lost_) {
      presenter_.Close();
      if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
    display_fd_ = -1;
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

  // Video memory through the palette, in the look of host/windowed/present.h.
  void Present() {
    if (presenter_.Present(VideoMemory(), Palette(), PaletteGeneration()) && !first_shown_) {
      first_shown_ = true;
      MarkFirstFrame();
    }
  }

  // For the launch's benchmark (bench/table.py): with
  // PLASMASCAPE_FIRST_FRAME_FD=N in the environment, the monotonic clock's
  // reading at the first frame presented, in nanoseconds, as one line on
  // descriptor N.
  static void MarkFirstFrame() {
    const char* fd = SDL_getenv("PLASMASCAPE_FIRST_FRAME_FD");
    if (fd != nullptr) WriteClockLine(std::atoi(fd));
  }

  // Sleeps until the next deadline t0 + k x period, handling events as
  // they come; the last millisecond or two is a plain sleep so the deadline
  // is met closely.
  void SleepUntilNextRetrace() {
    const Clock::time_point now = Clock::now();
    if (config_.vsync && presenter_.blocks_on_refresh()) {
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
    WaitUntil(t0_ +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next)));
  }

  // Under X11 one sleep to the deadline itself (the poll's timeout is
  // exact to the kernel's timer slack), woken early only by events; with
  // another driver SDL's event wait in whole milliseconds, then a short
  // final sleep.
  void WaitUntil(Clock::time_point deadline) {
    constexpr auto kFinalSleep = std::chrono::milliseconds(2);
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline || PendingSignal() != 0 || closed_) break;
      const auto left = deadline - now;
      if (display_fd_ >= 0) {
        WaitForEvents(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        continue;
      }
      if (left <= kFinalSleep) {
        std::this_thread::sleep_until(deadline);
        break;
      }
      WaitForEvents(std::chrono::duration_cast<std::chrono::nanoseconds>(left - kFinalSleep));
    }
  }

  // Sleeps until events come or `wait` passes, and handles what came.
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
  void WaitForEvents(std::chrono::nanoseconds wait) {
    if (display_fd_ < 0) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long long>(1, ms)))) {
        HandleEvent(event);
      }
      return;
    }
    // Everything Xlib has read or can read now is handled first, so a poll
    // that sees nothing readable means nothing is waiting.
    PumpEvents();
    if (closed_ || PendingSignal() != 0) return;
    WaitReadable(display_fd_, wait);  // a signal cuts it short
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
        if (LosesPicture(event.window.event)) presenter_.Invalidate();
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        presenter_.Invalidate();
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
    const Modifiers held{(key.keysym.mod & KMOD_ALT) != 0, (key.keysym.mod & KMOD_SHIFT) != 0};
    switch (WindowCommandFor(sc, held, key.repeat != 0)) {
      case WindowCommand::kNone:
        break;
      case WindowCommand::kHeld:
        return;
      case WindowCommand::kScreenshot:
        // The frame on screen: video memory as last presented.
        features_.WriteScreenshot(VideoMemory(), Palette());
        return;
      case WindowCommand::kSaveLast:
        features_.SaveLastSeconds(pc::LastSeed(), host_.flight(), pc::Retraces(),
                                  config_.clip_seconds, config_.clip_scale);
        return;
      case WindowCommand::kClip:
        features_.ToggleClip();
        return;
      case WindowCommand::kFullscreen:
        ToggleFullscreen();
        return;
    }
    if (const input::PhysicalKey* k = input::KeyByUsage(sc)) {
      keyboard_.Press(*k, &bytes_);
      Send();
    }
  }

  // The window's own keys never sent a make code, so their release sends
  // nothing either.
  void KeyUp(const SDL_KeyboardEvent& key) {
    if (const input::PhysicalKey* k = input::KeyByUsage(key.keysym.scancode)) {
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
        input::PadReading reading;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
          const int standard = input::PadButtonFromSdl(b);
          if (standard >= 0 && SDL_GameControllerGetButton(
                                   pad->controller, static_cast<SDL_GameControllerButton>(b))) {
            reading.buttons |= 1u << standard;
          }
        }
        for (int a = 0; a < input::kPadAxes; ++a) {
          const int v = SDL_GameControllerGetAxis(pad->controller,
                                                  static_cast<SDL_GameControllerAxis>(a));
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
    presenter_.Invalidate();
  }

  // Each frame shown is kept for F9 and goes to the clip Shift+F9 records.
  void FrameShown() override { features_.FrameShown(pc::Retraces() - 1, VideoMemory(), Palette()); }

  Host& host_;
  const Config& config_;
  Clock::time_point start_;
  bool sdl_up_ = false;

  SDL_Window* window_ = nullptr;
  int display_fd_ = -1;  // the X connection, polled for events
  SdlPresenter presenter_;
  struct Pad {
    SDL_GameController* controller;
    SDL_JoystickID id;
    input::GamepadState state;
  };
  std::vector<Pad> pads_;
  bool fullscreen_ = false;

  std::chrono::duration<double> period_{1.0 / pc::kVgaRefreshHz};
  Clock::time_point t0_;
  Clock::time_point last_retrace_;
  RetracePacer pacer_;

  input::KeyboardState keyboard_;
  std::vector<std::uint8_t> bytes_;
  bool closed_ = false;
  bool lost_ = false;         // the display connection is gone
  bool first_shown_ = false;  // a frame has been presented

  WindowFeatures features_;  // F12, F9, Shift+F9, the title's clip time
};

}  // namespace

std::unique_ptr<Platform> MakeWindow(Host& host, std::string* error) {
  if (!LoadWindowLibrary(error)) return nullptr;
  auto window = std::make_unique<SdlWindow>(host);
  if (!window->Init(error)) return nullptr;
  return window;
}

}  // namespace host
