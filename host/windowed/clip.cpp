#include "host/windowed/clip.h"

#include "os/atomic_file.h"

namespace host {

const char* const kAdvice = "fly from a folder that takes new files to keep it; the flight goes on";

PassRange LastSeconds(std::uint32_t passes, int seconds) {
  PassRange range;
  range.last = passes - 1;
  const std::uint64_t span = std::uint64_t{70} * static_cast<std::uint64_t>(seconds);
  range.first = passes > span ? static_cast<std::uint32_t>(passes - span) : 0;
  return range;
}

bool ClipRecorder::Start(const std::string& path, int scale, int rate, std::string* error) {
  sink_.reset();
  const formats::SinkKind* kind = formats::ClipKindOfFile(path);
  if (kind == nullptr) {
    *error = os::CannotWrite(
        path, "a clip's name ends in " + formats::ListOfClipKinds(&formats::SinkKind::extension));
    return false;
  }
  // The name is the program's, not the user's: no path to choose again.
  formats::SinkOptions options;
  options.advice = kAdvice;
  options.scale = scale;
  if (rate != 0) options.rate = rate;
  sink_ = kind->open(path, options, error);
  path_ = path;
  frames_ = 0;
  return sink_ != nullptr;
}

bool ClipRecorder::Add(std::uint32_t pass, const std::uint8_t* pixels,
                       const std::uint8_t* palette) {
  if (!sink_) return false;
  ++frames_;
  return sink_->Add(pass, pixels, palette);
}

bool ClipRecorder::Stop(std::string* error) {
  if (!sink_) {
    *error = "no clip is recording";
    return false;
  }
  std::unique_ptr<formats::FrameSink> sink = std::move(sink_);
  return sink->Finish(error);
}

}  // namespace host
