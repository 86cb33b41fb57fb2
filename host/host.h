// What the machine runs on: the backends (headless, the SDL window, the
// browser page) and what they share. The command line picks one with a
// Config and hands it to the machine; program units never see any of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/keyscript.h"
#include "pc/machine.h"

namespace host {

enum class Display {
  kWindow,    // a real window (SDL2) and the terminal for the key wait
  kHeadless,  // no window, no key wait, the virtual 70 Hz clock
  kWeb,       // a canvas in a browser page
};

// The display a run without --headless gets in this build.
#if defined(__EMSCRIPTEN__)
constexpr Display kInteractiveDisplay = Display::kWeb;
#else
constexpr Display kInteractiveDisplay = Display::kWindow;
#endif

struct Config {
  Display display = kInteractiveDisplay;

  // Headless: the run ends after this many passes of the frame loop at the
  // latest (Escape goes down before the last pass reads its keys).
  std::uint32_t frames = 1;

  // Scan-code bytes to deliver, by pass (sorted by pass, file order kept).
  // Not owned: the script the command line read, held once.
  std::span<const formats::KeyEvent> keys;

  std::string dump_dir;  // headless: frame-NNNNN.png after every flip

  // Every frame shown, once each, in order: pass p's copy of the off-screen
  // buffer in video memory (320 x 200 palette indices) and the palette
  // registers (256 x RGB at 0..63), called as pass p + 1 begins its wait, or
  // when the program leaves graphics mode after pass p. The pointers are
  // good for the call only. Every backend calls it at the same point.
  using FrameHook = std::function<void(std::uint32_t pass, const std::uint8_t* pixels,
                                       const std::uint8_t* palette)>;
  FrameHook on_frame;

  // The files the run writes itself (--screenshot, --gif, --record): the
  // window's F12 and F9 give their pictures other names.
  std::vector<std::string> run_outputs;

  // Window.
  int scale = 3;
  bool fullscreen = false;
  bool vsync = false;
};

// The backend for the display. On failure (no display, a dump folder that
// cannot be made) returns null and sets *error to one line without the
// "plasmascape: " prefix.
std::unique_ptr<pc::Backend> MakeBackend(const Config& config, std::string* error);

// For running program units in-process (tests, benchmarks, fuzz targets):
// a started machine on the headless backend with no end of run, as the
// program has when it starts. Keep the backend until pc::StopMachine.
std::unique_ptr<pc::Backend> StartHeadlessMachine();

// SIGINT, SIGTERM and SIGHUP end the run as Escape does: from here on the
// first one received is kept for PendingSignal, and backends press Escape
// for it. A signal the process was started with ignored (SIGHUP under
// nohup) stays ignored.
void InstallSignalHandlers();

// Thrown out of the console key wait (pc::getch) when one of those signals
// ends it: the run stops before its first pass, and the caller of the
// driver writes what it was asked to (the record) on the way out.
struct StoppedInKeyWait {};

// The first of SIGINT, SIGTERM, SIGHUP received since the handlers were
// installed, or 0.
int PendingSignal();

// A key script's bytes, delivered pass by pass: every backend calls
// Deliver in the wait that begins a pass.
class ScriptFeed {
 public:
  explicit ScriptFeed(std::span<const formats::KeyEvent> events) : events_(events) {}

  // Queues and delivers the bytes of pass Retraces() in file order; bytes
  // of passes already gone are dropped.
  void Deliver();

 private:
  std::span<const formats::KeyEvent> events_;
  std::size_t next_ = 0;
};

}  // namespace host
