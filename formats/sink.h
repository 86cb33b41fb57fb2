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

#include "formats/flight_note.h"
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

// Which frames a picture clip (GIF, WebP) keeps of those it is given: the
// ones shown after its first pass up to its last, every other one, the
// first included, so that clip frame k is the frame shown after the
// clip's pass 2k. One rule for every writer of pictures.
class PictureClipPasses {
 public:
  PictureClipPasses() = default;
  explicit PictureClipPasses(const SinkOptions& clip)
      : first_(clip.first_pass), last_(clip.last_pass) {}
  // Whether the frame shown after `pass` is one the clip keeps.
  bool Keeps(std::uint32_t pass) {
    if (pass < first_ || pass > last_) return false;
    if (given_++ % 2 != 0) return false;
    last_kept_ = pass;
    return true;
  }
  // The pass of the last frame kept (its flight's note ends there).
  std::uint32_t last_kept() const { return last_kept_; }

 private:
  std::uint32_t first_ = 0, last_ = UINT32_MAX;
  std::uint64_t given_ = 0;
  std::uint32_t last_kept_ = 0;
};

// The rows of a picture clip `height` rows high: clip row r shows frame
// row r * 200 / height, and FirstClipRow(y, height) is the first clip row
// that shows frame row y (or one after it).
constexpr int FrameRowOf(int r, int height) { return r * 200 / height; }
constexpr int FirstClipRow(int y, int height) { return (y * height + 200 - 1) / 200; }

// The start of clip frame k of a picture clip in centiseconds:
// round(2k * 100 / 70).
constexpr std::uint64_t ClipFrameStartCs(std::uint64_t k) { return (40 * k + 7) / 14; }

// One kind of frame output. The clip kinds are the rows of
// formats/clip_kinds.inc (what each column means is said there); the dump
// folder is the one output that is no clip.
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
  bool video = false;                        // takes --clip-rate
  std::string_view name;                     // --clip-kind's word, "gif"; "" for the dump
  std::string_view label;                    // what a message calls it, "GIF"
  std::string_view mime;                     // "image/gif"
  PictureKind picture = PictureKind::kNone;  // how its file carries the flight
};

// The bits of a row's scales ("123": bits 1, 2 and 3).
constexpr unsigned ScaleBits(std::string_view digits) {
  unsigned bits = 0;
  for (const char c : digits) bits |= 1u << (c - '0');
  return bits;
}

// Whether `kind` takes --clip-scale `scale`.
constexpr bool TakesScale(const SinkKind& kind, int scale) {
  return scale >= 0 && scale < 32 && (kind.scales >> scale & 1u) != 0;
}

// The clip kinds' names, and how many there are: the rows of
// formats/clip_kinds.inc.
inline constexpr std::string_view kClipKindNames[] = {
#define PS_CLIP_KIND(name, ...) (name),
#include "formats/clip_kinds.inc"
#undef PS_CLIP_KIND
};
inline constexpr std::size_t kClipKindCount = std::size(kClipKindNames);

// Every kind, in the order a run opens them: the clip kinds in their rows'
// order, then the dump folder. The same rows in every build, each build's
// writer behind them (one kinds file per build).
std::span<const SinkKind> SinkKinds();

// The clip kinds alone, in their rows' order.
std::span<const SinkKind> ClipKinds();

// The clip kind a file name asks for by its extension, any case ("x.GIF"),
// or null.
const SinkKind* ClipKindOfFile(std::string_view path);

// The clip kind named `name` ("gif", as --clip-kind takes it), or null.
const SinkKind* ClipKindNamed(std::string_view name);

// The clip kinds (those `video` or not, or all) as a message lists them,
// each as `field` has it, `before` each: "GIF, WebP, MP4 or WebM" for
// &SinkKind::label; "FILE.mp4 or FILE.webm" for the videos' extensions
// after "FILE".
enum class Clips { kAll, kPictures, kVideos };
std::string ListOfClipKinds(std::string_view SinkKind::*field, Clips which = Clips::kAll,
                            std::string_view before = "");

}  // namespace formats
