// FFmpeg's libraries are opened the first time a video clip is begun, as
// libpng is for PNG files: a run that writes none never maps them.
// video_loader.cpp defines each FFmpeg function video.cpp calls, with
// FFmpeg's own signature, as a forwarder to the library's.
#pragma once

#include <string>

namespace formats {

// Opens libavformat.so.59 (which brings libavcodec.so.59 and
// libavutil.so.57: FFmpeg 5.1, whose structures the writer was built
// against) and looks up every function the writer uses; done once, later
// calls give the first call's answer. False, with *error set to what is
// missing and what to do, when it cannot.
bool LoadVideoLibraries(std::string* error);

}  // namespace formats
