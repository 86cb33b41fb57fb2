// The page's WebP encoder: a module of its own, fetched the first time a
// WebP clip is recorded, so that the first visit does not carry libwebp.
// It holds one clip at a time, written by the native build's own WebP
// writer (formats/webp.h) into this module's in-memory files; the flight's
// module relays the frames here and takes the file back
// (web/bridge/webp_relay.cpp). Nothing here is the page's: every call comes
// from the relay, through the page's psWebp hook.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/keyscript.h"
#include "formats/sink.h"
#include "formats/webp.h"

namespace {

constexpr std::size_t kFrameBytes = 320 * 200;

std::unique_ptr<formats::FrameSink> g_clip;
std::string g_path;
std::string g_advice;
std::string g_error;
char g_text[1024];                        // the path, NUL, the advice, NUL
std::uint8_t g_frame[kFrameBytes + 768];  // the pixels, then the palette
std::vector<std::uint32_t> g_events;      // pass, byte; pass, byte; ...
std::vector<std::uint8_t> g_file;         // the last clip written

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* ps_webp_text() { return g_text; }

// A clip at the path in ps_webp_text, the one before abandoned. 0 on
// failure (ps_webp_error says why).
EMSCRIPTEN_KEEPALIVE int ps_webp_open(int scale, std::uint32_t first_pass,
                                      std::uint32_t last_pass) {
  g_clip.reset();
  g_error.clear();
  g_text[sizeof g_text - 1] = '\0';
  g_path = g_text;
  g_advice = g_text + g_path.size() + 1;
  formats::SinkOptions options;
  options.scale = scale;
  options.first_pass = first_pass;
  options.last_pass = last_pass;
  options.advice = g_advice.c_str();
  g_clip = formats::OpenWebpClip(g_path, options, &g_error);
  return g_clip != nullptr ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* ps_webp_frame() { return g_frame; }

// The frame in ps_webp_frame, shown after `pass`. 0 once the clip has failed.
EMSCRIPTEN_KEEPALIVE int ps_webp_add(std::uint32_t pass) {
  if (!g_clip) return 0;
  if (g_clip->Add(pass, g_frame, g_frame + kFrameBytes)) return 1;
  g_clip->Failed(&g_error);
  return 0;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* ps_webp_events(int count) {
  g_events.assign(2 * static_cast<std::size_t>(count > 0 ? count : 0) + 2, 0);
  return g_events.data();
}

// The flight whose `count` key events are in ps_webp_events.
EMSCRIPTEN_KEEPALIVE void ps_webp_flight(int seed, int count) {
  if (!g_clip) return;
  std::vector<formats::KeyEvent> flight;
  flight.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    flight.push_back({g_events[2 * static_cast<std::size_t>(i)],
                      static_cast<std::uint8_t>(g_events[2 * static_cast<std::size_t>(i) + 1])});
  }
  g_clip->SetFlight(static_cast<std::uint16_t>(seed), flight);
}

// Writes the clip; its bytes are then at ps_webp_file, and its size is
// returned. -1 on failure (ps_webp_error says why).
EMSCRIPTEN_KEEPALIVE int ps_webp_finish() {
  g_file.clear();
  if (!g_clip) {
    g_error = "no clip is recording";
    return -1;
  }
  const std::unique_ptr<formats::FrameSink> clip = std::move(g_clip);
  if (!clip->Finish(&g_error)) return -1;
  std::FILE* f = std::fopen(g_path.c_str(), "rb");
  if (f != nullptr) {
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      g_file.insert(g_file.end(), buffer, buffer + n);
    }
    std::fclose(f);
    std::remove(g_path.c_str());
  }
  if (g_file.empty()) {
    g_error = "cannot write " + g_path + ": the encoder lost its file; " + g_advice;
    return -1;
  }
  return static_cast<int>(g_file.size());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* ps_webp_file() { return g_file.data(); }

EMSCRIPTEN_KEEPALIVE const char* ps_webp_error() { return g_error.c_str(); }

// The clip abandoned: no file.
EMSCRIPTEN_KEEPALIVE void ps_webp_close() { g_clip.reset(); }

}  // extern "C"
