// Where the frames of a flight go as they are shown: one interface for
// every output that takes them (frame dumps, clips), and one table of the
// kinds, so that a new kind is its writer and its row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/keyscript.h"

namespace formats {

class FrameSink {
 public:
  virtual ~FrameSink() = default;  // one not finished is abandoned

  // A frame shown after pass `pass`: 64000 palette indices (320 x 200) and
  // the palette, 256 x RGB at 0..63, good for the call only. Returns false
  // once the output has failed (Finish says why); frames given after that
  // are dropped.
  virtual bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) = 0;

  // Whether the output has failed, and why (one line naming the file).
  virtual bool Failed(std::string* error) = 0;

  // Writes what is still queued and puts the files in place. False with
  // *error if any of it failed.
  virtual bool Finish(std::string* error) = 0;

  // Whether a failure ends the run (a dump with a frame missing is no
  // dump), or only this output (a clip; the flight goes on).
  virtual bool EndsRunOnFailure() const { return false; }

  // The flight that made the frames (the seed and every key byte so far),
  // given before Finish: a clip carries the part of it up to its last
  // frame (formats/flight_note.h). Outputs that carry none ignore it.
  virtual void SetFlight(std::uint16_t /*seed*/, const std::vector<KeyEvent>& /*flight*/) {}
};

// How a clip is made: its size (a picture's N x (320 x 240) with clip
// pixel (c, r) = frame pixel (c / N, r * 200 / (240 N)); a video's N x
// (320 x 200)), a video's rate, and the passes it shows.
// Outputs that are not clips (the dump) take every frame whatever it says.
struct SinkOptions {
  // Pictures: 1, 2, 3 (320 x 240, 640 x 480, 960 x 720); videos: 2, 4
  // (640 x 400, 1280 x 800, each pixel a square block; formats/video.h).
  int scale = 2;
  int rate = 60;                         // a video's frames a second: 30, 60, or 70 (every pass)
  std::uint32_t first_pass = 0;          // the clip's first frame is the one shown after it
  std::uint32_t last_pass = UINT32_MAX;  // no frame shown after a later pass
  // The run's passes at most (0: not known): a dump's frame names are as
  // wide as its last pass needs.
  std::uint32_t passes = 0;
  // What a message about a file that cannot be written advises: where the
  // user chose the path, to choose another; where the program named it
  // (the window's F9), what it can do.
  const char* advice = "choose a writable path";
};

// What a clip that no frame reached says: the flight ended before its
// first pass (--from) or before any pass at all.
std::string NoFrameShown(const std::string& path, const SinkOptions& clip);

// One kind of frame output.
struct SinkKind {
  std::string_view option;     // the command line's option, "--gif"; "" for one only --clip names
  std::string_view extension;  // what its files are named with (".gif"); "" for a folder
  // Opens the output at `path`; null with *error (one line) on failure.
  std::unique_ptr<FrameSink> (*open)(const std::string& path, const SinkOptions& clip,
                                     std::string* error);
  // The clip scales it takes (bit N for --clip-scale N; 0 for the dump)
  // and the one it is made at when none is given.
  unsigned scales = 0;
  int default_scale = 0;
  bool video = false;  // takes --clip-rate
};

// Whether `kind` takes --clip-scale `scale`.
constexpr bool TakesScale(const SinkKind& kind, int scale) {
  return scale >= 0 && scale < 32 && (kind.scales >> scale & 1u) != 0;
}

// Every kind, in the order a run opens them: the clips before the dump
// folder. The same rows in every build, each build's writer behind them
// (one kinds file per build).
std::span<const SinkKind> SinkKinds();

// The kind of `option` ("--gif"), or null.
const SinkKind* SinkKindOfOption(std::string_view option);

// The clip kind a file name asks for by its extension, any case ("x.GIF"),
// or null.
const SinkKind* ClipKindOfFile(std::string_view path);

}  // namespace formats
