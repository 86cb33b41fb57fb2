#include "formats/dump.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "formats/png.h"
#include "os/atomic_file.h"
#include "os/dump_lock.h"
#include "os/pool.h"

namespace formats {
namespace {

constexpr std::size_t kFrameBytes = 320 * 200;

// The digits of the frame names of a run of at most `passes` passes.
int FrameNameDigits(std::uint32_t passes) {
  int digits = 5;
  for (std::uint64_t limit = 100000; passes > 0 && passes - 1 >= limit; limit *= 10) ++digits;
  return digits;
}

// The name of pass `pass`'s frame with `digits` digits: "frame-00007.png".
std::string FrameName(std::uint32_t pass, int digits) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%0*u.png", digits, static_cast<unsigned>(pass));
  return name;
}

class FrameDump final : public FrameSink {
 public:
  // Enough workers to keep up with a loop that makes a frame in a small
  // fraction of the time one takes to pack, and no more: each holds a
  // zlib state.
  FrameDump(std::string folder, int digits, int lock)
      : folder_(std::move(folder)), digits_(digits), lock_(lock), pool_(8, 2) {}
  ~FrameDump() override {
    pool_.Stop();
    os::UnlockDumpFolder(lock_);
  }

  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override {
    std::shared_ptr<Frame> frame;
    {
      std::lock_guard lock(mutex_);
      if (failed_) return false;
      added_.push_back(pass);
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
  // A dump that failed keeps the frames before the first that failed: the
  // later ones written meanwhile are removed, so that no frame is missing
  // in the middle.
  bool Finish(std::string* error) override {
    if (!Failed(nullptr)) pool_.Wait();
    pool_.Stop();
    std::lock_guard lock(mutex_);
    if (!failed_) return true;
    // The first frame taken and not in place (the one that failed, or one
    // dropped after it), and every frame after it.
    std::sort(written_.begin(), written_.end());
    std::size_t whole = 0;
    while (whole < added_.size() && whole < written_.size() && written_[whole] == added_[whole])
      ++whole;
    for (std::size_t i = whole; i < written_.size(); ++i) {
      std::error_code ec;
      std::filesystem::remove(os::PathOf(Path(written_[i])), ec);
    }
    written_.clear();
    if (error != nullptr) *error = error_;
    return false;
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
    std::string error;
    const bool ok = WriteFramePng(Path(frame->pass), frame->pixels.data(), frame->palette.data(),
                                  &error, kDumpPng);
    {
      std::lock_guard lock(mutex_);
      if (ok) written_.push_back(frame->pass);
      // The message of the first frame (by pass) among those that failed.
      if (!ok && (!failed_ || frame->pass < failed_pass_)) {
        failed_ = true;
        failed_pass_ = frame->pass;
        error_ = error;
      }
    }
    Recycle(frame);
  }

  std::string Path(std::uint32_t pass) const {
    return (os::PathOf(folder_) / FrameName(pass, digits_)).string();
  }

  void Recycle(const std::shared_ptr<Frame>& frame) {
    std::lock_guard lock(mutex_);
    spare_.push_back(frame);
  }

  const std::string folder_;
  const int digits_;
  const int lock_;  // the folder's, held until the dump is gone
  std::mutex mutex_;
  std::vector<std::uint32_t> added_;           // the passes taken, in order
  std::vector<std::uint32_t> written_;         // the passes whose frames are in place
  std::vector<std::shared_ptr<Frame>> spare_;  // buffers to reuse
  bool failed_ = false;
  std::uint32_t failed_pass_ = 0;
  std::string error_;
  os::WorkerPool pool_;  // last: its workers end before the rest goes
};

}  // namespace

bool IsFrameName(const std::string& name) {
  constexpr std::size_t kHead = 6, kTail = 4;  // "frame-", ".png"
  return name.size() >= kHead + 5 + kTail && name.rfind("frame-", 0) == 0 &&
         name.compare(name.size() - kTail, kTail, ".png") == 0 &&
         std::all_of(name.begin() + kHead, name.end() - kTail,
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::unique_ptr<FrameSink> OpenFrameDump(const std::string& name, const SinkOptions& options,
                                         std::string* error) {
  const std::uint32_t passes = options.passes;
  // A link to a folder not made yet: the folder it leads to is made.
  const std::string folder = os::FollowLinks(name);
  std::error_code ec;
  std::filesystem::create_directories(os::PathOf(folder), ec);
  if (ec || !std::filesystem::is_directory(os::PathOf(folder))) {
    *error = "cannot create the dump folder " + os::ShownPath(folder) + ": " +
             (ec ? ec.message() : std::string("not a folder")) +
             "; choose a writable --dump folder";
    return nullptr;
  }
  std::string why;
  const int lock = os::LockDumpFolder(folder, &why);
  if (lock < 0) {
    *error = "--dump " + os::ShownPath(folder) + ": " + why + "; choose another folder";
    return nullptr;
  }
  return std::make_unique<FrameDump>(folder, FrameNameDigits(passes), lock);
}

}  // namespace formats
