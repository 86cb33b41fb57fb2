// Video clips of a flight: MP4 (H.264) and WebM (VP9), the files every
// video site, editor and phone takes, encoded by FFmpeg's libraries.
//
// Size: each of the 320 x 200 frame pixels an N x N block (N = 2 or 4:
// 640 x 400 or 1280 x 800 stored), the 4:3 shape of the screen carried as
// the stream's sample aspect ratio, 5:6, so that players show 4:3 while
// every pixel stays whole. The chroma of yuv420p is one sample for each
// 2 x 2 block, so with an even N every block of chroma lies inside one
// frame pixel and no colour bleeds across a line; rows repeated unevenly
// (the pictures' 240-row clips) smear one-pixel lines in a video codec.
//
// Time: a constant rate (SinkOptions::rate): 60 or 30 frames a second, or
// 70 for every pass at the retrace's own rate, 25175000 / (800 x 449) Hz
// (70.086...; time base 1796 / 125875 s, exact). Pass p of the clip (p
// counted from its first) is on screen from p x 1796 / 125875 s, and
// video frame j, at j / rate, shows the pass on screen at that moment. The
// last pass given lasts one pass.
//
// Colours: each 6-bit DAC component widened as in the PNG frames, then
// BT.709 at the limited (TV) range, both flagged in the stream.
// MP4: H.264 High, from libx264 where it is installed, else libopenh264;
// a key frame at least every 2 s; the index (moov) first ("faststart") so
// that a browser plays the file while it loads. WebM: VP9 (libvpx), a key
// frame at least every 2 s too.
//
// The flight given (SetFlight) goes in the file's metadata under the key
// "plasmascape" (MP4: the moov's metadata keys and items; WebM: a global
// SimpleTag, PLASMASCAPE), read back by formats/flight_note.h.
//
// FFmpeg's libraries (libavformat.so.59 with its libavcodec and libavutil)
// are opened with the first frame (video_loader.cpp); without them the
// clip fails with one line naming the package and the flight goes on.
// MP4's frames are converted and encoded on a worker of their own, in
// order (x264 spreads each frame over threads of its own), a second or two
// of frames queued at most. WebM's are encoded a key frame's span (2 s) at
// a time, up to six spans at once, each by an encoder of its own on a
// share of the cores, and the spans joined in order. Each packet goes into
// the file as it comes (a span's once it and every span before it are
// done), so that a clip's memory does not grow with its length: the
// container is made in a work file of its own (os/work_file.h), which
// the MP4 muxer reads back to move its index first, and copied at Finish
// into the temporary-then-rename writer, which a pipe or a device takes
// as well as a file. The flight, known only at the end, goes in an MP4's
// index, written then; in a WebM as a Tags element of its own after the
// clusters, where a reader walking the Segment finds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/sink.h"

namespace formats {

// A video clip at `path`, opened (its temporary file made); null with *error.
std::unique_ptr<FrameSink> OpenMp4Clip(const std::string& path, const SinkOptions& clip,
                                       std::string* error);
std::unique_ptr<FrameSink> OpenWebmClip(const std::string& path, const SinkOptions& clip,
                                        std::string* error);

// The first video frame that shows pass `pass` of a clip (counted from
// its first pass) at `rate` (30, 60 or 70): ceil(pass x rate x 1796 /
// 125875), and pass itself at 70. A pass shows in the frames from its own
// first to the next pass's first; none when the two are equal.
constexpr std::uint64_t FirstVideoFrameOfPass(std::uint64_t pass, int rate) {
  if (rate == 70) return pass;
  const auto per_pass = static_cast<std::uint64_t>(rate) * 1796;
  return (pass * per_pass + 125874) / 125875;
}

// Which video frames show each frame a video clip is given: from the
// first one in its passes on, the frame shown after pass p is video frames
// FirstVideoFrameOfPass(p - first) up to the next pass's. One rule for
// every writer of videos (the native one, the page's relay).
class VideoClipPasses {
 public:
  explicit VideoClipPasses(const SinkOptions& clip) : clip_(clip) {}
  // Whether the frame shown after `pass` is in the clip's passes.
  bool Takes(std::uint32_t pass) const {
    return pass >= clip_.first_pass && pass <= clip_.last_pass;
  }
  // The video frames [*from, *to) that show the frame shown after `pass`,
  // one Takes: false when none does (it was on screen between two video
  // frames, or came before the clip's first).
  bool Frames(std::uint32_t pass, std::uint64_t* from, std::uint64_t* to) {
    if (!begun_) {
      begun_ = true;
      first_ = pass;
    }
    if (pass < first_) return false;
    last_ = pass;
    *from = FirstVideoFrameOfPass(pass - first_, clip_.rate);
    *to = FirstVideoFrameOfPass(std::uint64_t{pass - first_} + 1, clip_.rate);
    return *from != *to;
  }
  bool begun() const { return begun_; }         // a frame was given in the clip's passes
  std::uint32_t last() const { return last_; }  // the last one's pass

 private:
  SinkOptions clip_;
  bool begun_ = false;
  std::uint32_t first_ = 0, last_ = 0;
};

}  // namespace formats
