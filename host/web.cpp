// Browser backend: the machine in a web page, the program's blocking loop
// kept as it is through Asyncify (every wait yields to the browser).
//
// Implemented:
//   - video memory and the palette drawn into the page's <canvas> (Module.canvas)
//     at every retrace; the 320 x 200 frame goes through a 320 x 200 canvas
//     and is stretched with nearest-neighbour onto the page canvas, which
//     the page sizes to the largest whole multiple that fits its 4:3 box
//     and the browser smooths the rest of the way, as the window does;
//   - the retrace: 70.086 Hz from the browser's clock (performance.now),
//     on the hosts' one grid (host/pacer.h), so that it never drifts; a
//     pass that overruns finds its retrace begun. The wait sleeps in the browser's
//     event loop (emscripten_sleep); it never spins;
//   - keys: the page's keydown/keyup, by physical key (KeyboardEvent.code),
//     become PC scan-code set 1 bytes through the hosts' one table
//     (host/keys.h). When the page loses
//     focus or is hidden every held key is released. A key script (?keys=)
//     is merged in, its bytes for pass p delivered in the wait that begins
//     pass p;
//   - the tick counter: whole PC timer ticks of the same clock since the
//     machine started;
//   - the console key wait: answered by the next key pressed in the page
//     (a lone Shift, Ctrl, Alt or lock key gives no character and does not
//     answer it, as on the PC console);
//   - every frame shown goes to the frame hook (--gif), the last one too;
//   - the text screen: standard output and error are lines of the page's
//     text element (Module.print), shown while the machine is in text mode.
// Not supported: --vsync, --fullscreen and --scale (the page lays the screen
// out itself), the window's Alt+Enter and F12 keys. Files the options ask
// for (PNG frames and maps) are written as natively, into the page's
// in-memory file system.
#include <emscripten.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "host/backends.h"
#include "host/keys.h"
#include "host/pacer.h"
#include "host/rgb.h"
#include "pc/machine.h"

namespace host {
namespace {

using pc::DeliverScanCodes;
using pc::int32;
using pc::Palette;
using pc::PaletteGeneration;
using pc::QueueScanCode;
using pc::Retraces;
using pc::VideoMemory;
using pc::kScreenBytes;

// Keys that give the console no character.
bool IsModifierOrLock(std::string_view code) {
  for (std::string_view c : {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",
                             "AltRight", "MetaLeft", "MetaRight", "CapsLock", "NumLock",
                             "ScrollLock"}) {
    if (code == c) return true;
  }
  return false;
}

// The page side: events in, pixels and text out. Module.canvas and
// Module.textScreen are the page's elements; the key listeners call back
// into ps_web_key and ps_web_release_keys.
EM_JS(void, PageInstall, (), {
  var frame = document.createElement('canvas');
  frame.width = 320;
  frame.height = 200;
  Module['psFrame'] = frame;
  Module['psScreenMode'] = function(graphics) {
    var screen = Module['screen'];
    if (screen) screen.classList.toggle('graphics', !!graphics);
  };
  Module['psRedraw'] = function() {
    var canvas = Module['canvas'];
    if (!canvas) return;
    var ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(frame, 0, 0, canvas.width, canvas.height);
  };
  var onKey = function(e, down) {
    if (e.isComposing) return;
    var character = e.key && e.key.length == 1 ? e.key.charCodeAt(0) : 0;
    if (e.key == 'Enter') character = 13;
    if (e.key == 'Escape') character = 27;
    if (e.key == 'Backspace') character = 8;
    if (e.key == 'Tab') character = 9;
    // Straight into the export, not through ccall: the program is
    // suspended in a wait, and ccall would take this call for the wait's.
    var code = String(e.code).substring(0, 31);
    var buffer = Module['_ps_web_key_code']();
    for (var i = 0; i < code.length; ++i) HEAPU8[buffer + i] = code.charCodeAt(i) & 0x7F;
    HEAPU8[buffer + code.length] = 0;
    var mapped = Module['_ps_web_key'](down ? 1 : 0, character);
    // The page's keys are the machine's, except the browser's own
    // function keys and shortcuts.
    if (mapped && !e.ctrlKey && !e.metaKey && !/^F[0-9]/.test(e.code)) e.preventDefault();
  };
  window.addEventListener('keydown', function(e) { onKey(e, true); }, true);
  window.addEventListener('keyup', function(e) { onKey(e, false); }, true);
  var release = function() { Module['_ps_web_release_keys'](); };
  window.addEventListener('blur', release);
  document.addEventListener('visibilitychange', function() {
    if (document.hidden) release();
  });
});

EM_JS(void, PageShowMode, (int graphics), { Module['psScreenMode'](graphics); });

// Draws 64000 RGBA pixels at `pixels` into the page canvas. From the wait
// of pass 2 on, video memory holds a frame the loop drew (pass 0 shows the
// cleared buffer); the first such is noted for the page's timings.
EM_JS(void, PagePresent, (const void* pixels, int drawn), {
  var frame = Module['psFrame'];
  var image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, 256000), 320, 200);
  frame.getContext('2d').putImageData(image, 0, 0);
  Module['psRedraw']();
  if (drawn && Module['psFirstFrame'] === undefined) Module['psFirstFrame'] = performance.now();
});

EM_JS(double, PageNow, (), { return performance.now(); });

// Waits for the console key; resolves with its character (0 for a key
// without one).
EM_ASYNC_JS(int, PageWaitForKey, (), {
  return await new Promise(function(resolve) { Module['psKeyWaiter'] = resolve; });
});

// The program resumes once the key's event handler has returned: a
// promise settles in a later microtask.
EM_JS(void, PageAnswerKeyWait, (int character), {
  var waiter = Module['psKeyWaiter'];
  if (waiter) {
    Module['psKeyWaiter'] = null;
    Module['psKeyAnswered'] = performance.now();
    waiter(character);
  }
});

class WebBackend;
WebBackend* g_backend = nullptr;

class WebBackend final : public pc::Backend {
 public:
  explicit WebBackend(const Config& config) : config_(config), feed_(config.keys), start_ms_(PageNow()) {
    g_backend = this;
    pacer_.Start(start_ms_, 1000.0 / pc::kVgaRefreshHz);
    PageInstall();
  }
  ~WebBackend() override { g_backend = nullptr; }

  void SetVideoMode(std::uint8_t mode) override {
    if (mode != pc::kMode13h) FrameShown();
    graphics_ = mode == pc::kMode13h;
    PageShowMode(graphics_ ? 1 : 0);
    if (graphics_) Present();
  }

  void WaitForRetrace() override {
    FrameShown();
    Present();
    const double deadline = pacer_.Next(PageNow());
    for (double now = PageNow(); now < deadline; now = PageNow()) {
      // Whole milliseconds: the browser's timers are no finer.
      emscripten_sleep(static_cast<unsigned>(std::ceil(deadline - now)));
    }
    DeliverKeys();
  }

  int32 Ticks() override {
    const double ms = PageNow() - start_ms_;
    return pc::wrap32(static_cast<std::int64_t>(ms * pc::kPitHz / (1000.0 * pc::kTickDivisor)));
  }

  int GetKey() override {
    waiting_for_key_ = true;
    const int character = PageWaitForKey();
    waiting_for_key_ = false;
    // The key's own make code goes to the routine that serves the console
    // (vector 9 as it stands), not to one the program installs later.
    FlushPageKeys();
    DeliverScanCodes();
    return character;
  }

  void Shutdown() override {
    graphics_ = false;
    closed_ = true;
    PageShowMode(0);
  }

  // A page key event; returns whether the key is one the machine knows.
  bool Key(std::string_view code, bool down, int character) {
    if (closed_) return false;  // the run is over: the page's keys are the browser's again
    if (down && waiting_for_key_ && !IsModifierOrLock(code)) {
      waiting_for_key_ = false;
      PageAnswerKeyWait(character);
    }
    const PhysicalKey* key = KeyByDomCode(code);
    if (key == nullptr) return false;
    if (down) {
      keyboard_.Press(*key, &pending_);
    } else {
      keyboard_.Release(*key, &pending_);
    }
    return true;
  }

  // Focus lost: a key released while the page cannot see it must not stay
  // down in the machine.
  void ReleaseKeys() { keyboard_.ReleaseAll(&pending_); }

 private:

  // The bytes of this pass: the page's keys as they came, then the
  // script's for the pass that is about to read its keys.
  void DeliverKeys() {
    FlushPageKeys();
    feed_.Deliver();
  }

  void FlushPageKeys() {
    for (std::uint8_t byte : pending_) QueueScanCode(byte);
    pending_.clear();
  }

  // Once for each finished pass, as its frame is shown: to the frame hook.
  void FrameShown() {
    const std::uint32_t retraces = Retraces();
    if (retraces == 0 || shown_ >= retraces) return;
    shown_ = retraces;
    if (config_.on_frame) config_.on_frame(retraces - 1, VideoMemory(), Palette());
  }

  void Present() {
    if (!graphics_) return;
    rgb_.Refresh(Palette(), PaletteGeneration());
    if (canvas_table_.generation != rgb_.generation) {
      // The canvas takes bytes R, G, B, A: 0xAABBGGRR in little-endian words.
      for (int i = 0; i < 256; ++i) {
        const std::uint32_t e = rgb_.entries[i];
        canvas_table_.entries[i] = (e & 0xFF00FF00u) | (e >> 16 & 0xFFu) | (e & 0xFFu) << 16;
      }
      canvas_table_.generation = rgb_.generation;
    }
    ConvertFrame(VideoMemory(), canvas_table_, pixels_.data());
    PagePresent(pixels_.data(), Retraces() >= 2 ? 1 : 0);
  }

  Config config_;
  ScriptFeed feed_;
  double start_ms_;
  RetracePacer pacer_;
  bool graphics_ = false;
  bool waiting_for_key_ = false;
  bool closed_ = false;
  std::uint32_t shown_ = 0;  // retraces whose finished pass was shown
  std::vector<std::uint8_t> pending_;
  KeyboardState keyboard_;
  RgbTable rgb_;
  RgbTable canvas_table_;
  std::vector<std::uint32_t> pixels_ = std::vector<std::uint32_t>(kScreenBytes);
};

}  // namespace

std::unique_ptr<pc::Backend> MakeWebBackend(const Config& config, std::string*) {
  return std::make_unique<WebBackend>(config);
}

}  // namespace host

// Called by the page and by its tests.
extern "C" {

// The page writes a KeyboardEvent.code here (ASCII, NUL-terminated), then
// calls ps_web_key.
static char g_key_code[32];

EMSCRIPTEN_KEEPALIVE char* ps_web_key_code() { return g_key_code; }

EMSCRIPTEN_KEEPALIVE int ps_web_key(int down, int character) {
  g_key_code[sizeof g_key_code - 1] = '\0';
  if (host::g_backend == nullptr) return 0;
  return host::g_backend->Key(g_key_code, down != 0, character) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void ps_web_release_keys() {
  if (host::g_backend != nullptr) host::g_backend->ReleaseKeys();
}

// For tests: the machine's video memory (64000 bytes), palette registers
// (768 bytes, 0..63), retrace count and video mode.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ps_web_video_memory() { return pc::VideoMemory(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ps_web_palette() { return pc::Palette(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t ps_web_retraces() { return pc::Retraces(); }
EMSCRIPTEN_KEEPALIVE int ps_web_video_mode() { return pc::VideoMode(); }

}  // extern "C"
