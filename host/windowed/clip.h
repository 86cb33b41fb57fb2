// A clip the user starts and stops while flying (the window's F9, the
// page's Record clip): the same writers as --gif, the kind chosen by the
// file's extension (formats/sink.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/sink.h"

namespace host {

// What a message about a file the window or the page names (not the user)
// advises.
extern const char* const kAdvice;

// The passes a "last seconds" clip shows, after a flight has begun
// `passes` retraces (passes > 0): its last `seconds` at 70 passes a
// second, or all of it when it is shorter, up to the frame on screen.
struct PassRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
PassRange LastSeconds(std::uint32_t passes, int seconds);

class ClipRecorder {
 public:
  // Starts a clip that Stop puts at `path`, at `scale` x (320 x 240). On
  // failure returns false with *error (one line).
  // A video at `rate` frames a second (0: its default).
  bool Start(const std::string& path, int scale, int rate, std::string* error);

  bool recording() const { return sink_ != nullptr; }
  const std::string& path() const { return path_; }

  // Frames given since Start.
  std::uint64_t frames() const { return frames_; }

  // A frame shown. False once the clip has failed (Stop says why).
  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette);

  // The flight that made the frames, for the clip to carry up to its last
  // frame (formats/sink.h); given before Stop.
  void SetFlight(std::uint16_t seed, const std::vector<formats::KeyEvent>& flight) {
    if (sink_) sink_->SetFlight(seed, flight);
  }

  // Writes the clip. False with *error when it failed or none was
  // recording.
  bool Stop(std::string* error);

 private:
  std::unique_ptr<formats::FrameSink> sink_;
  std::string path_;
  std::uint64_t frames_ = 0;
};

}  // namespace host
