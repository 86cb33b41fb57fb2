#include "formats/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include <condition_variable>
#include <mutex>
#include <new>

#include "formats/flight_note.h"
#include "formats/gif_loader.h"
#include "formats/gif_lzw.h"
#include "formats/palette.h"
#include "os/atomic_file.h"
#include "os/pool.h"
#include "os/spares.h"

namespace formats {
namespace {

constexpr int kFrameW = 320;
constexpr int kFrameH = 200;
constexpr int kMaxScale = 3;
constexpr std::size_t kFrameBytes = std::size_t{kFrameW} * kFrameH;
constexpr std::size_t kPaletteBytes = 768;

using Palette = std::array<std::uint8_t, kPaletteBytes>;

struct Frame {
  std::array<std::uint8_t, kFrameBytes> pixels;
  Palette palette;
};

GifColorType Widen(const std::uint8_t* rgb) {
  return GifColorType{WidenDac(rgb[0]), WidenDac(rgb[1]), WidenDac(rgb[2])};
}

// giflib's words for an error code; it has none for some (null).
std::string GifReason(int code) {
  const char* words = GifErrorString(code);
  return words != nullptr ? words : "the GIF library failed (" + std::to_string(code) + ")";
}

ColorMapObject* MakeColourMap(const Palette& palette) {
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = Widen(&palette[static_cast<std::size_t>(3 * i)]);
  return GifMakeMapObject(256, colours);
}

// One clip frame on its way to the file.
struct Job {
  std::shared_ptr<const Frame> frame;
  std::shared_ptr<const Frame> previous;  // null: store the frame whole
  bool local_colours = false;             // its palette is not the global table
  int scale = 2;                          // clip pixels across for each frame pixel
  int delay_cs = 0;
  std::vector<GifByteType> bytes;  // the frame's blocks as they go in the file
  std::string error;               // why it could not be encoded
  bool out_of_memory = false;      // it could not for want of memory
  bool done = false;
};

// The part of a frame to store: frame pixels [x0, x1) x [y0, y1).
struct Rect {
  int x0 = 0, y0 = 0, x1 = kFrameW, y1 = kFrameH;
};

Rect ChangedRect(const Frame& frame, const Frame& previous) {
  Rect r{kFrameW, kFrameH, 0, 0};
  for (int y = 0; y < kFrameH; ++y) {
    const std::uint8_t* a = &frame.pixels[static_cast<std::size_t>(y * kFrameW)];
    const std::uint8_t* b = &previous.pixels[static_cast<std::size_t>(y * kFrameW)];
    if (std::memcmp(a, b, kFrameW) == 0) continue;
    int left = 0;
    while (a[left] == b[left]) ++left;
    int right = kFrameW;
    while (a[right - 1] == b[right - 1]) --right;
    r.x0 = std::min(r.x0, left);
    r.x1 = std::max(r.x1, right);
    r.y0 = std::min(r.y0, y);
    r.y1 = std::max(r.y1, y + 1);
  }
  // Nothing changed: the frame still takes its place in time, as one
  // transparent pixel.
  if (r.x1 == 0) r = Rect{0, 0, 1, 1};
  return r;
}

// Frame pixels `in` [0, n), each `scale` clip pixels across, into `out`.
void Stretch(const std::uint8_t* in, int n, int scale, std::uint8_t* out) {
  const auto count = static_cast<std::size_t>(n);
  switch (scale) {
    case 1:
      std::memcpy(out, in, count);
      break;
    case 2:
      for (std::size_t x = 0; x < count; ++x) out[2 * x] = out[2 * x + 1] = in[x];
      break;
    default:
      for (std::size_t x = 0; x < count; ++x) {
        std::fill_n(out + x * static_cast<std::size_t>(scale), scale, in[x]);
      }
  }
}

// A giflib handle that writes into memory: each frame's blocks are made
// apart from the file, so frames can be encoded side by side and then
// written in order. The handle's own header is never used.
class FrameEncoder {
 public:
  FrameEncoder() = default;
  ~FrameEncoder() { Close(); }
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // The job's frame into job.bytes, or job.error set.
  void Encode(Job& job) {
    out_ = &job.bytes;
    EncodeFrame(job);
    out_ = nullptr;  // the job may be gone when the handle writes its trailer
  }

 private:
  void EncodeFrame(Job& job) {
    if (!Begin(&job.error)) return;
    job.bytes.clear();
    const Frame& frame = *job.frame;
    const Rect rect = job.previous ? ChangedRect(frame, *job.previous) : Rect{};
    const int scale = job.scale;
    const int clip_h = 240 * scale;

    // Unchanged pixels inside the rectangle may become an index that no
    // changed pixel uses, when there is one and when that makes the frame
    // smaller. Runs of one index along the clip's rows stand in for the
    // encoded size: for a mesh that moves all over, the lines left where
    // they were make longer strings than holes in them do, and storing
    // them is smaller by a fifth.
    int transparent = NO_TRANSPARENT_COLOR;
    if (job.previous) {
      long runs_stored = 0, runs_holed = 0;
      const int n = rect.x1 - rect.x0;
      for (int y = rect.y0; y < rect.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y * kFrameW + rect.x0);
        const std::uint8_t* a = &frame.pixels[row];
        const std::uint8_t* b = &job.previous->pixels[row];
        // A run of the row as it is starts where a pixel differs from the
        // one before; one of the row with holes, also where a pixel
        // changed and the one before did not, or the other way round.
        int stored = 1, holed = 1;
        for (int x = 1; x < n; ++x) {
          const int changed = a[x] != b[x];
          const int changed_before = a[x - 1] != b[x - 1];
          const int differs = a[x] != a[x - 1];
          stored += differs;
          holed += (changed ^ changed_before) | (changed & differs);
        }
        const int repeats = FirstClipRow(y + 1, clip_h) - FirstClipRow(y, clip_h);
        runs_stored += stored * repeats;
        runs_holed += holed * repeats;
      }
      // Then, only when holes would pay, the colours the changed pixels
      // use, for one they leave free.
      if (runs_holed <= runs_stored) {
        std::array<bool, 257> used{};  // [256]: the unchanged pixels
        for (int y = rect.y0; y < rect.y1; ++y) {
          const std::size_t row = static_cast<std::size_t>(y * kFrameW + rect.x0);
          const std::uint8_t* a = &frame.pixels[row];
          const std::uint8_t* b = &job.previous->pixels[row];
          for (int x = 0; x < n; ++x) used[a[x] != b[x] ? a[x] : 256] = true;
        }
        const auto unused = std::find(used.begin(), used.end() - 1, false);
        if (unused != used.end() - 1) transparent = static_cast<int>(unused - used.begin());
      }
    }

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
    control.UserInputFlag = false;
    control.DelayTime = job.delay_cs;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const std::size_t extension_size = EGifGCBToExtension(&control, extension);

    ColorMapObject* local = job.local_colours ? MakeColourMap(frame.palette) : nullptr;
    // giflib keeps its copy of the last image's local table, and forgets it
    // without freeing it when the next image has none.
    if (local == nullptr && gif_->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    const int top = FirstClipRow(rect.y0, clip_h);
    const int bottom = FirstClipRow(rect.y1, clip_h);
    const int width = scale * (rect.x1 - rect.x0);
    bool ok = (!job.local_colours || local != nullptr) &&
              EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension_size),
                               extension) == GIF_OK &&
              EGifPutImageDesc(gif_, scale * rect.x0, top, width, bottom - top, false, local) ==
                  GIF_OK;
    if (local != nullptr) GifFreeMapObject(local);

    // The image data by our own compressor (formats/gif_lzw.h), giflib's
    // bytes; giflib has written the code size and takes the sub-blocks.
    if (ok) {
      lzw_.Begin(8);
      // Each frame row's clip rows handed over as one: a run of one pixel
      // goes on from a row to the next.
      const auto clip_width = static_cast<std::size_t>(width);
      rows_.resize(clip_width * static_cast<std::size_t>((clip_h + kFrameH - 1) / kFrameH));
      for (int y = rect.y0; y < rect.y1; ++y) {
        const auto copies =
            static_cast<std::size_t>(FirstClipRow(y + 1, clip_h) - FirstClipRow(y, clip_h));
        const std::size_t row = static_cast<std::size_t>(y * kFrameW + rect.x0);
        const std::uint8_t* shown = &frame.pixels[row];
        if (transparent != NO_TRANSPARENT_COLOR) {
          const std::uint8_t* before = &job.previous->pixels[row];
          const auto hole = static_cast<std::uint8_t>(transparent);
          for (int x = 0; x < rect.x1 - rect.x0; ++x) {
            holed_[static_cast<std::size_t>(x)] = shown[x] == before[x] ? hole : shown[x];
          }
          shown = holed_.data();
        }
        Stretch(shown, rect.x1 - rect.x0, scale, rows_.data());
        for (std::size_t c = 1; c < copies; ++c) {
          std::memcpy(rows_.data() + c * clip_width, rows_.data(), clip_width);
        }
        lzw_.Add(rows_.data(), copies * clip_width);
      }
      data_.clear();
      lzw_.Finish(&data_);
      for (std::size_t at = 1; ok && data_[at] != 0; at += data_[at] + std::size_t{1}) {
        ok = EGifPutCodeNext(gif_, &data_[at]) == GIF_OK;
      }
      ok = ok && EGifPutCodeNext(gif_, nullptr) == GIF_OK;
    }
    if (!ok) {
      if (out_of_memory_) {
        job.out_of_memory = true;
      } else {
        job.error = GifReason(gif_->Error);
      }
      out_of_memory_ = false;
      // A handle that failed mid-image cannot take another one.
      Close();
    }
  }

  // Called by giflib, which no exception may cross: memory that runs out
  // is a short write, told by the flag.
  static int Append(GifFileType* gif, const GifByteType* bytes, int n) {
    auto* self = static_cast<FrameEncoder*>(gif->UserData);
    try {
      if (self->out_ != nullptr) self->out_->insert(self->out_->end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
      self->out_of_memory_ = true;
      return 0;
    }
    return n;
  }

  bool Begin(std::string* error) {
    if (gif_ != nullptr) return true;
    int code = 0;
    gif_ = EGifOpen(this, Append, &code);
    if (gif_ == nullptr) {
      *error = GifReason(code);
      return false;
    }
    // Image descriptors without a local table need a global one to exist;
    // its colours do not matter here, nor its size, the largest clip's.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    const bool ok = map != nullptr &&
                    EGifPutScreenDesc(gif_, 320 * kMaxScale, 240 * kMaxScale, 8, 0, map) == GIF_OK;
    if (map != nullptr) GifFreeMapObject(map);
    if (!ok) {
      *error = GifReason(gif_->Error);
      Close();
    }
    return ok;
  }

  void Close() {
    if (gif_ == nullptr) return;
    int code = 0;
    EGifCloseFile(gif_, &code);
    gif_ = nullptr;
  }

  GifFileType* gif_ = nullptr;
  GifLzw lzw_;
  std::array<std::uint8_t, kFrameW> holed_{};  // a frame row, its pixels kept made transparent
  std::vector<std::uint8_t> rows_;             // a frame row's clip rows
  std::vector<std::uint8_t> data_;             // the image data, code size first
  std::vector<GifByteType>* out_ = nullptr;
  bool out_of_memory_ = false;
};

}  // namespace

struct GifClip::State {
  std::string path;
  SinkOptions clip;
  std::string note;  // the flight, written as a comment before the trailer
  os::AtomicFile file;
  GifFileType* gif = nullptr;  // the file's own handle: header, loop, trailer
  int write_errno = 0;

  Palette global{};
  std::shared_ptr<const Frame> previous;
  PictureClipPasses passes;  // which frames given it keeps
  std::uint64_t kept = 0;

  std::atomic<bool> failed{false};
  std::string error;  // the first failure
  // The message for memory that runs out, made while there is some.
  std::string out_of_memory;

  // Frames are encoded side by side by the pool and written in clip
  // order, by whichever worker finishes the one that is next.
  std::mutex mutex;
  std::condition_variable room;               // a job written
  std::deque<std::shared_ptr<Job>> in_order;  // queued, in clip order, until written
  std::size_t max_in_flight = 1;
  // A giflib handle for each frame encoded at once, kept from frame to
  // frame.
  os::Spares<FrameEncoder> encoders;
  std::unique_ptr<os::WorkerPool> pool;

  // Called by the workers under the mutex, and by the caller's thread
  // only while no worker writes (the first frame, Finish): the message is
  // set before the flag, and only once.
  void Fail(const std::string& reason) {
    if (failed) return;
    try {
      error = os::CannotWrite(path, reason, clip.advice);
    } catch (const std::bad_alloc&) {
      error.swap(out_of_memory);  // no memory for another message
    }
    failed = true;
  }
  // Memory ran out: this clip's failure, not the run's end.
  void FailOutOfMemory() {
    if (failed) return;
    error.swap(out_of_memory);
    failed = true;
  }

  static int WriteToFile(GifFileType* g, const GifByteType* bytes, int n) {
    auto* self = static_cast<State*>(g->UserData);
    errno = 0;
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(n),
                                            self->file.file());
    if (written != static_cast<std::size_t>(n) && self->write_errno == 0) {
      self->write_errno = errno != 0 ? errno : EIO;
    }
    return static_cast<int>(written);
  }

  std::string WriteReason(int gif_error) const {
    return write_errno != 0 ? std::strerror(write_errno) : GifReason(gif_error);
  }

  // The header, the screen with the global colour table, the loop.
  bool Begin(const Palette& palette) {
    int code = 0;
    gif = EGifOpen(this, WriteToFile, &code);
    if (gif == nullptr) {
      Fail(GifReason(code));
      return false;
    }
    EGifSetGifVersion(gif, true);
    global = palette;
    ColorMapObject* map = MakeColourMap(palette);
    static const GifByteType kLoopForever[3] = {1, 0, 0};  // sub-block 1: loop count 0
    const bool ok = map != nullptr &&
                    EGifPutScreenDesc(gif, 320 * clip.scale, 240 * clip.scale, 8, 0, map) ==
                        GIF_OK &&
                    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
                    EGifPutExtensionBlock(gif, 3, kLoopForever) == GIF_OK &&
                    EGifPutExtensionTrailer(gif) == GIF_OK;
    if (map != nullptr) GifFreeMapObject(map);
    if (!ok) Fail(WriteReason(gif->Error));
    return ok;
  }

  // A finished job's blocks into the file, in clip order.
  void Write(Job& job) {
    if (failed) return;
    if (job.out_of_memory) {
      FailOutOfMemory();
      return;
    }
    if (!job.error.empty()) {
      Fail(job.error);
      return;
    }
    if (std::fwrite(job.bytes.data(), 1, job.bytes.size(), file.file()) != job.bytes.size()) {
      Fail(std::strerror(errno != 0 ? errno : EIO));
    }
  }

  // On a worker: the job's frame encoded, then every finished job at the
  // head of the clip written.
  void Encode(const std::shared_ptr<Job>& job) {
    try {
      if (!failed) encoders.Take()->Encode(*job);
    } catch (const std::bad_alloc&) {
      job->bytes = {};
      job->out_of_memory = true;
    }
    std::lock_guard lock(mutex);
    job->done = true;
    bool wrote = false;
    while (!in_order.empty() && in_order.front()->done) {
      Write(*in_order.front());
      in_order.pop_front();
      wrote = true;
    }
    if (wrote) room.notify_all();
  }

  void StopWorkers() {
    if (pool) pool->Wait();
    pool.reset();
  }

  // Stops the work; the temporary file goes with the state.
  void Abandon() {
    if (pool) pool->Stop();
    pool.reset();
    CloseGif(nullptr);
  }

  // Writes the trailer (into a file that may yet be abandoned) and frees
  // the handle; false with *code when the trailer could not be written.
  bool CloseGif(int* code) {
    if (gif == nullptr) return true;
    int ignored = 0;
    const bool ok = EGifCloseFile(gif, code != nullptr ? code : &ignored) == GIF_OK;
    gif = nullptr;
    return ok;
  }

  void Queue(const std::shared_ptr<Job>& job) {
    {
      std::unique_lock lock(mutex);
      room.wait(lock, [&] { return in_order.size() < max_in_flight; });
      in_order.push_back(job);
    }
    pool->Submit([this, job] { Encode(job); });
  }
};

GifClip::GifClip() = default;

GifClip::~GifClip() {
  if (state_) state_->Abandon();
}

bool GifClip::Open(const std::string& path, const SinkOptions& clip, std::string* error) {
  if (state_) state_->Abandon();
  state_ = std::make_unique<State>();
  state_->path = path;
  state_->clip = clip;
  state_->passes = PictureClipPasses(clip);
  state_->out_of_memory = os::CannotWrite(path, "out of memory", clip.advice);
  std::string reason;
  if (!LoadGifLibrary(&reason)) {
    *error = os::CannotWrite(path, reason);
    state_.reset();
    return false;
  }
  if (!state_->file.Open(path, &reason)) {
    *error = os::CannotWrite(path, reason, clip.advice);
    state_.reset();
    return false;
  }
  // At most eight workers, one core left to the flight: encoding is most
  // of a clip's cost (about 1.3 ms a clip frame of a moving flight).
  state_->pool = std::make_unique<os::WorkerPool>(8, 2);
  state_->max_in_flight = 2 * state_->pool->size() + 2;
  return true;
}

bool GifClip::AddKeptFrame(const std::uint8_t* pixels, const std::uint8_t* palette) {
  State& s = *state_;
  std::shared_ptr<Frame> frame(new Frame);  // not zeroed first: every byte is copied in
  std::memcpy(frame->pixels.data(), pixels, kFrameBytes);
  std::memcpy(frame->palette.data(), palette, kPaletteBytes);
  if (s.kept == 0 && !s.Begin(frame->palette)) return false;

  auto job = std::make_shared<Job>();
  job->frame = frame;
  job->local_colours = frame->palette != s.global;
  job->scale = s.clip.scale;
  // A new palette recolours every pixel: no part of the last frame stands.
  if (s.previous && s.previous->palette == frame->palette) job->previous = s.previous;
  job->delay_cs = static_cast<int>(ClipFrameStartCs(s.kept + 1) - ClipFrameStartCs(s.kept));
  s.previous = std::move(frame);
  ++s.kept;
  s.Queue(job);
  return !s.failed;
}

bool GifClip::Failed(std::string* error) {
  if (!state_ || !state_->failed) return false;
  if (error != nullptr) *error = state_->error;  // set before the flag, and never again
  return true;
}

bool GifClip::Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) {
  if (!state_) return false;
  State& s = *state_;
  if (s.failed) return false;
  if (!s.passes.Keeps(pass)) return true;
  try {
    return AddKeptFrame(pixels, palette);
  } catch (const std::bad_alloc&) {
    // This clip's failure, not the run's end: the host finishes it, and
    // its temporary file goes, as soon as it is told.
    std::lock_guard lock(s.mutex);
    s.FailOutOfMemory();
    return false;
  }
}

void GifClip::SetFlight(std::uint16_t seed, const std::vector<KeyEvent>& flight) {
  if (!state_ || state_->kept == 0) return;
  try {
    state_->note = FlightNote(seed, flight, state_->passes.last_kept());
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(state_->mutex);
    state_->FailOutOfMemory();
  }
}

std::unique_ptr<FrameSink> OpenGifClip(const std::string& path, const SinkOptions& clip,
                                       std::string* error) {
  auto writer = std::make_unique<GifClip>();
  if (!writer->Open(path, clip, error)) return nullptr;
  return writer;
}

bool GifClip::Finish(std::string* error) {
  if (!state_) {
    *error = "no clip is being written";
    return false;
  }
  std::unique_ptr<State> s = std::move(state_);
  s->StopWorkers();
  if (s->kept == 0) {
    s->error = NoFrameShown(s->path, s->clip);
    s->failed = true;
  }
  if (!s->failed && !s->note.empty() && EGifPutComment(s->gif, s->note.c_str()) != GIF_OK) {
    s->Fail(s->WriteReason(s->gif->Error));
  }
  int code = 0;
  // giflib does not tell every failed write of the trailer: the file's own
  // count does.
  if (!s->CloseGif(&code) || s->write_errno != 0) s->Fail(s->WriteReason(code));
  std::string reason;
  if (!s->failed && !s->file.Commit(&reason)) s->Fail(reason);
  if (s->failed) {
    *error = s->error;
    return false;
  }
  return true;
}

}  // namespace formats
