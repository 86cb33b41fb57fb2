#include "formats/webp_relay.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/atomic_file.h"

namespace formats {
namespace {

// The encoder's calls (web/webp_module.cpp), through the page's psWebp
// hook. Memory crosses by copy: the two modules have a heap each.

// A frame is queued in the encoder's object and encoded in a task of
// its own, while the flight's module waits for its next retrace: a pass
// is not held up by the encoding of the one before. A few frames queue
// at most; past that one is encoded at once, so a flight that outruns
// the encoder waits rather than grows. Every call but Add empties the
// queue first. psEncodeNext encodes the first frame queued, if any, and
// says whether it did; a task of an older clip's finds its queue gone.
EM_JS(int, EncoderOpen,
      (const char* path, int path_size, const char* advice, int advice_size, int scale,
       std::uint32_t first, std::uint32_t last),
      {
        var w = Module['psWebp']();
        if (!w) return 0;
        var queue = [];
        w['psQueue'] = queue;
        w['psQueueFailed'] = false;
        w['psEncodeNext'] = function() {
          if (w['psQueue'] != queue || w['psQueueFailed'] || !queue.length) return false;
          var f = queue.shift();
          w['HEAPU8'].set(f['frame'], w['_ps_webp_frame']());
          if (!w['_ps_webp_add'](f['pass'])) w['psQueueFailed'] = true;
          return true;
        };
        var text = w['_ps_webp_text']();
        w['HEAPU8'].set(HEAPU8.subarray(path, path + path_size), text);
        w['HEAPU8'][text + path_size] = 0;
        w['HEAPU8'].set(HEAPU8.subarray(advice, advice + advice_size), text + path_size + 1);
        w['HEAPU8'][text + path_size + 1 + advice_size] = 0;
        return w['_ps_webp_open'](scale, first >>> 0, last >>> 0);
      });

EM_JS(void, EncoderDrain, (), {
  var w = Module['psWebp']();
  while (w && w['psEncodeNext'] && w['psEncodeNext']()) {
  }
});

EM_JS(int, EncoderAdd,
      (std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette), {
        var w = Module['psWebp']();
        if (!w || !w['psQueue'] || w['psQueueFailed']) return 0;
        var frame = new Uint8Array(64000 + 768);
        frame.set(HEAPU8.subarray(pixels, pixels + 64000));
        frame.set(HEAPU8.subarray(palette, palette + 768), 64000);
        w['psQueue'].push({'pass' : pass >>> 0, 'frame' : frame});
        var next = w['psEncodeNext'];
        if (w['psQueue'].length > 4) next();
        setTimeout(next, 0);
        return w['psQueueFailed'] ? 0 : 1;
      });

EM_JS(void, EncoderFlight, (int seed, const std::uint32_t* events, int count), {
  var w = Module['psWebp']();
  if (!w) return;
  var to = w['_ps_webp_events'](count);
  w['HEAPU8'].set(HEAPU8.subarray(events, events + 8 * count), to);
  w['_ps_webp_flight'](seed, count);
});

// The file's size once written, or -1 (EncoderError says why).
EM_JS(int, EncoderFinish, (), {
  var w = Module['psWebp']();
  return w ? w['_ps_webp_finish']() : -1;
});

EM_JS(void, EncoderTake, (std::uint8_t * to, int size), {
  var w = Module['psWebp']();
  if (w) HEAPU8.set(w['HEAPU8'].subarray(w['_ps_webp_file'](), w['_ps_webp_file']() + size), to);
});

// The encoder's error, NUL-terminated, into `to` (at most size bytes).
EM_JS(void, EncoderError, (char* to, int size), {
  var w = Module['psWebp']();
  var from = w ? w['_ps_webp_error']() : 0;
  var n = 0;
  for (; from && n < size - 1 && w['HEAPU8'][from + n]; ++n) HEAPU8[to + n] = w['HEAPU8'][from + n];
  HEAPU8[to + n] = 0;
});

EM_JS(void, EncoderClose, (), {
  var w = Module['psWebp']();
  if (!w) return;
  w['psQueue'] = null;
  w['_ps_webp_close']();
});

class RelayedWebpClip final : public FrameSink {
 public:
  RelayedWebpClip(std::string path, const SinkOptions& clip)
      : path_(std::move(path)), clip_(clip) {}

  ~RelayedWebpClip() override {  // not finished: abandoned in the encoder too
    if (open_) EncoderClose();
  }

  bool Open(std::string* error) {
    std::string reason;
    if (!file_.Open(path_, &reason)) {
      *error = os::CannotWrite(path_, reason, clip_.advice);
      return false;
    }
    const std::size_t advice_size = std::strlen(clip_.advice);
    open_ = EncoderOpen(path_.data(), static_cast<int>(path_.size()), clip_.advice,
                        static_cast<int>(advice_size), clip_.scale, clip_.first_pass,
                        clip_.last_pass) != 0;
    if (!open_) {
      *error = EncoderMessage();
      if (error->empty()) {
        *error = os::CannotWrite(path_, "the page's WebP encoder is not loaded; reload the page");
      }
    }
    return open_;
  }

  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override {
    if (failed_) return false;
    if (EncoderAdd(pass, pixels, palette) == 0) failed_ = true;
    return !failed_;
  }

  bool Failed(std::string* error) override {
    if (!failed_) return false;
    EncoderDrain();
    if (error != nullptr) *error = EncoderMessage();
    return true;
  }

  void SetFlight(std::uint16_t seed, const std::vector<KeyEvent>& flight) override {
    EncoderDrain();
    std::vector<std::uint32_t> events;
    events.reserve(2 * flight.size());
    for (const KeyEvent& e : flight) {
      events.push_back(e.pass);
      events.push_back(e.byte);
    }
    EncoderFlight(seed, events.data(), static_cast<int>(flight.size()));
  }

  bool Finish(std::string* error) override {
    EncoderDrain();
    const int size = EncoderFinish();
    open_ = false;
    if (size < 0) {
      *error = EncoderMessage();
      return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    EncoderTake(bytes.data(), size);
    std::string reason;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.file()) != bytes.size()) {
      reason = std::strerror(errno != 0 ? errno : EIO);
    } else if (!file_.Commit(&reason) && reason.empty()) {
      reason = "it could not be put in place";
    }
    if (!reason.empty()) {
      *error = os::CannotWrite(path_, reason, clip_.advice);
      return false;
    }
    return true;
  }

 private:
  static std::string EncoderMessage() {
    char text[512];
    EncoderError(text, sizeof text);
    return text;
  }

  const std::string path_;
  const SinkOptions clip_;
  os::AtomicFile file_;
  bool open_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> OpenRelayedWebpClip(const std::string& path, const SinkOptions& clip,
                                               std::string* error) {
  auto writer = std::make_unique<RelayedWebpClip>(path, clip);
  if (!writer->Open(error)) return nullptr;
  return writer;
}

}  // namespace formats
