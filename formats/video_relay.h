// MP4 and WebM clips in the browser build, encoded by the browser itself
// (WebCodecs' VideoEncoder: H.264 for MP4, VP9 for WebM) and put in their
// container by the page's video script (web/video.js, fetched the first
// time a video clip is recorded), which the module reaches through its
// psVideo hook (null until the script is in).
//
// The frames and times are the native writer's (formats/video.h): each
// pass's frame, filled here as the same yuv420p samples
// (formats/video_picture.h), goes to the video frames that show it at the
// clip's rate, and the encoder gets them as they come, never holding up
// the flight (it encodes them off the page's thread). The flight given at
// SetFlight goes in the file as the native file carries it.
//
// The file is made after Finish: the encoder's last frames and the
// container take a moment the module does not wait for. Finish hands the
// flight over and returns; the page takes the file from the promise its
// script left in the module (Module.psVideoFile), or the message it
// fails with. Nothing is written to the module's files.
#pragma once

#include <memory>
#include <string>

#include "formats/sink.h"

namespace formats {

// A video clip named `path` in the page's video encoder; null with *error
// (one line) when it cannot be opened, the script not fetched among the
// reasons.
std::unique_ptr<FrameSink> OpenRelayedMp4Clip(const std::string& path, const SinkOptions& clip,
                                              std::string* error);
std::unique_ptr<FrameSink> OpenRelayedWebmClip(const std::string& path, const SinkOptions& clip,
                                               std::string* error);

}  // namespace formats
