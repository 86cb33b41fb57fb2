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
#include <mutex>
#include <thread>
#include <vector>

#include "formats/flight_note.h"
#include "formats/video_loader.h"
#include "formats/video_picture.h"
#include "os/atomic_file.h"
#include "os/pool.h"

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

// The file as the muxer writes it, kept in memory: the MP4 muxer reads
// back what it wrote to move its index to the front, and the file goes
// through the temporary-then-rename writer in one piece.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
};

struct Cursor {
  MemoryFile* file = nullptr;
  std::size_t at = 0;
};

int WriteMemory(void* opaque, std::uint8_t* data, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  std::vector<std::uint8_t>& bytes = cursor->file->bytes;
  const auto n = static_cast<std::size_t>(size);
  if (bytes.size() < cursor->at + n) bytes.resize(cursor->at + n);
  std::memcpy(bytes.data() + cursor->at, data, n);
  cursor->at += n;
  return size;
}

int ReadMemory(void* opaque, std::uint8_t* data, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  const std::vector<std::uint8_t>& bytes = cursor->file->bytes;
  if (cursor->at >= bytes.size()) return AVERROR_EOF;
  const std::size_t n = std::min(bytes.size() - cursor->at, static_cast<std::size_t>(size));
  std::memcpy(data, bytes.data() + cursor->at, n);
  cursor->at += n;
  return static_cast<int>(n);
}

std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence) {
  auto* cursor = static_cast<Cursor*>(opaque);
  const auto size = static_cast<std::int64_t>(cursor->file->bytes.size());
  if ((whence & AVSEEK_SIZE) != 0) return size;
  std::int64_t to = offset;
  if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) to += static_cast<std::int64_t>(cursor->at);
  if ((whence & ~AVSEEK_FORCE) == SEEK_END) to += size;
  if (to < 0) return AVERROR(EINVAL);
  cursor->at = static_cast<std::size_t>(to);
  return to;
}

constexpr int kIoBuffer = 1 << 16;

AVIOContext* OpenCursor(MemoryFile* file, bool write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (buffer == nullptr) return nullptr;
  auto* cursor = new Cursor{file, 0};
  AVIOContext* io = avio_alloc_context(buffer, kIoBuffer, write ? 1 : 0, cursor, ReadMemory,
                                       write ? WriteMemory : nullptr, SeekMemory);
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
  *pb = OpenCursor(static_cast<MemoryFile*>(s->opaque), false);
  return *pb == nullptr ? AVERROR(ENOMEM) : 0;
}

int CloseReading(AVFormatContext* /*s*/, AVIOContext* pb) {
  CloseCursor(pb);
  return 0;
}

// WebM gives the shape as a display size, which FFmpeg makes from the
// sample aspect as (width x 5 / 6, height) rounded: 1067 x 800, not quite
// 4:3. The same shape exactly is (width, height x 6 / 5), 1280 x 960, of
// the same two-byte lengths: put in place in the track's header.
void ExactDisplaySize(int width, int height, std::vector<std::uint8_t>* file) {
  const auto two = [](int v) {
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v & 0xFF)};
  };
  const std::array<std::uint8_t, 2> w = two((width * 5 + 3) / 6), h = two(height);
  const std::array<std::uint8_t, 10> rounded = {0x54, 0xB0, 0x82, w[0], w[1],
                                                0x54, 0xBA, 0x82, h[0], h[1]};
  const std::size_t header = std::min<std::size_t>(file->size(), 4096);
  const auto at = std::search(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(header),
                              rounded.begin(), rounded.end());
  if (at == file->begin() + static_cast<std::ptrdiff_t>(header)) return;
  const std::array<std::uint8_t, 2> exact_w = two(width), exact_h = two(height * 6 / 5);
  at[3] = exact_w[0];
  at[4] = exact_w[1];
  at[8] = exact_h[0];
  at[9] = exact_h[1];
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
    for (AVPacket*& packet : packets_) av_packet_free(&packet);
    for (const auto& span : spans_) {
      for (AVPacket*& packet : span->packets) av_packet_free(&packet);
    }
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
    if (pass < clip_.first_pass || pass > clip_.last_pass) return true;
    if (!begun_) {
      if (!Begin()) return false;
      begun_ = true;
      first_pass_ = pass;
    }
    if (worker_failed_) {
      std::lock_guard lock(worker_mutex_);
      Fail(worker_error_);
      return false;
    }
    if (pass < first_pass_) return true;
    last_pass_ = pass;
    const std::uint64_t shown = pass - first_pass_;
    const std::uint64_t from = FirstVideoFrameOfPass(shown, clip_.rate);
    const std::uint64_t to = FirstVideoFrameOfPass(shown + 1, clip_.rate);
    if (from == to) return true;              // on screen between two video frames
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
    if (begun_) note_ = FlightNote(seed, flight, last_pass_);
  }

  bool Finish(std::string* error) override {
    if (span_) SubmitSpan();
    pool_.Wait();
    if (!failed_ && !begun_) Fail("no frame was shown");
    if (!failed_ && settings_.spans) {
      for (const auto& span : spans_) {
        if (span->error != nullptr) Fail(span->error);
        packets_.insert(packets_.end(), span->packets.begin(), span->packets.end());
        span->packets.clear();
      }
    } else if (!failed_) {
      Encode(nullptr, 0);  // what the encoder still holds
    }
    if (!failed_ && worker_failed_) Fail(worker_error_);
    MemoryFile memory;
    if (!failed_) Mux(&memory);
    if (!failed_ && std::fwrite(memory.bytes.data(), 1, memory.bytes.size(), file_.file()) !=
                        memory.bytes.size()) {
      Fail(std::strerror(errno != 0 ? errno : EIO));
    }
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
    return "cannot write " + path_ + ": " + reason + "; " + clip_.advice;
  }

  // Only on the caller's thread: the message is set before the flag, and
  // only once.
  void Fail(const std::string& reason) {
    if (failed_) return;
    error_ = Message(reason);
    failed_ = true;
  }

  // On the worker.
  void WorkerFail(const char* reason) {
    std::lock_guard lock(worker_mutex_);
    if (worker_failed_) return;
    worker_error_ = reason;
    worker_failed_ = true;
  }

  // The libraries and the encoder, with the first frame.
  bool Begin() {
    std::string reason;
    if (!LoadVideoLibraries(&reason)) {
      error_ = "cannot write " + path_ + ": " + reason;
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
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    span_threads_ = static_cast<int>(std::max(1u, (cores - 1) / kSpanWorkers));
    return true;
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

  // The span begun, to a worker.
  void SubmitSpan() {
    std::shared_ptr<Span> span = std::move(span_);
    spans_.push_back(span);
    pool_.Submit([this, span] { EncodeSpan(*span); });
  }

  // On a worker: the span's frames through an encoder of its own, its
  // first frame a key frame, and the packets it gives.
  void EncodeSpan(Span& span) const {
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
  }

  // On the worker (and at the end, with null: the encoder drained): one
  // video frame at `pts`, and the packets it gives.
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
      if (got < 0) {
        av_packet_free(&packet);
        if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) WorkerFail("the encoder failed");
        return;
      }
      packets_.push_back(packet);
    }
  }

  // The file, from the packets: the stream as the encoder describes it,
  // its shape and rate, the flight, the index first.
  void Mux(MemoryFile* memory) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, settings_.container, path_.c_str()) < 0) {
      Fail("FFmpeg's libraries here cannot write " + std::string(settings_.container));
      return;
    }
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVIOContext* io = OpenCursor(memory, true);
    bool ok = stream != nullptr && io != nullptr &&
              avcodec_parameters_from_context(stream->codecpar, encoder_) >= 0;
    AVDictionary* options = nullptr;
    if (ok) {
      stream->time_base = encoder_->time_base;
      stream->avg_frame_rate = encoder_->framerate;
      stream->r_frame_rate = encoder_->framerate;
      stream->sample_aspect_ratio = kSampleAspect;
      format->pb = io;
      format->opaque = memory;
      format->io_open = OpenForReading;
      format->io_close2 = CloseReading;
      if (!note_.empty()) av_dict_set(&format->metadata, "plasmascape", note_.c_str(), 0);
      if (std::string_view(settings_.container) == "mp4") {
        av_dict_set(&options, "movflags", "+faststart+use_metadata_tags", 0);
      }
      ok = avformat_write_header(format, &options) >= 0;
    }
    av_dict_free(&options);
    for (AVPacket* packet : packets_) {
      if (!ok) break;
      av_packet_rescale_ts(packet, encoder_->time_base, stream->time_base);
      packet->stream_index = stream->index;
      ok = av_write_frame(format, packet) >= 0;
    }
    if (ok) ok = av_write_trailer(format) >= 0;
    if (io != nullptr) avio_flush(io);
    CloseCursor(io);
    format->pb = nullptr;
    avformat_free_context(format);
    if (!ok) {
      Fail("FFmpeg's libraries could not assemble the clip");
      return;
    }
    if (std::string_view(settings_.container) == "webm") {
      ExactDisplaySize(encoder_->width, encoder_->height, &memory->bytes);
    }
  }

  const std::string path_;
  const SinkOptions clip_;
  const Settings settings_;
  os::AtomicFile file_;
  std::string note_;
  bool begun_ = false;
  std::uint32_t first_pass_ = 0;
  std::uint32_t last_pass_ = 0;

  // The encoder, its picture and its packets: the worker's while the
  // flight goes on, the caller's after the pool is waited for.
  const AVCodec* codec_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* picture_ = nullptr;
  std::vector<AVPacket*> packets_;
  // Spans: the one being filled (the caller's), and every one submitted,
  // each the worker's until the pool is waited for.
  std::shared_ptr<Span> span_;
  std::vector<std::shared_ptr<Span>> spans_;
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
