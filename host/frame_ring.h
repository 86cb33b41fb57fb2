// The frames shown over the flight's last seconds, kept as the flight goes
// so that a clip of them (the window's F9) costs the same after an hour as
// after a minute: each frame deflated (formats/pack.h, a wire frame is
// about 4 KB of its 64,768 bytes), a frame the same as the one before kept
// once for every pass it stands (a still scene keeps one frame), the
// passes older than the span let go. A clip made from them is the clip a
// headless replay of the flight makes of the same passes: the frames are
// the ones shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace host {

class FrameRing {
 public:
  static constexpr std::size_t kPixels = 64000;  // 320 x 200 palette indices
  static constexpr std::size_t kPalette = 768;   // 256 x RGB at 0..63

  // Keeps the frames of the last `span` passes at least.
  explicit FrameRing(std::uint32_t span) : span_(span) {}

  // The frame shown after pass `pass` (passes come in order).
  void Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette);

  // Passes first..last of one frame, deflated; shared, never changed.
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> frame;
  };

  // The runs that hold passes `first`..`last` (those kept), oldest first:
  // the ring can go on meanwhile.
  std::vector<Run> Runs(std::uint32_t first, std::uint32_t last) const;

  // A run's frame back as pixels and palette.
  static bool Unpack(const Run& run, std::uint8_t* pixels, std::uint8_t* palette);

  // The bytes the kept frames take, and how many are kept.
  std::size_t bytes() const { return bytes_; }
  std::size_t frames() const { return runs_.size(); }

 private:
  std::uint32_t span_;
  std::deque<Run> runs_;
  std::size_t bytes_ = 0;
  // The last frame as given, to tell a frame that stands from a new one.
  std::array<std::uint8_t, kPixels + kPalette> last_{};
};

}  // namespace host
