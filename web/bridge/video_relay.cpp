#include "formats/video_relay.h"

#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "formats/flight_note.h"
#include "formats/video.h"
#include "formats/video_picture.h"
#include "os/atomic_file.h"

namespace formats {
namespace {

// The page's video script (web/video.js) through the psVideo hook. The
// clip open is the module's psVideoClip; its calls take copies of what
// they are given (the script's frames are the browser's objects).

// Opens a clip of the kind (MP4 when `mp4`, else WebM); 0 when it cannot
// be (VideoError says why, or nothing when the script is not in).
EM_JS(int, VideoOpen, (int mp4, int scale, int rate), {
  var v = Module['psVideo']();
  Module['psVideoClip'] = null;
  Module['psVideoError'] = "";
  if (!v) return 0;
  try {
    Module['psVideoClip'] = v['open'](mp4 ? 'mp4' : 'webm', scale, rate);
    return 1;
  } catch (e) {
    Module['psVideoError'] = String(e.message || e);
    return 0;
  }
});

// Pass `pass`'s picture (the Y, Cb and Cr planes one after the other) as
// video frames `from` to `to` - 1; 0 once the clip has failed.
EM_JS(int, VideoAdd,
      (std::uint32_t pass, double from, double to, const std::uint8_t* picture, int size), {
        var c = Module['psVideoClip'];
        return c && c['add'](pass >>> 0, from, to, HEAPU8.subarray(picture, picture + size)) ? 1
                                                                                             : 0;
      });

// The clip's error (or the opening's), NUL-terminated, into `to` (at most
// size bytes).
EM_JS(void, VideoError, (char* to, int size), {
  var c = Module['psVideoClip'];
  var text = c ? c['error']() : Module['psVideoError'];
  var n = 0;
  for (; text && n < text.length && n < size - 1; ++n) HEAPU8[to + n] = text.charCodeAt(n) & 0x7F;
  HEAPU8[to + n] = 0;
});

// The clip's last frames encoded and the file made with the flight's note
// (`size` bytes of ASCII), in the page's own time: the promise of its
// bytes is left as Module.psVideoFile, and the clip as psVideoLast.
EM_JS(void, VideoFinish, (const char* note, int size), {
  var c = Module['psVideoClip'];
  Module['psVideoClip'] = null;
  Module['psVideoLast'] = c;
  var text = "";
  for (var i = 0; i < size; ++i) text += String.fromCharCode(HEAPU8[note + i]);
  Module['psVideoFile'] = c ? c['finish'](text) : Promise.reject(new Error('no clip is recording'));
});

EM_JS(void, VideoAbandon, (), {
  var c = Module['psVideoClip'];
  Module['psVideoClip'] = null;
  if (c) c['abandon']();
});

class RelayedVideoClip final : public FrameSink {
 public:
  RelayedVideoClip(std::string path, const SinkOptions& clip, bool mp4)
      : path_(std::move(path)), clip_(clip), mp4_(mp4) {}

  ~RelayedVideoClip() override {  // not finished: abandoned in the script too
    if (open_) VideoAbandon();
  }

  bool Open(std::string* error) {
    open_ = VideoOpen(mp4_ ? 1 : 0, clip_.scale, clip_.rate) != 0;
    if (!open_) {
      *error = Message();
      if (error->empty()) *error = "the page's video encoder is not loaded; reload the page";
      *error = os::CannotWrite(path_, *error);
    }
    return open_;
  }

  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override {
    if (failed_) return false;
    if (!passes_.Takes(pass)) return true;
    std::uint64_t from = 0, to = 0;
    if (!passes_.Frames(pass, &from, &to)) return true;
    const int w = 320 * clip_.scale;
    const int h = 200 * clip_.scale;
    const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    picture_.resize(luma + luma / 2);
    std::uint8_t* const planes[3] = {picture_.data(), picture_.data() + luma,
                                     picture_.data() + luma + luma / 4};
    const int strides[3] = {w, w / 2, w / 2};
    FillYuv420(pixels, palette, clip_.scale, planes, strides);
    if (VideoAdd(pass, static_cast<double>(from), static_cast<double>(to), picture_.data(),
                 static_cast<int>(picture_.size())) == 0) {
      failed_ = true;
    }
    return !failed_;
  }

  bool Failed(std::string* error) override {
    if (!failed_) return false;
    if (error != nullptr) *error = os::CannotWrite(path_, Message());
    return true;
  }

  void SetFlight(std::uint16_t seed, const std::vector<KeyEvent>& flight) override {
    if (passes_.begun()) note_ = FlightNote(seed, flight, passes_.last());
  }

  bool Finish(std::string* error) override {
    if (Failed(error)) return false;
    if (!passes_.begun()) {
      *error = NoFrameShown(path_, clip_);
      return false;
    }
    open_ = false;
    VideoFinish(note_.data(), static_cast<int>(note_.size()));
    return true;
  }

 private:
  static std::string Message() {
    char text[512];
    VideoError(text, sizeof text);
    return text;
  }

  const std::string path_;
  const SinkOptions clip_;
  const bool mp4_;
  bool open_ = false;
  bool failed_ = false;
  VideoClipPasses passes_{clip_};  // which video frames show each frame given
  std::string note_;
  std::vector<std::uint8_t> picture_;
};

}  // namespace

std::unique_ptr<FrameSink> OpenRelayedMp4Clip(const std::string& path, const SinkOptions& clip,
                                              std::string* error) {
  auto writer = std::make_unique<RelayedVideoClip>(path, clip, true);
  if (!writer->Open(error)) return nullptr;
  return writer;
}

std::unique_ptr<FrameSink> OpenRelayedWebmClip(const std::string& path, const SinkOptions& clip,
                                               std::string* error) {
  auto writer = std::make_unique<RelayedVideoClip>(path, clip, false);
  if (!writer->Open(error)) return nullptr;
  return writer;
}

}  // namespace formats
