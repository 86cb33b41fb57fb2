#include "formats/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "formats/flight_note.h"
#include "formats/video_loader.h"
#include "formats/video_picture.h"
#include "os/atomic_file.h"
#include "os/cores.h"
#include "os/pool.h"
#include "os/work_file.h"

namespace formats {
namespace {

constexpr int kFrameW = 320;
constexpr int kFrameH = 200;
constexpr std::size_t kFrameBytes = std::size_t{kFrameW} * kFrameH;
// One pass of the retrace, in seconds: 800 x 449 dots of 25.175 MHz.
constexpr AVRational kPass{1796, 125875};
// The 4:3 screen shown by 320 x 200 square blocks: each is 5/6 as wide
// as high.
constexpr AVRational kSampleAspect{5, 6};

struct Frame {
  std::array<std::uint8_t, kFrameBytes> pixels;
  std::array<std::uint8_t, 768> palette;
};

// The frame into a picture of the encoder's (video_picture.h).
void FillPicture(const Frame& frame, int scale, AVFrame* picture) {
  FillYuv420(frame.pixels.data(), frame.palette.data(), scale, picture->data, picture->linesize);
}

// The clip's work file (os/work_file.h): a temporary of its own, read and
// written at any place, that the muxer writes the container into as the
// packets come (the MP4 muxer reads back what it wrote to move its index
// to the front), copied at the end into the temporary-then-rename writer
// in one sequential pass, which a pipe or a device takes too. Its bytes
// are on disk, not in memory, however long the clip.
struct WorkFile {
  std::FILE* file = nullptr;
  std::int64_t size = 0;  // the end of what was written
  int error = 0;          // the first write's or read's errno
};

// A position of the muxer's in the work file: its writer's and its
// reader's each their own, each put in place before it reads or writes.
struct Cursor {
  WorkFile* file = nullptr;
  std::int64_t at = 0;
};

bool SeekTo(WorkFile* work, std::int64_t at) {
  errno = 0;
  if (os::SeekWorkFile(work->file, at)) return true;
  if (work->error == 0) work->error = errno != 0 ? errno : EIO;
  return false;
}

int WriteWork(void* opaque, std::uint8_t* data, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  WorkFile* work = cursor->file;
  const auto n = static_cast<std::size_t>(size);
  errno = 0;
  if (!SeekTo(work, cursor->at) || std::fwrite(data, 1, n, work->file) != n) {
    if (work->error == 0) work->error = errno != 0 ? errno : EIO;
    return AVERROR(EIO);
  }
  cursor->at += size;
  work->size = std::max(work->size, cursor->at);
  return size;
}

int ReadWork(void* opaque, std::uint8_t* data, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  WorkFile* work = cursor->file;
  if (cursor->at >= work->size) return AVERROR_EOF;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(work->size - cursor->at, size));
  errno = 0;
  if (!SeekTo(work, cursor->at) || std::fread(data, 1, n, work->file) != n) {
    if (work->error == 0) work->error = errno != 0 ? errno : EIO;
    return AVERROR(EIO);
  }
  cursor->at += static_cast<std::int64_t>(n);
  return static_cast<int>(n);
}

std::int64_t SeekWork(void* opaque, std::int64_t offset, int whence) {
  auto* cursor = static_cast<Cursor*>(opaque);
  const std::int64_t size = cursor->file->size;
  if ((whence & AVSEEK_SIZE) != 0) return size;
  std::int64_t to = offset;
  if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) to += cursor->at;
  if ((whence & ~AVSEEK_FORCE) == SEEK_END) to += size;
  if (to < 0) return AVERROR(EINVAL);
  cursor->at = to;
  return to;
}

constexpr int kIoBuffer = 1 << 16;

AVIOContext* OpenCursor(WorkFile* file, bool write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (buffer == nullptr) return nullptr;
  auto* cursor = new Cursor{file, 0};
  AVIOContext* io = avio_alloc_context(buffer, kIoBuffer, write ? 1 : 0, cursor, ReadWork,
                                       write ? WriteWork : nullptr, SeekWork);
  if (io == nullptr) {
    delete cursor;
    av_freep(&buffer);
  }
  return io;
}

void CloseCursor(AVIOContext* io) {
  if (io == nullptr) return;
  delete static_cast<Cursor*>(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

// The muxer's second look at its own file (the MP4 index moved first).
int OpenForReading(AVFormatContext* s, AVIOContext** pb, const char* /*url*/, int flags,
                   AVDictionary** /*options*/) {
  if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(ENOSYS);
  *pb = OpenCursor(static_cast<WorkFile*>(s->opaque), false);
  return *pb == nullptr ? AVERROR(ENOMEM) : 0;
}

int CloseReading(AVFormatContext* /*s*/, AVIOContext* pb) {
  CloseCursor(pb);
  return 0;
}

// `n` bytes of the work file at `at`, or false.
bool ReadAt(WorkFile* work, std::int64_t at, std::uint8_t* data, std::size_t n) {
  return SeekTo(work, at) && std::fread(data, 1, n, work->file) == n;
}

bool WriteAt(WorkFile* work, std::int64_t at, const std::uint8_t* data, std::size_t n) {
  if (!SeekTo(work, at) || std::fwrite(data, 1, n, work->file) != n) return false;
  work->size = std::max(work->size, at + static_cast<std::int64_t>(n));
  return true;
}

// WebM gives the shape as a display size, which FFmpeg makes from the
// sample aspect as (width x 5 / 6, height) rounded: 1067 x 800, not quite
// 4:3. The same shape exactly is (width, height x 6 / 5), 1280 x 960, of
// the same two-byte lengths: put in place in the track's header.
void ExactDisplaySize(int width, int height, std::vector<std::uint8_t>* header) {
  const auto two = [](int v) {
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v & 0xFF)};
  };
  const std::array<std::uint8_t, 2> w = two((width * 5 + 3) / 6), h = two(height);
  const std::array<std::uint8_t, 10> rounded = {0x54, 0xB0, 0x82, w[0], w[1],
                                                0x54, 0xBA, 0x82, h[0], h[1]};
  const auto at = std::search(header->begin(), header->end(), rounded.begin(), rounded.end());
  if (at == header->end()) return;
  const std::array<std::uint8_t, 2> exact_w = two(width), exact_h = two(height * 6 / 5);
  at[3] = exact_w[0];
  at[4] = exact_w[1];
  at[8] = exact_h[0];
  at[9] = exact_h[1];
}

// An EBML element's ID (its marker bits kept, 1 to 4 bytes) and its size
// in the 8-byte form (0x01 and 7 bytes), which every reader takes, then
// its body.
void PutElement(std::uint32_t id, std::string_view body, std::string* out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out->push_back(static_cast<char>((id >> shift) & 0xFF));
  }
  out->push_back('\x01');
  const auto size = static_cast<std::uint64_t>(body.size());
  for (int shift = 48; shift >= 0; shift -= 8) {
    out->push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  out->append(body);
}

// The flight as a WebM's Tags element: one global Tag (its Targets empty)
// with the SimpleTag PLASMASCAPE, as FFmpeg writes a file's own metadata.
std::string WebmTags(std::string_view note) {
  std::string simple, tag, tags;
  PutElement(0x45A3, "PLASMASCAPE", &simple);  // TagName
  PutElement(0x4487, note, &simple);           // TagString
  PutElement(0x63C0, "", &tag);                // Targets
  PutElement(0x67C8, simple, &tag);            // SimpleTag
  PutElement(0x7373, tag, &tags);              // Tag
  std::string out;
  PutElement(0x1254C367, tags, &out);  // Tags
  return out;
}

// Where the Segment's size is in a WebM's first bytes (an EBML header,
// then the Segment's ID and its size in the 8-byte form, as FFmpeg's muxer
// leaves it at its end), or -1.
std::int64_t SegmentSizeAt(const std::vector<std::uint8_t>& header) {
  // The EBML header: its 4-byte ID and a size of 1 to 8 bytes.
  if (header.size() < 5) return -1;
  const std::uint8_t first = header[4];
  int length = 1;
  while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) ++length;
  if (length > 8) return -1;
  std::uint64_t size = first & (0xFFu >> length);
  const std::size_t body = 4 + static_cast<std::size_t>(length);
  if (body > header.size()) return -1;
  for (std::size_t i = 5; i < body; ++i) size = size << 8 | header[i];
  if (size > header.size()) return -1;
  const std::size_t segment = body + static_cast<std::size_t>(size);
  if (segment + 12 > header.size()) return -1;
  const std::array<std::uint8_t, 4> id = {0x18, 0x53, 0x80, 0x67};
  if (!std::equal(id.begin(), id.end(), header.begin() + static_cast<std::ptrdiff_t>(segment)))
    return -1;
  if (header[segment + 4] != 0x01) return -1;
  return static_cast<std::int64_t>(segment + 4);
}

struct Settings {
  const char* container;                // libavformat's muxer
  std::array<const char*, 2> encoders;  // the first one present
  const char* install;                  // what to do without any
  // Encoded a key frame's span at a time, each span by an encoder of its
  // own on a worker of its own, the spans joined in order: VP9's encoder
  // spreads one frame over a few threads only, and its frames refer to
  // none before the key frame. (H.264's B-frames reorder the frames across
  // a span's end; x264's own threads keep up.)
  bool spans;
};

constexpr Settings kMp4{
    "mp4", {"libx264", "libopenh264"}, "install libavcodec59 with libx264-164", false};
constexpr Settings kWebm{
    "webm", {"libvpx-vp9", nullptr}, "install libavcodec59 with libvpx7", true};

// The spans encoded at once, each encoder on a share of the cores.
constexpr unsigned kSpanWorkers = 6;

// A key frame's span of frames, encoded on a worker into its packets.
struct Span {
  std::vector<std::shared_ptr<const Frame>> frames;
  std::int64_t first_pts = 0;  // frame i is at first_pts + i
  std::vector<AVPacket*> packets;
  const char* error = nullptr;
  bool done = false;  // under the clip's mux mutex
};

// The frames that may wait for the encoder (65 KB each) before the flight
// waits for it: a second or two of a window's flight through a slow part.
constexpr std::size_t kQueued = 128;

class VideoClip final : public FrameSink {
 public:
  // One worker: the frames go to the encoder in order, and the encoders
  // spread each over threads of their own.
  VideoClip(std::string path, const SinkOptions& clip, const Settings& settings)
      : path_(std::move(path)), clip_(clip), settings_(settings),
        pool_(settings.spans ? kSpanWorkers : 1, settings.spans ? 1 : kQueued) {}

  ~VideoClip() override {
    pool_.Stop();  // not finished: abandoned, with its temporary file
    // Without the libraries there is nothing of theirs to free.
    if (picture_ != nullptr) av_frame_free(&picture_);
    if (encoder_ != nullptr) avcodec_free_context(&encoder_);
    for (const auto& span : waiting_) {
      for (AVPacket*& packet : span->packets) av_packet_free(&packet);
    }
    CloseMuxer();
    if (work_.file != nullptr) std::fclose(work_.file);  // the system removes it
  }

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
    if (!passes_.Takes(pass)) return true;
    if (!begun_) {
      if (!Begin()) return false;
      begun_ = true;
    }
    if (worker_failed_) {
      std::lock_guard lock(worker_mutex_);
      Fail(worker_error_);
      return false;
    }
    std::uint64_t from = 0, to = 0;
    if (!passes_.Frames(pass, &from, &to)) return true;
    std::shared_ptr<Frame> frame(new Frame);  // not zeroed first: every byte is copied in
    std::memcpy(frame->pixels.data(), pixels, kFrameBytes);
    std::memcpy(frame->palette.data(), palette, frame->palette.size());
    if (settings_.spans) {
      for (std::uint64_t j = from; j < to; ++j) {
        if (!span_) {
          span_ = std::make_shared<Span>();
          span_->first_pts = static_cast<std::int64_t>(j);
        }
        span_->frames.push_back(frame);
        if (static_cast<int>(span_->frames.size()) == encoder_->gop_size) SubmitSpan();
      }
      return true;
    }
    pool_.Submit([this, frame, from, to] {
      for (std::uint64_t j = from; j < to; ++j) Encode(frame.get(), static_cast<std::int64_t>(j));
    });
    return true;
  }

  bool Failed(std::string* error) override {
    if (!failed_) return false;
    if (error != nullptr) *error = error_;
    return true;
  }

  void SetFlight(std::uint16_t seed, const std::vector<KeyEvent>& flight) override {
    if (begun_) note_ = FlightNote(seed, flight, passes_.last());
  }

  bool Finish(std::string* error) override {
    if (span_) SubmitSpan();
    pool_.Wait();
    if (!failed_ && !begun_) Fail("no frame was shown");
    if (!failed_ && !settings_.spans) Encode(nullptr, 0);  // what the encoder still holds
    if (!failed_ && worker_failed_) Fail(worker_error_);
    if (!failed_ && !waiting_.empty()) Fail("FFmpeg's libraries could not assemble the clip");
    if (!failed_) EndMuxer();
    if (!failed_) CopyOut();
    std::string reason;
    if (!failed_ && !file_.Commit(&reason)) Fail(reason);
    if (failed_) {
      *error = error_;
      return false;
    }
    return true;
  }

 private:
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

  // On a worker.
  void WorkerFail(const char* reason) {
    std::lock_guard lock(worker_mutex_);
    if (worker_failed_) return;
    worker_error_ = reason;
    worker_failed_ = true;
  }

  // On the worker that muxes: why a packet could not be written, the work
  // file's fault in the system's words where it is one.
  const char* MuxFault() const {
    return work_.error != 0 ? std::strerror(work_.error)
                            : "FFmpeg's libraries could not write the clip";
  }

  // The work file's fault in the system's words, else `otherwise`.
  std::string WorkFault(const char* otherwise) const {
    return work_.error != 0 ? std::string(std::strerror(work_.error)) : otherwise;
  }

  // The libraries, the encoder and the muxer, with the first frame.
  bool Begin() {
    std::string reason;
    if (!LoadVideoLibraries(&reason)) {
      error_ = os::CannotWrite(path_, reason);
      failed_ = true;
      return false;
    }
    // The clip's faults come back as this writer's messages.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = nullptr;
    for (const char* name : settings_.encoders) {
      if (name != nullptr && codec == nullptr) codec = avcodec_find_encoder_by_name(name);
    }
    if (codec == nullptr) {
      Fail(std::string("FFmpeg's libraries here have no ") + settings_.encoders[0] + " encoder; " +
           settings_.install);
      return false;
    }
    codec_ = codec;
    // With spans this one only describes the stream to the muxer.
    encoder_ = NewEncoder(0);
    picture_ = av_frame_alloc();
    if (encoder_ == nullptr || picture_ == nullptr) {
      Fail("the " + std::string(codec->name) + " encoder would not start");
      return false;
    }
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = encoder_->width;
    picture_->height = encoder_->height;
    if (av_frame_get_buffer(picture_, 0) < 0) {
      Fail("out of memory");
      return false;
    }
    const unsigned cores = std::max(2u, os::UsableCores());
    span_threads_ = static_cast<int>(std::max(1u, (cores - 1) / kSpanWorkers));
    return OpenMuxer();
  }

  // An encoder of the clip's codec, size, rate and colours, opened, on
  // `threads` threads (0: its own choice); null when it cannot be.
  AVCodecContext* NewEncoder(int threads) const {
    AVCodecContext* encoder = avcodec_alloc_context3(codec_);
    if (encoder == nullptr) return nullptr;
    const bool every_pass = clip_.rate == 70;
    encoder->width = kFrameW * clip_.scale;
    encoder->height = kFrameH * clip_.scale;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = every_pass ? kPass : AVRational{1, clip_.rate};
    encoder->framerate = av_inv_q(encoder->time_base);
    encoder->sample_aspect_ratio = kSampleAspect;
    // A key frame at least every 2 s: a scrub bar finds any moment.
    encoder->gop_size = every_pass ? 140 : 2 * clip_.rate;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    encoder->thread_count = threads;
    const std::string name = codec_->name;
    // The settings are those of the yardstick `ffmpeg -c:v libx264 -crf 18`
    // (bench/table.py): x264's own preset, medium, keeps one-pixel lines at
    // 38 dB and more at scale 4 (35 at scale 2) in a file no larger than
    // the faster presets' at that quality, at a quarter of the flight's own
    // time on this machine's cores.
    if (name == "libx264") {
      av_opt_set(encoder->priv_data, "profile", "high", 0);
      av_opt_set(encoder->priv_data, "preset", "medium", 0);
      av_opt_set(encoder->priv_data, "crf", "18", 0);
    } else if (name == "libopenh264") {
      // OpenH264 (the Windows exe's): its quality mode, with the quantizer
      // kept within 1..28 (both ends given: FFmpeg's own lower end alone
      // leaves the cap unheld), holds one-pixel lines within 38 dB of
      // x264's crf 18 at scale 2 (43 dB at scale 4) in a file 1.3 to 1.5
      // times its size; the rate alone let scale 2 fall to 30 dB.
      av_opt_set(encoder->priv_data, "profile", "high", 0);
      av_opt_set(encoder->priv_data, "rc_mode", "quality", 0);
      encoder->bit_rate = std::int64_t{1'000'000} * clip_.scale;
      encoder->qmin = 1;
      encoder->qmax = 28;
    } else {
      // VP9 at a constant quality: crf 24 keeps the lines as H.264's crf
      // 18 does; the realtime deadline is four times faster and twice the
      // size.
      encoder->bit_rate = 0;
      av_opt_set(encoder->priv_data, "crf", "24", 0);
      av_opt_set(encoder->priv_data, "deadline", "good", 0);
      av_opt_set(encoder->priv_data, "cpu-used", "5", 0);
      av_opt_set(encoder->priv_data, "row-mt", "1", 0);
    }
    if (avcodec_open2(encoder, codec_, nullptr) < 0) avcodec_free_context(&encoder);
    return encoder;
  }

  // The work file and the muxer writing into it, its header written: the
  // stream as the encoder describes it, its shape and rate, the index to
  // go first. The flight is not known yet: an MP4's goes in its index,
  // written at the end; a WebM's in a Tags element of its own after the
  // clusters (EndMuxer).
  bool OpenMuxer() {
    std::string reason;
    work_.file = os::OpenWorkFile(path_, &reason);
    if (work_.file == nullptr) {
      Fail("cannot make a temporary file: " + reason);
      return false;
    }
    if (avformat_alloc_output_context2(&format_, nullptr, settings_.container, path_.c_str()) < 0) {
      format_ = nullptr;
      Fail("FFmpeg's libraries here cannot write " + std::string(settings_.container));
      return false;
    }
    stream_ = avformat_new_stream(format_, nullptr);
    io_ = OpenCursor(&work_, true);
    bool ok = stream_ != nullptr && io_ != nullptr &&
              avcodec_parameters_from_context(stream_->codecpar, encoder_) >= 0;
    AVDictionary* options = nullptr;
    if (ok) {
      stream_->time_base = encoder_->time_base;
      stream_->avg_frame_rate = encoder_->framerate;
      stream_->r_frame_rate = encoder_->framerate;
      stream_->sample_aspect_ratio = kSampleAspect;
      format_->pb = io_;
      format_->opaque = &work_;
      format_->io_open = OpenForReading;
      format_->io_close2 = CloseReading;
      if (std::string_view(settings_.container) == "mp4") {
        av_dict_set(&options, "movflags", "+faststart+use_metadata_tags", 0);
      }
      ok = avformat_write_header(format_, &options) >= 0;
    }
    av_dict_free(&options);
    if (!ok) {
      Fail(WorkFault("FFmpeg's libraries could not begin the clip"));
      return false;
    }
    return true;
  }

  // One packet from the encoder into the file, in order (on the worker
  // that has it, one at a time).
  bool MuxPacket(AVPacket* packet) {
    av_packet_rescale_ts(packet, encoder_->time_base, stream_->time_base);
    packet->stream_index = stream_->index;
    return av_write_frame(format_, packet) >= 0;
  }

  // The muxer's trailer (an MP4's index with the flight, moved first), and
  // a WebM's flight and exact display size put in.
  void EndMuxer() {
    const bool mp4 = std::string_view(settings_.container) == "mp4";
    if (mp4 && !note_.empty()) {
      // The flight first among the keys, before those the muxer set with
      // the header (its "encoder").
      AVDictionary* keys = nullptr;
      av_dict_set(&keys, "plasmascape", note_.c_str(), 0);
      const AVDictionaryEntry* entry = nullptr;
      while ((entry = av_dict_get(format_->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) !=
             nullptr) {
        av_dict_set(&keys, entry->key, entry->value, 0);
      }
      av_dict_free(&format_->metadata);
      format_->metadata = keys;
    }
    const bool ok = av_write_trailer(format_) >= 0;
    avio_flush(io_);
    CloseMuxer();
    if (!ok || work_.error != 0) {
      Fail(WorkFault("FFmpeg's libraries could not assemble the clip"));
      return;
    }
    if (mp4) return;
    std::vector<std::uint8_t> header(
        static_cast<std::size_t>(std::min<std::int64_t>(work_.size, 4096)));
    const std::int64_t segment_size =
        ReadAt(&work_, 0, header.data(), header.size()) ? SegmentSizeAt(header) : -1;
    if (segment_size < 0) {
      Fail(WorkFault("FFmpeg's libraries could not assemble the clip"));
      return;
    }
    ExactDisplaySize(encoder_->width, encoder_->height, &header);
    std::string tags = note_.empty() ? std::string() : WebmTags(note_);
    const std::int64_t end = work_.size + static_cast<std::int64_t>(tags.size());
    const auto segment = static_cast<std::uint64_t>(end - (segment_size + 8));
    for (int i = 1; i < 8; ++i) {
      header[static_cast<std::size_t>(segment_size + i)] =
          static_cast<std::uint8_t>(segment >> (8 * (7 - i)));
    }
    if (!WriteAt(&work_, work_.size, reinterpret_cast<const std::uint8_t*>(tags.data()),
                 tags.size()) ||
        !WriteAt(&work_, 0, header.data(), header.size())) {
      Fail(WorkFault("FFmpeg's libraries could not assemble the clip"));
    }
  }

  void CloseMuxer() {
    if (format_ != nullptr) {
      format_->pb = nullptr;
      avformat_free_context(format_);
      format_ = nullptr;
    }
    CloseCursor(io_);
    io_ = nullptr;
  }

  // The work file, whole, into the writer's file.
  void CopyOut() {
    std::vector<std::uint8_t> buffer(kIoBuffer);
    std::int64_t at = 0;
    errno = 0;
    if (!SeekTo(&work_, 0)) return Fail(WorkFault("cannot read the temporary file"));
    while (at < work_.size) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(work_.size - at, kIoBuffer));
      if (std::fread(buffer.data(), 1, n, work_.file) != n) {
        return Fail(std::strerror(errno != 0 ? errno : EIO));
      }
      if (std::fwrite(buffer.data(), 1, n, file_.file()) != n) {
        return Fail(std::strerror(errno != 0 ? errno : EIO));
      }
      at += static_cast<std::int64_t>(n);
    }
  }

  // The span begun, to a worker.
  void SubmitSpan() {
    std::shared_ptr<Span> span = std::move(span_);
    {
      std::lock_guard lock(mux_mutex_);
      waiting_.push_back(span);
    }
    pool_.Submit([this, span] { EncodeSpan(*span); });
  }

  // On a worker: the span's frames through an encoder of its own, its
  // first frame a key frame, and the packets it gives; then every span
  // done, from the first not yet muxed, into the file.
  void EncodeSpan(Span& span) {
    AVCodecContext* encoder = NewEncoder(span_threads_);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (encoder == nullptr || picture == nullptr || packet == nullptr) {
      span.error = "the encoder would not start";
    } else {
      picture->format = AV_PIX_FMT_YUV420P;
      picture->width = encoder->width;
      picture->height = encoder->height;
      if (av_frame_get_buffer(picture, 0) < 0) span.error = "out of memory";
    }
    for (std::size_t i = 0; span.error == nullptr && i <= span.frames.size(); ++i) {
      AVFrame* given = nullptr;
      if (i < span.frames.size()) {
        if (av_frame_make_writable(picture) < 0) {
          span.error = "out of memory";
          break;
        }
        FillPicture(*span.frames[i], clip_.scale, picture);
        span.frames[i].reset();
        picture->pts = span.first_pts + static_cast<std::int64_t>(i);
        picture->sample_aspect_ratio = kSampleAspect;
        picture->color_range = AVCOL_RANGE_MPEG;
        given = picture;
      }
      if (avcodec_send_frame(encoder, given) < 0) {
        span.error = "the encoder refused a frame";
        break;
      }
      for (;;) {
        const int got = avcodec_receive_packet(encoder, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) {
          span.error = "the encoder failed";
          break;
        }
        AVPacket* kept = av_packet_alloc();
        if (kept == nullptr) {
          span.error = "out of memory";
          break;
        }
        av_packet_move_ref(kept, packet);
        span.packets.push_back(kept);
      }
    }
    span.frames.clear();
    if (packet != nullptr) av_packet_free(&packet);
    if (picture != nullptr) av_frame_free(&picture);
    if (encoder != nullptr) avcodec_free_context(&encoder);
    if (span.error != nullptr) WorkerFail(span.error);

    std::lock_guard lock(mux_mutex_);
    span.done = true;
    while (!waiting_.empty() && waiting_.front()->done) {
      const std::shared_ptr<Span> first = waiting_.front();
      waiting_.pop_front();
      for (AVPacket*& kept : first->packets) {
        if (!worker_failed_ && !MuxPacket(kept)) WorkerFail(MuxFault());
        av_packet_free(&kept);
      }
      first->packets.clear();
    }
  }

  // On the worker (and at the end, with null: the encoder drained): one
  // video frame at `pts`, and the packets it gives, into the file.
  void Encode(const Frame* frame, std::int64_t pts) {
    if (worker_failed_) return;
    AVFrame* given = nullptr;
    if (frame != nullptr) {
      if (av_frame_make_writable(picture_) < 0) return WorkerFail("out of memory");
      FillPicture(*frame, clip_.scale, picture_);
      picture_->pts = pts;
      picture_->sample_aspect_ratio = kSampleAspect;
      picture_->color_range = AVCOL_RANGE_MPEG;
      given = picture_;
    }
    if (avcodec_send_frame(encoder_, given) < 0) {
      return WorkerFail("the encoder refused a frame");
    }
    for (;;) {
      AVPacket* packet = av_packet_alloc();
      if (packet == nullptr) return WorkerFail("out of memory");
      const int got = avcodec_receive_packet(encoder_, packet);
      const bool muxed = got >= 0 && MuxPacket(packet);
      av_packet_free(&packet);
      if (got < 0) {
        if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) WorkerFail("the encoder failed");
        return;
      }
      if (!muxed) return WorkerFail(MuxFault());
    }
  }

  const std::string path_;
  const SinkOptions clip_;
  const Settings settings_;
  os::AtomicFile file_;
  std::string note_;
  bool begun_ = false;             // the encoder
  VideoClipPasses passes_{clip_};  // which video frames show each frame given

  // The encoder and its picture: the worker's while the
  // flight goes on, the caller's after the pool is waited for.
  const AVCodec* codec_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* picture_ = nullptr;
  // The muxer and its work file: written by the worker that has a packet
  // (with spans, under mux_mutex_), the caller's after the pool is waited
  // for.
  WorkFile work_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVIOContext* io_ = nullptr;
  // Spans: the one being filled (the caller's), and those submitted and
  // not yet muxed, in order (under mux_mutex_).
  std::shared_ptr<Span> span_;
  std::mutex mux_mutex_;
  std::deque<std::shared_ptr<Span>> waiting_;
  int span_threads_ = 1;

  bool failed_ = false;
  std::string error_;  // the first failure
  std::mutex worker_mutex_;
  std::atomic<bool> worker_failed_{false};
  std::string worker_error_;
  os::WorkerPool pool_;
};

std::unique_ptr<FrameSink> OpenVideo(const std::string& path, const SinkOptions& clip,
                                     const Settings& settings, std::string* error) {
  auto writer = std::make_unique<VideoClip>(path, clip, settings);
  if (!writer->Open(error)) return nullptr;
  return writer;
}

}  // namespace

std::unique_ptr<FrameSink> OpenMp4Clip(const std::string& path, const SinkOptions& clip,
                                       std::string* error) {
  return OpenVideo(path, clip, kMp4, error);
}

std::unique_ptr<FrameSink> OpenWebmClip(const std::string& path, const SinkOptions& clip,
                                        std::string* error) {
  return OpenVideo(path, clip, kWebm, error);
}

}  // namespace formats
