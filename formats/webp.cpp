#include "formats/webp.h"

#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "formats/flight_note.h"
#include "formats/gif.h"
#include "formats/palette.h"
#include "formats/webp_loader.h"
#include "os/atomic_file.h"
#include "os/pool.h"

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

// One clip frame: encoded on a worker into a WebP image of the part of
// the canvas it changes, then placed by the file's assembly.
struct Job {
  std::shared_ptr<const Frame> frame;
  std::shared_ptr<const Frame> previous;  // null: the whole canvas
  int duration_ms = 0;

  std::vector<std::uint8_t> bytes;  // a still WebP of the changed rectangle
  int x = 0, y = 0;                 // its place on the canvas
  int width = 0, height = 0;        // and its size
  bool same = false;                // nothing changed: a longer showing of the one before
  const char* error = nullptr;      // why it could not be encoded
  bool done = false;                // encoded (or failed), under the clip's lock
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
  job.width = right - left;
  job.height = bottom - top;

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
    const int y = FrameRowOf(r, clip_h);
    if (r > top && FrameRowOf(r - 1, clip_h) == y) {
      std::memcpy(out, out - stride, width * sizeof *out);  // the same frame row again
      continue;
    }
    const std::uint8_t* row = &frame.pixels[static_cast<std::size_t>(y * kFrameW)];
    for (int c = left; c < right; ++c) out[c - left] = now[row[c / scale]];
  }
  if (!WebPEncode(&config, &picture)) job.error = "the WebP library could not encode a frame";
  WebPPictureFree(&picture);
}

void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag, std::uint32_t size) {
  out.insert(out.end(), tag, tag + 4);
  PutLE(out, size, 4);
}

// The file's layout, as libwebpmux assembles it: the RIFF header, VP8X
// (the flags and the canvas), ANIM (the ground and the loop), one ANMF
// chunk per frame around its VP8L chunk, then the XMP chunk. Only the
// RIFF size and VP8X's flags depend on what comes later; they are
// written last, over the bytes that stood for them.
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kFlagsAt = 20;
constexpr std::uint32_t kAlphaFlag = 0x10;
constexpr std::uint32_t kXmpFlag = 0x04;
constexpr std::uint32_t kAnimationFlag = 0x02;

// The encoders at work at once: up to sixteen, and no more than fit in
// 40 MiB together, however few the cores. libwebp takes and frees most of
// that memory each frame, and an encoder waits in the system while its
// pages come and go, which the others fill: on two cores, sixteen encoders
// made the bench's clip in 1.12 s, two in 1.25. Each
// takes about eight bytes per pixel of the canvas while it encodes (the
// picture, libwebp's copy of it and its hash chains), 5.5 MB at 960 x 720,
// so the largest clips take seven; the file's own bytes are not kept.
unsigned EncodersFor(int scale) {
  constexpr std::size_t kEncodersBytes = std::size_t{40} << 20;
  const std::size_t each = std::size_t{8} * 320 * 240 * static_cast<std::size_t>(scale * scale);
  return static_cast<unsigned>(std::clamp<std::size_t>(kEncodersBytes / each, 1, 16));
}

class WebpClip final : public FrameSink {
 public:
  WebpClip(std::string path, const SinkOptions& clip)
      : path_(std::move(path)), clip_(clip),
        pool_(EncodersFor(clip.scale), 2, EncodersFor(clip.scale)) {}

  ~WebpClip() override { pool_.Stop(); }  // not finished: abandoned, with its temporary file

  bool Open(std::string* error) {
    std::string reason;
    if (!file_.Open(path_, &reason)) {
      *error = Message(reason);
      return false;
    }
    // A file of its own is written as the frames come, and its header
    // mended at the end. What is written straight into (a pipe, a device)
    // cannot be gone back over: its bytes are kept until the end.
    streamed_ = !os::WrittenInPlace(path_);
    return true;
  }

  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override {
    if (failed_) return false;
    if (!passes_.Keeps(pass)) return true;
    if (frames_ == 0 && !Begin()) return false;
    try {
      return AddKept(pixels, palette);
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
    if (frames_ == 0) return;
    try {
      note_ = FlightNote(seed, flight, passes_.last_kept());
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    }
  }

  bool Finish(std::string* error) override {
    pool_.Wait();
    previous_.reset();
    if (frames_ == 0 && !failed_) {
      error_ = NoFrameShown(path_, clip_);
      failed_ = true;
    }
    try {
      PlaceEncoded();
      if (!failed_) End();
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    }
    pending_.clear();
    held_.reset();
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
  bool AddKept(const std::uint8_t* pixels, const std::uint8_t* palette) {
    std::shared_ptr<Frame> frame(new Frame);  // not zeroed first: every byte is copied in
    std::memcpy(frame->pixels.data(), pixels, kFrameBytes);
    std::memcpy(frame->palette.data(), palette, frame->palette.size());
    auto job = std::make_shared<Job>();
    job->frame = frame;
    job->previous = std::move(previous_);
    const std::uint64_t k = frames_++;
    job->duration_ms = static_cast<int>(10 * (ClipFrameStartCs(k + 1) - ClipFrameStartCs(k)));
    previous_ = std::move(frame);
    pending_.push_back(job);
    const int scale = clip_.scale;
    pool_.Submit([this, job, scale] {
      try {
        EncodeJob(*job, scale);
      } catch (const std::bad_alloc&) {
        job->bytes = {};
        job->error = "out of memory";  // this clip's failure, not the run's end
      }
      job->frame.reset();  // the next job holds it while it needs it
      job->previous.reset();
      const std::lock_guard lock(done_mutex_);
      job->done = true;
    });
    // The frames encoded ahead of a slow one wait for it in order; a few
    // rounds of the pool at most.
    if (pending_.size() > 6 * std::max<std::size_t>(1, pool_.size()) + 8) pool_.Wait();
    PlaceEncoded();
    return !failed_;
  }

  std::string Message(const std::string& reason) const {
    return os::CannotWrite(path_, reason, clip_.advice);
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
      error_ = os::CannotWrite(path_, reason);
      failed_ = true;
      return false;
    }
    return true;
  }

  // The frames encoded so far, in order: each one that changes nothing
  // shows the one held longer; any other is held in its place, the one
  // before it written.
  void PlaceEncoded() {
    while (!pending_.empty() && !failed_) {
      {
        const std::lock_guard lock(done_mutex_);
        if (!pending_.front()->done) return;
      }
      std::shared_ptr<Job> job = std::move(pending_.front());
      pending_.pop_front();
      if (job->error != nullptr) {
        Fail(job->error);
        return;
      }
      if (held_ && job->same && held_duration_ <= kMaxDurationMs - job->duration_ms) {
        held_duration_ += job->duration_ms;
        continue;
      }
      if (held_) WriteFrame(*held_, held_duration_);
      held_ = std::move(job);
      held_duration_ = held_->duration_ms;
    }
  }

  // The VP8L chunk of a still that WebPEncode made (the RIFF header
  // before it); its alpha bit (the 29th after the signature) marks the
  // file as having alpha.
  std::span<const std::uint8_t> Bitstream(const Job& job) {
    const std::span<const std::uint8_t> still(job.bytes);
    if (still.size() < 12 + 8 + 5 || std::memcmp(&still[12], "VP8L", 4) != 0) {
      Fail("the WebP library made a frame this program does not know");
      return {};
    }
    if ((still[12 + 8 + 4] & 0x10) != 0) alpha_ = true;
    return still.subspan(12);
  }

  // Frame `job`, shown for `duration` ms, as an ANMF chunk; the file's
  // header before the first.
  void WriteFrame(const Job& job, int duration) {
    const std::span<const std::uint8_t> bitstream = Bitstream(job);
    if (failed_) return;
    std::vector<std::uint8_t> out;
    if (written_ == 0) {
      animated_ = true;
      PutTag(out, "RIFF", 0);
      out.insert(out.end(), {'W', 'E', 'B', 'P'});
      PutTag(out, "VP8X", 10);
      PutLE(out, kAnimationFlag, 4);
      PutLE(out, static_cast<std::uint32_t>(320 * clip_.scale - 1), 3);
      PutLE(out, static_cast<std::uint32_t>(240 * clip_.scale - 1), 3);
      PutTag(out, "ANIM", 6);
      PutLE(out, 0xFF000000u, 4);  // a black ground
      PutLE(out, 0, 2);            // looping forever
    }
    PutTag(out, "ANMF", static_cast<std::uint32_t>(16 + bitstream.size()));
    PutLE(out, static_cast<std::uint32_t>(job.x / 2), 3);
    PutLE(out, static_cast<std::uint32_t>(job.y / 2), 3);
    PutLE(out, static_cast<std::uint32_t>(job.width - 1), 3);
    PutLE(out, static_cast<std::uint32_t>(job.height - 1), 3);
    PutLE(out, static_cast<std::uint32_t>(duration), 3);
    out.push_back(2);  // drawn over the canvas without blending, and kept
    Write(out);
    Write(bitstream);
  }

  // The last frame, the flight and the header's sizes and flags. A clip of
  // one frame (the whole canvas) is a still, as libwebpmux makes it.
  void End() {
    const std::string xmp = note_.empty() ? std::string() : FlightXmp(note_);
    std::vector<std::uint8_t> out;
    if (written_ == 0) {
      const std::span<const std::uint8_t> bitstream = Bitstream(*held_);
      if (failed_) return;
      PutTag(out, "RIFF", 0);
      out.insert(out.end(), {'W', 'E', 'B', 'P'});
      if (!xmp.empty()) {  // else the plain form, without VP8X
        PutTag(out, "VP8X", 10);
        PutLE(out, 0, 4);
        PutLE(out, static_cast<std::uint32_t>(held_->width - 1), 3);
        PutLE(out, static_cast<std::uint32_t>(held_->height - 1), 3);
      }
      Write(out);
      Write(bitstream);
    } else {
      WriteFrame(*held_, held_duration_);
    }
    out.clear();
    if (!xmp.empty()) {
      PutTag(out, "XMP ", static_cast<std::uint32_t>(xmp.size()));
      out.insert(out.end(), xmp.begin(), xmp.end());
      if (xmp.size() % 2 != 0) out.push_back(0);
      Write(out);
    }
    if (failed_) return;
    if (written_ - 8 > UINT32_MAX) {
      Fail("the clip is larger than a WebP file can be (4 GiB); clip fewer passes");
      return;
    }
    const std::uint32_t flags = (animated_ ? kAnimationFlag : 0) | (xmp.empty() ? 0 : kXmpFlag) |
                                (alpha_ ? kAlphaFlag : 0);
    std::vector<std::uint8_t> size;
    PutLE(size, static_cast<std::uint32_t>(written_ - 8), 4);
    std::vector<std::uint8_t> flag_bytes;
    PutLE(flag_bytes, flags, 4);
    const bool has_vp8x = animated_ || !xmp.empty();
    if (!streamed_) {
      std::copy(size.begin(), size.end(), kept_.begin() + kRiffSizeAt);
      if (has_vp8x) std::copy(flag_bytes.begin(), flag_bytes.end(), kept_.begin() + kFlagsAt);
      if (std::fwrite(kept_.data(), 1, kept_.size(), file_.file()) != kept_.size()) {
        Fail(std::strerror(errno != 0 ? errno : EIO));
      }
      kept_ = {};
      return;
    }
    const auto patch = [&](std::size_t at, const std::vector<std::uint8_t>& bytes) {
      return std::fseek(file_.file(), static_cast<long>(at), SEEK_SET) == 0 &&
             std::fwrite(bytes.data(), 1, bytes.size(), file_.file()) == bytes.size();
    };
    if (!patch(kRiffSizeAt, size) || (has_vp8x && !patch(kFlagsAt, flag_bytes))) {
      Fail(std::strerror(errno != 0 ? errno : EIO));
    }
  }

  void Write(std::span<const std::uint8_t> bytes) {
    if (failed_) return;
    written_ += bytes.size();
    if (!streamed_) {
      kept_.insert(kept_.end(), bytes.begin(), bytes.end());
      return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.file()) != bytes.size()) {
      Fail(std::strerror(errno != 0 ? errno : EIO));
    }
  }

  const std::string path_;
  const SinkOptions clip_;
  os::AtomicFile file_;
  bool streamed_ = true;
  std::string note_;
  PictureClipPasses passes_{clip_};  // which frames given it keeps
  std::uint64_t frames_ = 0;         // clip frames given

  std::shared_ptr<const Frame> previous_;
  std::deque<std::shared_ptr<Job>> pending_;  // given, not yet placed, in order
  std::mutex done_mutex_;                     // guards each job's `done`
  std::shared_ptr<Job> held_;                 // the last frame placed, not yet written
  int held_duration_ = 0;

  std::uint64_t written_ = 0;       // the file's bytes so far
  std::vector<std::uint8_t> kept_;  // those, when the file cannot be gone back over
  bool animated_ = false;
  bool alpha_ = false;

  std::atomic<bool> failed_{false};
  std::string error_;  // the first failure
  os::WorkerPool pool_;
};

}  // namespace

std::unique_ptr<FrameSink> OpenWebpClip(const std::string& path, const SinkOptions& clip,
                                        std::string* error) {
  auto writer = std::make_unique<WebpClip>(path, clip);
  if (!writer->Open(error)) return nullptr;
  return writer;
}

}  // namespace formats
