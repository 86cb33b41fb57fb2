#include "formats/webp.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "formats/atomic_file.h"
#include "formats/flight_note.h"
#include "formats/gif.h"
#include "formats/palette.h"
#include "formats/pool.h"
#include "formats/webp_loader.h"

namespace formats {
namespace {

constexpr int kFrameW = 320;
constexpr int kFrameH = 200;
constexpr std::size_t kFrameBytes = std::size_t{kFrameW} * kFrameH;
// The longest a WebP frame may show (24 bits of milliseconds).
constexpr int kMaxDurationMs = (1 << 24) - 1;

struct Frame {
  std::array<std::uint8_t, kFrameBytes> pixels;
  std::array<std::uint8_t, 768> palette;
};

using Colours = std::array<std::uint32_t, 256>;

Colours ArgbColours(const Frame& frame) {
  Colours colours;
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* rgb = &frame.palette[static_cast<std::size_t>(3 * i)];
    colours[static_cast<std::size_t>(i)] = 0xFF000000u | std::uint32_t{WidenDac(rgb[0])} << 16 |
                                           std::uint32_t{WidenDac(rgb[1])} << 8 | WidenDac(rgb[2]);
  }
  return colours;
}

// The first row of a clip `height` rows high that shows frame row y:
// r * 200 / height >= y.
constexpr int FirstClipRow(int y, int height) { return (y * height + kFrameH - 1) / kFrameH; }

// One clip frame: encoded on a worker into a WebP image of the part of
// the canvas it changes, then placed by the file's assembly.
struct Job {
  std::shared_ptr<const Frame> frame;
  std::shared_ptr<const Frame> previous;  // null: the whole canvas
  int duration_ms = 0;

  std::vector<std::uint8_t> bytes;  // a still WebP of the changed rectangle
  int x = 0, y = 0;                 // its place on the canvas
  bool same = false;                // nothing changed: a longer showing of the one before
  const char* error = nullptr;      // why it could not be encoded
};

int AppendBytes(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
  out->insert(out->end(), data, data + size);
  return 1;
}

// On a worker: the rectangle of the canvas whose colours differ from the
// frame before, its corner moved up and left to even coordinates (where a
// WebP frame may start), as a lossless still. The frames are a few hundred
// colours at most, wire on a plain ground: libwebp's fast settings keep
// them within a tenth of its thorough ones, at half the time.
void EncodeJob(Job& job, int scale) {
  const Frame& frame = *job.frame;
  const Colours now = ArgbColours(frame);
  const int clip_h = 240 * scale;
  int x0 = 0, y0 = 0, x1 = kFrameW, y1 = kFrameH;
  if (job.previous) {
    const Colours before = ArgbColours(*job.previous);
    x0 = kFrameW, y0 = kFrameH, x1 = 0, y1 = 0;
    for (int y = 0; y < kFrameH; ++y) {
      const std::uint8_t* a = &frame.pixels[static_cast<std::size_t>(y * kFrameW)];
      const std::uint8_t* b = &job.previous->pixels[static_cast<std::size_t>(y * kFrameW)];
      auto differs = [&](int x) { return now[a[x]] != before[b[x]]; };
      int left = 0;
      while (left < kFrameW && !differs(left)) ++left;
      if (left == kFrameW) continue;
      int right = kFrameW;
      while (!differs(right - 1)) --right;
      x0 = std::min(x0, left);
      x1 = std::max(x1, right);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
    // Nothing changed: one pixel stands in for the frame, which the
    // assembly folds into the one before.
    if (x1 == 0) {
      job.same = true;
      x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    }
  }
  const int left = (scale * x0) & ~1;
  const int top = FirstClipRow(y0, clip_h) & ~1;
  const int right = scale * x1;
  const int bottom = FirstClipRow(y1, clip_h);
  job.x = left;
  job.y = top;

  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    job.error = "the WebP library is not the version this program was built with";
    return;
  }
  config.lossless = 1;
  config.exact = 1;
  config.method = 1;
  config.quality = 0;
  picture.use_argb = 1;
  picture.width = right - left;
  picture.height = bottom - top;
  picture.writer = AppendBytes;
  picture.custom_ptr = &job.bytes;
  if (!WebPValidateConfig(&config) || !WebPPictureAlloc(&picture)) {
    job.error = "out of memory";
    return;
  }
  const auto stride = static_cast<std::size_t>(picture.argb_stride);
  const auto width = static_cast<std::size_t>(picture.width);
  for (int r = top; r < bottom; ++r) {
    std::uint32_t* out = picture.argb + static_cast<std::size_t>(r - top) * stride;
    const int y = r * kFrameH / clip_h;
    if (r > top && (r - 1) * kFrameH / clip_h == y) {
      std::memcpy(out, out - stride, width * sizeof *out);  // the same frame row again
      continue;
    }
    const std::uint8_t* row = &frame.pixels[static_cast<std::size_t>(y * kFrameW)];
    for (int c = left; c < right; ++c) out[c - left] = now[row[c / scale]];
  }
  if (!WebPEncode(&config, &picture)) job.error = "the WebP library could not encode a frame";
  WebPPictureFree(&picture);
}

class WebpClip final : public FrameSink {
 public:
  // The slowest of the writers takes every core the machine has but the
  // flight's, up to sixteen.
  WebpClip(std::string path, const SinkOptions& clip)
      : path_(std::move(path)), clip_(clip), pool_(16, 2) {}

  ~WebpClip() override { pool_.Stop(); }  // not finished: abandoned, with its temporary file

  bool Open(std::string* error) {
    std::string reason;
    if (!file_.Open(path_, &reason)) {
      *error = Message(reason);
      return false;
    }
    return true;
  }

  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override {
    if (failed_) return false;
    if (pass < clip_.first_pass || pass > clip_.last_pass) return true;
    // Every other frame shown, the first included.
    if (given_++ % 2 != 0) return true;
    if (jobs_.empty() && !Begin()) return false;
    try {
      return AddKept(pass, pixels, palette);
    } catch (const std::bad_alloc&) {
      // This clip's failure, not the run's end: the host finishes it, and
      // its temporary file goes, as soon as it is told.
      Fail("out of memory");
      return false;
    }
  }

  bool Failed(std::string* error) override {
    if (!failed_) return false;
    if (error != nullptr) *error = error_;  // set before the flag, and never again
    return true;
  }

  void SetFlight(std::uint16_t seed, const std::vector<KeyEvent>& flight) override {
    if (jobs_.empty()) return;
    try {
      note_ = FlightNote(seed, flight, last_kept_pass_);
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    }
  }

  bool Finish(std::string* error) override {
    pool_.Wait();
    previous_.reset();
    if (jobs_.empty()) Fail("no frame was shown");
    WebPData data;
    WebPDataInit(&data);
    try {
      if (!failed_) Assemble(&data);
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    }
    if (!failed_ && std::fwrite(data.bytes, 1, data.size, file_.file()) != data.size) {
      Fail(std::strerror(errno != 0 ? errno : EIO));
    }
    WebPDataClear(&data);
    jobs_.clear();
    std::string reason;
    if (!failed_ && !file_.Commit(&reason)) Fail(reason);
    if (failed_) {
      file_.Abandon();  // at once, not when the clip is destroyed
      *error = error_;
      return false;
    }
    return true;
  }

 private:
  // A frame the clip keeps, queued for encoding.
  bool AddKept(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) {
    last_kept_pass_ = pass;
    std::shared_ptr<Frame> frame(new Frame);  // not zeroed first: every byte is copied in
    std::memcpy(frame->pixels.data(), pixels, kFrameBytes);
    std::memcpy(frame->palette.data(), palette, frame->palette.size());
    auto job = std::make_shared<Job>();
    job->frame = frame;
    job->previous = std::move(previous_);
    const std::uint64_t k = jobs_.size();
    job->duration_ms = static_cast<int>(10 * (ClipFrameStartCs(k + 1) - ClipFrameStartCs(k)));
    previous_ = std::move(frame);
    jobs_.push_back(job);
    const int scale = clip_.scale;
    pool_.Submit([job, scale] {
      try {
        EncodeJob(*job, scale);
      } catch (const std::bad_alloc&) {
        job->bytes = {};
        job->error = "out of memory";  // this clip's failure, not the run's end
      }
      job->frame.reset();  // the next job holds it while it needs it
      job->previous.reset();
    });
    return true;
  }

  std::string Message(const std::string& reason) const {
    return "cannot write " + path_ + ": " + reason + "; " + clip_.advice;
  }

  // Only on the caller's thread: the message is set before the flag, and
  // only once.
  void Fail(const std::string& reason) {
    if (failed_) return;
    error_ = Message(reason);
    failed_ = true;
  }

  // The library, opened with the first frame.
  bool Begin() {
    std::string reason;
    if (!LoadWebpLibrary(&reason)) {
      error_ = "cannot write " + path_ + ": " + reason;
      failed_ = true;
      return false;
    }
    return true;
  }

  // The file: the canvas, the loop, each frame at its place drawn over
  // what was there, in order, and the flight as the XMP chunk.
  void Assemble(WebPData* data) {
    for (const auto& job : jobs_) {
      if (job->error != nullptr) {
        Fail(job->error);
        return;
      }
    }
    WebPMux* mux = WebPMuxNew();
    if (mux == nullptr) {
      Fail("out of memory");
      return;
    }
    const int width = 320 * clip_.scale;
    const int height = 240 * clip_.scale;
    WebPMuxAnimParams loop{};
    loop.bgcolor = 0xFF000000u;
    loop.loop_count = 0;  // forever
    bool ok = WebPMuxSetCanvasSize(mux, width, height) == WEBP_MUX_OK &&
              WebPMuxSetAnimationParams(mux, &loop) == WEBP_MUX_OK;
    for (std::size_t i = 0; ok && i < jobs_.size();) {
      const Job& job = *jobs_[i];
      // The frames after it that change nothing show it longer.
      int duration = job.duration_ms;
      for (++i;
           i < jobs_.size() && jobs_[i]->same && duration <= kMaxDurationMs - jobs_[i]->duration_ms;
           ++i) {
        duration += jobs_[i]->duration_ms;
      }
      WebPMuxFrameInfo info{};
      info.bitstream = WebPData{job.bytes.data(), job.bytes.size()};
      info.x_offset = job.x;
      info.y_offset = job.y;
      info.duration = duration;
      info.id = WEBP_CHUNK_ANMF;
      info.dispose_method = WEBP_MUX_DISPOSE_NONE;
      info.blend_method = WEBP_MUX_NO_BLEND;
      ok = WebPMuxPushFrame(mux, &info, 0) == WEBP_MUX_OK;
    }
    const std::string xmp = note_.empty() ? std::string() : FlightXmp(note_);
    const WebPData chunk{reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
    if (ok && !xmp.empty()) ok = WebPMuxSetChunk(mux, "XMP ", &chunk, 0) == WEBP_MUX_OK;
    if (ok) ok = WebPMuxAssemble(mux, data) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) Fail("the WebP library could not assemble the clip");
  }

  const std::string path_;
  const SinkOptions clip_;
  AtomicFile file_;
  std::string note_;
  std::uint64_t given_ = 0;
  std::uint32_t last_kept_pass_ = 0;

  std::shared_ptr<const Frame> previous_;
  std::vector<std::shared_ptr<Job>> jobs_;  // every clip frame, in order

  std::atomic<bool> failed_{false};
  std::string error_;  // the first failure
  WorkerPool pool_;
};

}  // namespace

std::unique_ptr<FrameSink> OpenWebpClip(const std::string& path, const SinkOptions& clip,
                                        std::string* error) {
  auto writer = std::make_unique<WebpClip>(path, clip);
  if (!writer->Open(error)) return nullptr;
  return writer;
}

}  // namespace formats
