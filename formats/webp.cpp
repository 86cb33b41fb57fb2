#include "formats/webp.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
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

struct Frame {
  std::array<std::uint8_t, kFrameBytes> pixels;
  std::array<std::uint8_t, 768> palette;
};

class WebpClip final : public FrameSink {
 public:
  WebpClip(std::string path, const SinkOptions& clip)
      : path_(std::move(path)), clip_(clip), pool_(1, 3) {}

  ~WebpClip() override {  // not finished: abandoned, with its temporary file
    pool_.Stop();
    Release();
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
    // Every other frame shown, the first included.
    if (given_++ % 2 != 0) return true;
    last_kept_pass_ = pass;
    std::shared_ptr<Frame> frame(new Frame);  // not zeroed first: every byte is copied in
    std::memcpy(frame->pixels.data(), pixels, kFrameBytes);
    std::memcpy(frame->palette.data(), palette, frame->palette.size());
    const int timestamp = static_cast<int>(10 * ClipFrameStartCs(kept_++));
    pool_.Submit([this, frame, timestamp] { Encode(*frame, timestamp); });
    return !failed_;
  }

  bool Failed(std::string* error) override {
    if (!failed_) return false;
    if (error != nullptr) {
      std::lock_guard lock(mutex_);
      *error = error_;
    }
    return true;
  }

  void SetFlight(std::uint16_t seed, const std::vector<KeyEvent>& flight) override {
    if (kept_ != 0) note_ = FlightNote(seed, flight, last_kept_pass_);
  }

  bool Finish(std::string* error) override {
    pool_.Wait();
    if (kept_ == 0) Fail("no frame was shown");
    WebPData data;
    WebPDataInit(&data);
    if (!failed_) {
      const int end = static_cast<int>(10 * ClipFrameStartCs(kept_));
      if (!WebPAnimEncoderAdd(encoder_, nullptr, end, nullptr) ||
          !WebPAnimEncoderAssemble(encoder_, &data)) {
        Fail(WebPAnimEncoderGetError(encoder_));
      }
    }
    if (!failed_ && !note_.empty()) AddXmp(&data);
    if (!failed_ && std::fwrite(data.bytes, 1, data.size, file_.file()) != data.size) {
      Fail(std::strerror(errno != 0 ? errno : EIO));
    }
    WebPDataClear(&data);
    Release();
    std::string reason;
    if (!failed_ && !file_.Commit(&reason)) Fail(reason);
    if (failed_) {
      std::lock_guard lock(mutex_);
      *error = error_;
      return false;
    }
    return true;
  }

 private:
  std::string Message(const std::string& reason) const {
    return "cannot write " + path_ + ": " + reason + "; " + clip_.advice;
  }

  void Fail(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (failed_) return;
    error_ = Message(reason);
    failed_ = true;
  }

  // On the worker: the encoder made for the first frame, then the frame
  // at the clip's size into it.
  void Encode(const Frame& frame, int timestamp) {
    if (failed_) return;
    const int width = 320 * clip_.scale;
    const int height = 240 * clip_.scale;
    if (encoder_ == nullptr && !Begin(width, height)) return;
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t* rgb = &frame.palette[static_cast<std::size_t>(3 * i)];
      colours[i] = 0xFF000000u | std::uint32_t{WidenDac(rgb[0])} << 16 |
                   std::uint32_t{WidenDac(rgb[1])} << 8 | WidenDac(rgb[2]);
    }
    const auto stride = static_cast<std::size_t>(picture_.argb_stride);
    int r = 0;
    for (int y = 0; y < kFrameH; ++y) {
      std::uint32_t* first = picture_.argb + static_cast<std::size_t>(r) * stride;
      const std::uint8_t* row = &frame.pixels[static_cast<std::size_t>(y * kFrameW)];
      for (int x = 0; x < kFrameW; ++x) {
        std::fill_n(first + x * clip_.scale, clip_.scale, colours[row[x]]);
      }
      // Clip rows r with r * 200 / height == y.
      for (++r; r * kFrameH / height == y && r < height; ++r) {
        std::memcpy(picture_.argb + static_cast<std::size_t>(r) * stride, first,
                    static_cast<std::size_t>(width) * sizeof *first);
      }
    }
    if (!WebPAnimEncoderAdd(encoder_, &picture_, timestamp, &config_)) {
      Fail(WebPAnimEncoderGetError(encoder_));
    }
  }

  bool Begin(int width, int height) {
    std::string reason;
    if (!LoadWebpLibrary(&reason)) {
      std::lock_guard lock(mutex_);
      error_ = "cannot write " + path_ + ": " + reason;
      failed_ = true;
      return false;
    }
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_) ||
        !WebPPictureInit(&picture_)) {
      Fail("the WebP library is not the version this program was built with");
      return false;
    }
    options.anim_params.loop_count = 0;  // forever
    options.anim_params.bgcolor = 0xFF000000u;
    options.kmax = 0;  // no key frames but the first: each frame is stored as what changed
    options.allow_mixed = 0;
    config_.lossless = 1;
    config_.exact = 1;
    config_.method = 2;
    config_.quality = 50;
    picture_.use_argb = 1;
    picture_.width = width;
    picture_.height = height;
    if (!WebPValidateConfig(&config_) || !WebPPictureAlloc(&picture_)) {
      Fail("out of memory");
      return false;
    }
    encoder_ = WebPAnimEncoderNew(width, height, &options);
    if (encoder_ == nullptr) {
      Fail("out of memory");
      return false;
    }
    return true;
  }

  // The note as the file's XMP chunk.
  void AddXmp(WebPData* data) {
    const std::string xmp = FlightXmp(note_);
    WebPMux* mux = WebPMuxCreate(data, 0);
    const WebPData chunk{reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
    WebPData out;
    WebPDataInit(&out);
    const bool ok = mux != nullptr && WebPMuxSetChunk(mux, "XMP ", &chunk, 1) == WEBP_MUX_OK &&
                    WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    if (mux != nullptr) WebPMuxDelete(mux);
    if (!ok) {
      WebPDataClear(&out);
      Fail("the WebP library could not add the flight");
      return;
    }
    WebPDataClear(data);
    *data = out;
  }

  void Release() {
    if (encoder_ == nullptr) return;
    WebPAnimEncoderDelete(encoder_);
    WebPPictureFree(&picture_);
    encoder_ = nullptr;
  }

  const std::string path_;
  const SinkOptions clip_;
  AtomicFile file_;
  std::string note_;
  std::uint64_t given_ = 0;
  std::uint64_t kept_ = 0;
  std::uint32_t last_kept_pass_ = 0;

  // The worker's: the encoder, its settings and the frame's pixels.
  WebPAnimEncoder* encoder_ = nullptr;
  WebPConfig config_{};
  WebPPicture picture_{};

  std::atomic<bool> failed_{false};
  std::mutex mutex_;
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
