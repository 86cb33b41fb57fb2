// The page's platform: the machine in a web page, the program's blocking loop
// kept as it is through Asyncify (every wait yields to the browser). The
// page (web/page/flights.js) makes one instance of the module per flight and gives
// it the hooks this file calls (Module.psMode, psWaitForKey, psAnswerKey,
// psClipEnded, psFrameReady, psEndsOnLastDrawn, and psWebp for
// web/bridge/webp_relay.cpp;
// web/module.js checks at start that the page has each); it
// calls the exports at the end of this file.
//
// Implemented:
//   - the picture: the page asks for it on requestAnimationFrame, where the
//     display's retrace falls (ps_web_present): video memory through the
//     palette, scaled nearest-neighbour to the canvas's own pixel size
//     (host/windowed/present.h, as the window without a GPU), which the page writes
//     into its one canvas; the page makes that the largest whole multiple
//     of 320 x 200 its 4:3 box holds and lets the browser smooth it the
//     rest of the way;
//   - the retrace: 70.086 Hz from the browser's clock (performance.now),
//     on the hosts' one grid (host/pacer.h), so that it never drifts; a
//     pass that overruns finds its retrace begun. The wait sleeps in the
//     browser's event loop (emscripten_sleep); it never spins;
//   - keys: the page's keydown/keyup and its on-screen controls, by
//     physical key (KeyboardEvent.code), become PC scan-code set 1 bytes
//     through the hosts' one table (input/keys.h); gamepads (the page reads
//     the Gamepad API) through the pads' table (input/gamepad.h). When the
//     page loses focus or is hidden every held key is released. A key
//     script (?keys=) is merged in, its bytes for pass p delivered in the
//     wait that begins pass p. The flight is kept (the Host keeps every
//     byte delivered to the program's loop), so the page can share it as
//     the key script --record would write, or as its events for the page
//     to pack into a link (web/flight_link.js);
//   - the tick counter: whole PC timer ticks of the same clock since the
//     machine started;
//   - the console key wait: answered by the next key pressed in the page
//     (a lone Shift, Ctrl, Alt or lock key gives no character and does not
//     answer it, as on the PC console), a pad's button, or a tap (the page
//     answers that one itself);
//   - the text screen: standard output and error are lines of the page's
//     text element (Module.print), shown while the machine is in text mode;
//   - the end of a screenshot's flight (psEndsOnLastDrawn): the frame its
//     last pass drew, which no pass shows, is put in video memory once the
//     clip has had the frames shown, so that it ends on the picture's
//     frame, as --keys FILE --screenshot does; a clip's flight ends on the
//     last frame shown, the clip's own last frame;
//   - every frame shown goes to the page's clip while one records (the
//     same writer as --gif); a clip still recording when the flight ends
//     is written, and the page told (psClipEnded);
//   - pictures for the page's buttons: the frame on screen as an indexed
//     PNG and the clip as a GIF or a WebP (its encoder the page's second
//     module, formats/webp_relay.h), each carrying its flight, written into
//     the in-memory file system for the page to read;
//   - the flight's last seconds (the page's Save last button): the frames
//     shown over them, kept as the flight goes (host/windowed/frame_ring.h), and the
//     flight up to the frame on screen as a key script, for a second
//     instance of the module to make the clip from in the page's worker
//     (ps_web_clip_of_frames), so that the flight never waits for it and
//     its cost does not grow with the flight.
// The frames shown, the key script and the end of the run are the Host's
// (host/host.h).
// The page build's main (cli/page.cpp) takes the page's parameters, not a
// command line: the page lays the screen out itself (no scale, fullscreen
// or vsync setting), and the window's Alt+Enter, F12 and F9 keys are the
// page's buttons.
#include <emscripten.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/flight_note.h"
#include "formats/keyscript.h"
#include "formats/png.h"
#include "formats/sink.h"
#include "host/pacer.h"
#include "host/platforms.h"
#include "host/windowed/clip.h"
#include "host/windowed/frame_ring.h"
#include "host/windowed/present.h"
#include "host/windowed/rgb.h"
#include "input/gamepad.h"
#include "input/keys.h"
#include "pc/machine.h"

namespace host {
namespace {

using pc::Palette;
using pc::PaletteGeneration;
using pc::Retraces;
using pc::VideoMemory;

// Keys that give the console no character.
bool IsModifierOrLock(std::string_view code) {
  for (std::string_view c :
       {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "MetaLeft",
        "MetaRight", "CapsLock", "NumLock", "ScrollLock"}) {
    if (code == c) return true;
  }
  return false;
}

EM_JS(void, PageShowMode, (int graphics), { Module['psMode'](graphics); });

EM_JS(double, PageNow, (), { return performance.now(); });

// Whether the page has stopped this instance (another flight has begun);
// a stopped one suspends for good at its next wait and is freed with the
// page's objects.
EM_JS(int, PageStopped, (), { return Module['psStopped'] ? 1 : 0; });
EM_ASYNC_JS(void, PageHalt, (), { await new Promise(function(){}); });

// Waits for the console key; resolves with its character (0 for a key
// without one). The page may resolve it at once (a tap that came first).
EM_ASYNC_JS(int, PageWaitForKey, (), { return await Module['psWaitForKey'](); });

// The program resumes once the key's event handler has returned: a
// promise settles in a later microtask.
EM_JS(void, PageAnswerKeyWait, (int character), { Module['psAnswerKey'](character); });

// The page's clip ended with the flight, written (ok) or not (ps_web_error
// says why); the page then saves it.
EM_JS(void, PageClipEnded, (int ok), { Module['psClipEnded'](ok); });
// A frame the canvas does not show yet: the page asks for it on its next
// animation frame (a still flight asks for none, so the browser draws
// nothing).
EM_JS(void, PageFrameReady, (), { Module['psFrameReady'](); });
// Whether the flight is a screenshot's (a PNG's), which ends on the frame
// its last pass drew, as --screenshot writes it; any other ends on the
// last frame shown, a clip's own last frame.
EM_JS(int, PageEndsOnLastDrawn, (), { return Module['psEndsOnLastDrawn']() ? 1 : 0; });

constexpr int kPads = 4;

// A flight as the page's Share and Save last take it: its seed, its key
// events, and how many passes showed a frame of it.
struct KeptFlight {
  std::uint16_t seed = 0;
  std::vector<formats::KeyEvent> events;
  std::uint32_t passes = 0;
};

// The last flight once it has ended: Share and Save last still take it
// after the runtime's exit, so it is never freed.
KeptFlight& EndedFlight() {
  static KeptFlight* flight = new KeptFlight;
  return *flight;
}

// The frames the last seconds are made from, the flight's own (made when
// it begins); kept past the runtime's exit, as the ended flight is.
FrameRing*& KeptFrames() {
  static FrameRing* frames = nullptr;
  return frames;
}

// What the last call that failed says; the page reads it after the
// runtime's exit too, so it is never freed.
std::string& g_error = *new std::string;

class WebPage;
WebPage* g_backend = nullptr;

class WebPage final : public Platform {
 public:
  explicit WebPage(Host& host) : host_(host), start_ms_(PageNow()) {
    g_backend = this;
    delete KeptFrames();
    KeptFrames() = new FrameRing(static_cast<std::uint32_t>(70 * host.config().clip_seconds));
    pacer_.Start(start_ms_, 1000.0 / pc::kVgaRefreshHz);
  }
  ~WebPage() override { g_backend = nullptr; }

  void SetVideoMode(std::uint8_t mode) override {
    graphics_ = mode == pc::kMode13h;
    change_.Invalidate();
    PageShowMode(graphics_ ? 1 : 0);
  }

  void WaitForRetrace() override {
    if (graphics_ && change_.Differs(VideoMemory(), PaletteGeneration())) PageFrameReady();
    const double deadline = pacer_.Next(PageNow());
    for (double now = PageNow(); now < deadline; now = PageNow()) {
      if (PageStopped()) PageHalt();
      // Whole milliseconds: the browser's timers are no finer. A timer of
      // the runtime's own, so that the end of main ends the runtime.
      emscripten_sleep(static_cast<unsigned>(std::ceil(deadline - now)));
    }
    // The page's keys as they came in the wait.
    host_.Send(&pending_);
  }

  Time Now() override {
    return {static_cast<std::int64_t>((PageNow() - start_ms_) * 1000.0), 1000000};
  }

  bool KeepsFlight() const override { return true; }

  void FrameShown() override {
    KeptFrames()->Add(Retraces() - 1, VideoMemory(), Palette());
    if (clip_.recording()) clip_.Add(Retraces() - 1, VideoMemory(), Palette());
  }

  int GetKey() override {
    waiting_for_key_ = true;
    const int character = PageWaitForKey();
    waiting_for_key_ = false;
    // The key's own make code goes to the routine that serves the console
    // (vector 9 as it stands), not to one the program installs later; it
    // is not part of the flight.
    host_.Send(&pending_);
    return character;
  }

  void LastFrame(const std::uint8_t* pixels) override {
    last_frame_.assign(pixels, pixels + pc::kScreenBytes);
  }

  void Shutdown() override {
    if (closed_) return;
    graphics_ = false;
    closed_ = true;
    PageShowMode(0);
    EndedFlight() = KeptFlight{pc::LastSeed(), host_.flight(), pc::Retraces()};
    if (clip_.recording()) {
      g_error.clear();
      const bool ok = StopClip(&g_error);
      PageClipEnded(ok ? 1 : 0);
    }
    // A screenshot's flight ends on the frame the last pass drew, as
    // --screenshot writes it: the clip above has had the frames shown,
    // and only them.
    if (!last_frame_.empty() && PageEndsOnLastDrawn() != 0)
      std::memcpy(pc::VideoMemory(), last_frame_.data(), last_frame_.size());
  }

  const std::vector<formats::KeyEvent>& events() const { return host_.flight(); }

  ClipRecorder& clip() { return clip_; }

  // The clip written, carrying the flight up to its last frame.
  bool StopClip(std::string* error) {
    clip_.SetFlight(pc::LastSeed(), host_.flight());
    return clip_.Stop(error);
  }

  // A page key event; returns whether the key is one the machine knows.
  bool Key(std::string_view code, bool down, int character) {
    if (closed_) return false;  // the run is over: the page's keys are the browser's again
    if (down && !IsModifierOrLock(code)) AnswerKeyWait(character);
    const input::PhysicalKey* key = input::KeyByDomCode(code);
    if (key == nullptr) return false;
    if (down) {
      keyboard_.Press(*key, &pending_);
    } else {
      keyboard_.Release(*key, &pending_);
    }
    return true;
  }

  // A pad's reading, or its end (`gone`).
  void Pad(int index, const input::PadReading& reading, bool gone) {
    if (closed_ || index < 0 || index >= kPads) return;
    const std::size_t before = pending_.size();
    if (gone) {
      pads_[index].Release(&pending_);
    } else {
      pads_[index].Update(reading, &pending_);
    }
    for (std::size_t i = before; i < pending_.size(); ++i) {
      if (pending_[i] < 0x80) AnswerKeyWait(0);
    }
  }

  // Focus lost: a key released while the page cannot see it must not stay
  // down in the machine.
  void ReleaseKeys() {
    keyboard_.ReleaseAll(&pending_);
    for (input::GamepadState& pad : pads_) pad.Release(&pending_);
  }

  // The box of w x h pixels (R, G, B, A bytes), or null when there is
  // nothing new to show since the last call: text mode, or the same frame,
  // palette and size.
  const std::uint8_t* Present(int w, int h) {
    if (!graphics_ || w <= 0 || h <= 0) return nullptr;
    if (!change_.Changed(VideoMemory(), PaletteGeneration(), w, h)) return nullptr;
    rgb_.Refresh(Palette(), PaletteGeneration());
    if (canvas_table_.generation != rgb_.generation) {
      // The canvas takes bytes R, G, B, A: 0xAABBGGRR in little-endian words.
      for (int i = 0; i < 256; ++i) {
        const std::uint32_t e = rgb_.entries[i];
        canvas_table_.entries[i] = (e & 0xFF00FF00u) | (e >> 16 & 0xFFu) | (e & 0xFFu) << 16;
      }
      canvas_table_.generation = rgb_.generation;
    }
    scaler_.Resize(w, h);
    box_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    scaler_.Scale(VideoMemory(), canvas_table_.entries, box_.data(), w * 4);
    return box_.data();
  }

 private:
  void AnswerKeyWait(int character) {
    if (!waiting_for_key_) return;
    waiting_for_key_ = false;
    PageAnswerKeyWait(character);
  }

  Host& host_;
  double start_ms_;
  RetracePacer pacer_;
  bool graphics_ = false;
  bool waiting_for_key_ = false;
  bool closed_ = false;
  std::vector<std::uint8_t> pending_;
  input::KeyboardState keyboard_;
  input::GamepadState pads_[kPads];
  RgbTable rgb_;
  RgbTable canvas_table_;
  BoxScaler scaler_;
  std::vector<std::uint8_t> box_;
  std::vector<std::uint8_t> last_frame_;  // the frame the run ends on
  FrameChange change_;                    // what the canvas shows
  ClipRecorder clip_;  // the Record clip button's, /clip.gif or /clip.webp once finished
};

// The flight on screen so far, or the last one once it has ended.
KeptFlight FlightSoFar() {
  if (g_backend == nullptr) return EndedFlight();
  return {pc::LastSeed(), g_backend->events(),
          pc::VideoMode() == pc::kMode13h ? pc::Retraces() : 0};
}

}  // namespace

std::unique_ptr<Platform> MakePage(Host& host, std::string*) {
  return std::make_unique<WebPage>(host);
}

}  // namespace host

// Called by the page and by its tests. Strings cross as NUL-terminated
// ASCII in the module's memory.
extern "C" {

// The page writes a KeyboardEvent.code here, then calls ps_web_key.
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

// Pad `index` (0..3) in the standard layout: buttons as bits, then its
// sticks and triggers (input/gamepad.h); `gone` when it was disconnected.
EMSCRIPTEN_KEEPALIVE void ps_web_gamepad(int index, int gone, std::uint32_t buttons, float lx,
                                         float ly, float rx, float ry, float lt, float rt) {
  if (host::g_backend == nullptr) return;
  input::PadReading r;
  r.buttons = buttons;
  const float axes[input::kPadAxes] = {lx, ly, rx, ry, lt, rt};
  std::memcpy(r.axes, axes, sizeof axes);
  host::g_backend->Pad(index, r, gone != 0);
}

// The picture for a canvas of w x h pixels, or null when it has not changed.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ps_web_present(int w, int h) {
  return host::g_backend == nullptr ? nullptr : host::g_backend->Present(w, h);
}

// The seed of the run (once the terrain is made).
EMSCRIPTEN_KEEPALIVE int ps_web_seed() { return pc::LastSeed(); }

// The flight so far (or the last one, once it has ended) as the key
// script --record writes: NUL-terminated text.
EMSCRIPTEN_KEEPALIVE const char* ps_web_flight_script() {
  static std::string& text = *new std::string;
  const host::KeptFlight flight = host::FlightSoFar();
  text = formats::FormatKeyScript(flight.seed, flight.events);
  return text.c_str();
}

// The flight so far (or the last one, once it has ended) as words for the
// page's Share to pack (web/flight_link.js): the seed, the number of key
// events, then each event's pass and byte.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* ps_web_flight_events() {
  static std::vector<std::uint32_t>& words = *new std::vector<std::uint32_t>;
  const host::KeptFlight flight = host::FlightSoFar();
  words.assign({flight.seed, static_cast<std::uint32_t>(flight.events.size())});
  for (const formats::KeyEvent& e : flight.events) words.insert(words.end(), {e.pass, e.byte});
  return words.data();
}

// The frame on screen (video memory and the palette registers) as an
// indexed PNG, /frame.png in the in-memory file system. On failure returns
// 0 and ps_web_error() says why.
EMSCRIPTEN_KEEPALIVE int ps_web_screenshot() {
  host::g_error.clear();
  if (pc::VideoMode() != pc::kMode13h) {
    host::g_error = "there is no frame on screen; fly first";
    return 0;
  }
  // The frame on screen is the one shown after the pass before the one
  // that waits for its retrace now: a replay of the note ends on it.
  const std::uint32_t pass = pc::Retraces() == 0 ? 0 : pc::Retraces() - 1;
  std::string note;
  if (host::g_backend != nullptr)
    note = formats::FrameFlightNote(pc::LastSeed(), host::g_backend->events(), pass);
  return formats::WriteFramePng("/frame.png", pc::VideoMemory(), pc::Palette(), &host::g_error, {},
                                note)
             ? 1
             : 0;
}

// The clips the page records, by the page's number for their kind: its
// row's place among the clip kinds (formats/clip_kinds.inc, which the page
// reads too), the page having loaded what the row's page_encoder names.
static const char* ClipPath(int kind, const char* stem) {
  static std::string& path = *new std::string;
  const std::span<const formats::SinkKind> kinds = formats::ClipKinds();
  const std::size_t at = kind >= 0 && static_cast<std::size_t>(kind) < kinds.size()
                             ? static_cast<std::size_t>(kind)
                             : 0;
  path = std::string(stem).append(kinds[at].extension);
  return path.c_str();
}

// Whether `scale` is one the clip at `path` takes; if not, ps_web_error()
// says which.
static bool ClipScaleTaken(const std::string& path, int scale) {
  const formats::SinkKind* kind = formats::ClipKindOfFile(path);
  if (formats::TakesScale(*kind, scale)) return true;
  std::string scales;
  for (int n = 1, left = std::popcount(kind->scales); n < 32; ++n) {
    if (!formats::TakesScale(*kind, n)) continue;
    --left;
    scales += (scales.empty() ? "" : left == 0 ? " or " : ", ") + std::to_string(n);
  }
  host::g_error = (kind->video ? "a video's scale is " : "a clip's scale is ") + scales;
  return false;
}

// A clip of the flight from the next frame shown on, of `kind` (above) at
// `scale` and, for a video, `rate` frames a second; ps_web_clip_stop ends
// it, in /clip.gif or /clip.webp, or for a video in the promise
// Module.psVideoFile (formats/video_relay.h). On failure returns 0 and
// ps_web_error() says why.
EMSCRIPTEN_KEEPALIVE int ps_web_clip_start(int kind, int scale, int rate) {
  host::g_error.clear();
  if (pc::VideoMode() != pc::kMode13h) {
    host::g_error = "there is no flight to record; fly first";
    return 0;
  }
  if (host::g_backend == nullptr) {
    host::g_error = "there is no flight to record; fly first";
    return 0;
  }
  const std::string path = ClipPath(kind, "/clip");
  if (!ClipScaleTaken(path, scale)) return 0;
  return host::g_backend->clip().Start(path, scale, rate, &host::g_error) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int ps_web_clip_stop() {
  host::g_error.clear();
  if (host::g_backend == nullptr) {
    host::g_error = "no clip is recording";
    return 0;
  }
  return host::g_backend->StopClip(&host::g_error) ? 1 : 0;
}

// The flight's last `seconds` (or all of it, if shorter) up to the frame
// on screen, or, once the flight has ended, up to its last frame, for the
// page's worker to clip (ps_web_clip_of_frames): the frames shown over
// them (ps_web_last_frames, ps_web_last_frames_size), the key script of
// the flight up to the clip's last pass (ps_web_last_script) and the
// clip's first and last passes (ps_web_last_first, ps_web_last_last). On
// failure returns 0 and ps_web_error() says why.
static host::PassRange g_last_seconds;
static std::string& g_last_script = *new std::string;
static std::vector<std::uint8_t>& g_last_frames = *new std::vector<std::uint8_t>;

EMSCRIPTEN_KEEPALIVE int ps_web_last_seconds(int seconds) {
  host::g_error.clear();
  const host::KeptFlight flight = host::FlightSoFar();
  if (flight.passes == 0 || host::KeptFrames() == nullptr) {
    host::g_error = "no frame has been shown yet; fly first";
    return 0;
  }
  const host::PassRange range = host::LastSeconds(flight.passes, seconds);
  g_last_script = formats::FormatKeyScriptUpTo(flight.seed, flight.events, range.last);
  host::FrameRing::Write(host::KeptFrames()->Runs(range.first, range.last), &g_last_frames);
  g_last_seconds = range;
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* ps_web_last_script() { return g_last_script.c_str(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t ps_web_last_first() { return g_last_seconds.first; }
EMSCRIPTEN_KEEPALIVE std::uint32_t ps_web_last_last() { return g_last_seconds.last; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ps_web_last_frames() { return g_last_frames.data(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t ps_web_last_frames_size() {
  return static_cast<std::uint32_t>(g_last_frames.size());
}

// In the page's worker, an instance of its own that runs no flight: the
// clip of passes `first`..`last` at `scale` from another instance's
// ps_web_last_seconds, its frames in /frames.bin and its flight in
// /flight.txt, of `kind` (as ps_web_clip_start has it) at `rate` for a
// video: /last.gif, /last.webp, or a video's promise (Module.psVideoFile).
// The same file as a headless replay of the flight makes of those passes
// (a video: the same frames and times). On failure returns 0 and
// ps_web_error() says why.
EMSCRIPTEN_KEEPALIVE int ps_web_clip_of_frames(int scale, std::uint32_t first, std::uint32_t last,
                                               int kind, int rate) {
  std::string& error = host::g_error;
  error.clear();
  const std::string path = ClipPath(kind, "/last");
  if (!ClipScaleTaken(path, scale)) return 0;
  // Read with stdio, as every file of the module is: an iostream would
  // bring the whole locale machinery into it.
  std::vector<std::uint8_t> bytes;
  if (std::FILE* in = std::fopen("/frames.bin", "rb")) {
    std::uint8_t block[1 << 16];
    while (const std::size_t n = std::fread(block, 1, sizeof block, in)) {
      bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(in);
  }
  std::vector<host::FrameRing::Run> runs;
  formats::KeyScript flight;
  if (!host::FrameRing::Read(bytes.data(), bytes.size(), &runs) ||
      !formats::LoadKeyScript("/flight.txt", &flight, &error)) {
    error = "cannot save " + path +
            ": the flight's frames did not reach the page's worker; try again";
    return 0;
  }
  formats::SinkOptions options;
  options.advice = host::kAdvice;
  options.scale = scale;
  if (rate != 0) options.rate = rate;
  options.first_pass = first;
  options.last_pass = last;
  std::unique_ptr<formats::FrameSink> sink = formats::ClipKindOfFile(path)->open(path, options,
                                                                                 &error);
  if (!sink) return 0;
  if (!host::FrameRing::Feed(runs, first, last, sink.get(), &error)) {
    if (!sink->Failed(&error)) error = "cannot save " + path + ": " + error + "; try again";
    return 0;
  }
  sink->SetFlight(flight.seed.value_or(0), flight.events);
  return sink->Finish(&error) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* ps_web_error() { return host::g_error.c_str(); }

// For tests: the machine's video memory (64000 bytes), palette registers
// (768 bytes, 0..63), retrace count and video mode.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ps_web_video_memory() { return pc::VideoMemory(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ps_web_palette() { return pc::Palette(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t ps_web_retraces() { return pc::Retraces(); }
EMSCRIPTEN_KEEPALIVE int ps_web_video_mode() { return pc::VideoMode(); }

}  // extern "C"
