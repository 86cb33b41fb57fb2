#include "formats/dump.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "formats/png.h"
#include "formats/pool.h"

namespace formats {
namespace {

constexpr std::size_t kFrameBytes = 320 * 200;

class FrameDump final : public FrameSink {
 public:
  // Enough workers to keep up with a loop that makes a frame in a small
  // fraction of the time one takes to pack, and no more: each holds a
  // zlib state.
  explicit FrameDump(std::string folder) : folder_(std::move(folder)), pool_(8, 2) {}
  ~FrameDump() override { pool_.Stop(); }

  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override {
    std::shared_ptr<Frame> frame;
    {
      std::lock_guard lock(mutex_);
      if (failed_) return false;
      if (spare_.empty()) {
        frame = std::make_shared<Frame>();
      } else {
        frame = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    frame->pass = pass;
    std::memcpy(frame->pixels.data(), pixels, frame->pixels.size());
    std::memcpy(frame->palette.data(), palette, frame->palette.size());
    pool_.Submit([this, frame] { Write(frame); });
    return !Failed(nullptr);
  }

  bool Failed(std::string* error) override {
    std::lock_guard lock(mutex_);
    if (failed_ && error != nullptr) *error = error_;
    return failed_;
  }

  // Every frame taken is written, unless one could not be: then the frames
  // being written are tried to the end and the rest dropped.
  bool Finish(std::string* error) override {
    if (!Failed(nullptr)) pool_.Wait();
    pool_.Stop();
    return !Failed(error);
  }

  bool EndsRunOnFailure() const override { return true; }

 private:
  struct Frame {
    std::uint32_t pass = 0;
    std::array<std::uint8_t, kFrameBytes> pixels{};
    std::array<std::uint8_t, 768> palette{};
  };

  void Write(const std::shared_ptr<Frame>& frame) {
    if (Failed(nullptr)) {
      Recycle(frame);
      return;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05u.png", static_cast<unsigned>(frame->pass));
    const std::string path = (std::filesystem::path(folder_) / name).string();
    std::string error;
    const bool ok = WriteFramePng(path, frame->pixels.data(), frame->palette.data(), &error,
                                  kDumpPng);
    {
      std::lock_guard lock(mutex_);
      // The message of the first frame (by pass) among those that failed.
      if (!ok && (!failed_ || frame->pass < failed_pass_)) {
        failed_ = true;
        failed_pass_ = frame->pass;
        error_ = error;
      }
    }
    Recycle(frame);
  }

  void Recycle(const std::shared_ptr<Frame>& frame) {
    std::lock_guard lock(mutex_);
    spare_.push_back(frame);
  }

  const std::string folder_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Frame>> spare_;  // buffers to reuse
  bool failed_ = false;
  std::uint32_t failed_pass_ = 0;
  std::string error_;
  WorkerPool pool_;  // last: its workers end before the rest goes
};

}  // namespace

std::unique_ptr<FrameSink> OpenFrameDump(const std::string& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    *error = "cannot create the dump folder " + folder + ": " +
             (ec ? ec.message() : std::string("not a folder")) +
             "; choose a writable --dump folder";
    return nullptr;
  }
  return std::make_unique<FrameDump>(folder);
}

}  // namespace formats
