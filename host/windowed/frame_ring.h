// The frames shown over the flight's last seconds, kept as the flight goes
// so that a clip of them (the window's F9, the page's Save last) costs the
// same after an hour as after a minute: each frame packed as what changed
// since the one before (formats/pack.h; a turning wire frame is about 5 KB
// of its 64,768 bytes, a map that stands costs nothing), every
// kFramesApart-th standing alone so that the oldest can be let go; a frame
// the same as the one before kept once for every pass it stands (a still
// scene keeps one frame), the passes older than the span let go. A clip
// made from them is the clip a headless replay of the flight makes of the
// same passes: the frames are the ones shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "formats/pack.h"
#include "formats/sink.h"

namespace host {

class FrameRing {
 public:
  static constexpr std::size_t kPixels = 64000;  // 320 x 200 palette indices
  static constexpr std::size_t kPalette = 768;   // 256 x RGB at 0..63
  static constexpr std::size_t kFrame = kPixels + kPalette;

  // One frame in this many stands alone (the first kept, and then every
  // so many): a frame is let go with those that refer to it, so the ring
  // holds the span and this many frames at most.
  static constexpr std::size_t kFramesApart = 64;

  // Keeps the frames of the last `span` passes at least.
  explicit FrameRing(std::uint32_t span) : span_(span), last_(kFrame), next_(kFrame) {}

  // The frame shown after pass `pass` (passes come in order).
  void Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette);

  // Passes first..last of one frame, packed; shared, never changed.
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> frame;
  };

  // The runs that hold passes `first`..`last` (those kept), oldest first,
  // from the one that stands alone before them: the ring can go on
  // meanwhile.
  std::vector<Run> Runs(std::uint32_t first, std::uint32_t last) const;

  // Every pass `first`..`last` of `runs` to `sink`, in order, as a flight
  // gives its frames shown. False when the sink failed (it says why), or
  // with *error when a pass was not kept (or a frame it refers to).
  static bool Feed(const std::vector<Run>& runs, std::uint32_t first, std::uint32_t last,
                   formats::FrameSink* sink, std::string* error);

  // Runs as bytes for another instance of this same build (the page's
  // second module), and back; Read is false on bytes Write did not make.
  static void Write(const std::vector<Run>& runs, std::vector<std::uint8_t>* out);
  static bool Read(const std::uint8_t* bytes, std::size_t size, std::vector<Run>* runs);

  // The bytes the kept frames take, and how many are kept.
  std::size_t bytes() const { return bytes_; }
  std::size_t frames() const { return runs_.size(); }

 private:
  std::uint32_t span_;
  std::deque<Run> runs_;
  std::size_t bytes_ = 0;
  // The last frame as given, to tell a frame that stands from a new one
  // and to pack the next against; and the next, put together.
  std::vector<std::uint8_t> last_, next_;
  std::size_t since_alone_ = 0;  // frames kept since the last that stands alone
  formats::Packer packer_;
};

}  // namespace host
