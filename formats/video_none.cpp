// Where FFmpeg's libraries are not built for (the Windows exe, for now):
// a video clip is refused as it is opened, with what to write instead.
#include "formats/video.h"

namespace formats {
namespace {

std::unique_ptr<FrameSink> NoVideo(const std::string& path, std::string* error) {
  *error = "cannot write " + path + ": this build writes no video clips; write a .gif or .webp";
  return nullptr;
}

}  // namespace

std::unique_ptr<FrameSink> OpenMp4Clip(const std::string& path, const SinkOptions&,
                                       std::string* error) {
  return NoVideo(path, error);
}

std::unique_ptr<FrameSink> OpenWebmClip(const std::string& path, const SinkOptions&,
                                        std::string* error) {
  return NoVideo(path, error);
}

}  // namespace formats
