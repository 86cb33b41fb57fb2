// Headless backend: no window, no terminal, a virtual clock.
//
// Implemented:
//   - retrace k (k = 1, 2, ...) begins at k/70 s of virtual time, which
//     starts at 0 and advances only at retraces; a wait returns at once;
//   - the tick counter reads floor(t * 1193182 / 65536) at virtual time t;
//   - the key script's bytes for pass p are delivered, one interrupt each,
//     in the wait that begins pass p; Escape goes down before the last
//     allowed pass reads its keys, and when SIGINT, SIGTERM or SIGHUP came;
//   - --dump: the frame pass p copied to video memory is taken as
//     DIR/frame-NNNNN.png when pass p + 1 begins its wait, or when the
//     program returns to text mode, and written by worker threads (PNG
//     packing is most of a dumped pass; frames are independent). A few
//     frames wait at most: the loop waits for room when the workers fall
//     behind. Every frame taken is written before the return to text mode
//     ends; a frame that cannot be written ends the run at the next wait
//     (or that return) with its message, and frames not yet written are
//     dropped;
//   - the frame hook (clips) at the same point, with or without --dump.
// Not supported: the console key wait (it returns at once: there is no key
// to wait for).
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <signal.h>
#endif

#include "formats/png.h"
#include "host/backends.h"
#include "pc/machine.h"

namespace host {
namespace {

using pc::int32;
constexpr std::int64_t kHeadlessRetraceHz = 70;

// Dumped frames, packed and written on worker threads in any order; each
// frame's name is fixed by its pass.
class FrameWriter {
 public:
  explicit FrameWriter(std::string folder) : folder_(std::move(folder)) {
#if !defined(__EMSCRIPTEN__)
    // Enough workers to keep up with a loop that makes a frame in a small
    // fraction of the time one takes to pack, and no more: each holds a
    // zlib state.
    constexpr unsigned kMostWorkers = 8;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::clamp(cores - 1, 1u, kMostWorkers);
    capacity_ = 2 * workers;
    // The run's signals go to the main thread, whose handler ends the run;
    // the workers never take them.
    sigset_t run_signals, saved;
    sigemptyset(&run_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&run_signals, sig);
    pthread_sigmask(SIG_BLOCK, &run_signals, &saved);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
#endif
  }

  ~FrameWriter() { Stop(); }
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Takes a copy of the frame for pass `pass`; waits while the queue is
  // full.
  void Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) {
    std::unique_ptr<Frame> frame;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return queue_.size() < capacity_ || failed_ || workers_.empty(); });
      if (failed_) return;
      if (spare_.empty()) {
        frame = std::make_unique<Frame>();
      } else {
        frame = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    frame->pass = pass;
    std::memcpy(frame->pixels.data(), pixels, frame->pixels.size());
    std::memcpy(frame->palette.data(), palette, frame->palette.size());
    if (workers_.empty()) {  // no threads: written here and now
      Write(std::move(frame));
      return;
    }
    std::lock_guard lock(mutex_);
    if (failed_) {
      spare_.push_back(std::move(frame));
      return;
    }
    queue_.push_back(std::move(frame));
    work_.notify_one();
  }

  // Waits until every frame taken is written, or dropped after a failure.
  void Finish() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (queue_.empty() && busy_ == 0) || failed_; });
  }

  // Waits for the frames being written and stops the workers; frames still
  // queued are dropped (Finish first to have them written).
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  // Whether a frame could not be written, and the message of the first
  // such frame (by pass) among those tried.
  bool Failed(std::string* error = nullptr) {
    std::lock_guard lock(mutex_);
    if (failed_ && error != nullptr) *error = error_;
    return failed_;
  }

 private:
  struct Frame {
    std::uint32_t pass = 0;
    std::array<std::uint8_t, pc::kScreenBytes> pixels;
    std::array<std::uint8_t, 768> palette;
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;
      std::unique_ptr<Frame> frame = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      room_.notify_one();
      lock.unlock();
      Write(std::move(frame));
      lock.lock();
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
  }

  void Write(std::unique_ptr<Frame> frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05u.png", static_cast<unsigned>(frame->pass));
    const std::string path = (std::filesystem::path(folder_) / name).string();
    std::string error;
    const bool ok = formats::WriteFramePng(path, frame->pixels.data(), frame->palette.data(), &error,
                                           formats::kDumpPng);
    std::lock_guard lock(mutex_);
    if (!ok && (!failed_ || frame->pass < failed_pass_)) {
      failed_ = true;
      failed_pass_ = frame->pass;
      error_ = error;
      queue_.clear();
      room_.notify_all();
      idle_.notify_all();
    }
    spare_.push_back(std::move(frame));
  }

  const std::string folder_;
  std::size_t capacity_ = 1;
  std::vector<std::thread> workers_;

  std::mutex mutex_;
  std::condition_variable work_;  // a frame is queued, or the workers stop
  std::condition_variable room_;  // the queue has room
  std::condition_variable idle_;  // nothing queued or being written
  std::deque<std::unique_ptr<Frame>> queue_;
  std::vector<std::unique_ptr<Frame>> spare_;  // buffers to reuse
  unsigned busy_ = 0;
  bool stopping_ = false;
  bool failed_ = false;
  std::uint32_t failed_pass_ = 0;
  std::string error_;
};

class HeadlessBackend final : public pc::Backend {
 public:
  explicit HeadlessBackend(const Config& config) : config_(config), feed_(config.keys) {}

  void SetVideoMode(std::uint8_t mode) override {
    if (mode != pc::kModeText) return;
    DumpFinishedPass();
    if (writer_) {
      writer_->Finish();
      StopOnFailure();
    }
  }

  void WaitForRetrace() override {
    StopOnFailure();
    DumpFinishedPass();
    feed_.Deliver();
    const bool last_pass = std::uint64_t{pc::Retraces()} + 1 >= config_.frames;
    if (last_pass || PendingSignal() != 0) pc::PressEscape();
  }

  int32 Ticks() override {
    const std::int64_t retraces = pc::Retraces();
    return pc::wrap32(retraces * pc::kPitHz / (kHeadlessRetraceHz * pc::kTickDivisor));
  }

  int GetKey() override { return 0; }

  // Also on a failure's way out: the frames taken are still written,
  // unless one of them could not be.
  void Shutdown() override {
    if (!writer_) return;
    writer_->Finish();
    writer_->Stop();
  }

 private:
  // Video memory holds what the last finished pass copied to it.
  void DumpFinishedPass() {
    const std::uint32_t retraces = pc::Retraces();
    if (retraces == 0 || dumped_ >= retraces) return;
    dumped_ = retraces;
    if (config_.on_frame) config_.on_frame(retraces - 1, pc::VideoMemory(), pc::Palette());
    if (config_.dump_dir.empty()) return;
    if (!writer_) writer_ = std::make_unique<FrameWriter>(config_.dump_dir);
    writer_->Add(retraces - 1, pc::VideoMemory(), pc::Palette());
  }

  void StopOnFailure() {
    if (!writer_ || !writer_->Failed()) return;
    writer_->Stop();  // the frames being written are tried to the end
    std::string error;
    writer_->Failed(&error);
    pc::Fail(error.c_str());
  }

  Config config_;
  ScriptFeed feed_;
  std::uint32_t dumped_ = 0;
  std::unique_ptr<FrameWriter> writer_;
};

}  // namespace

std::unique_ptr<pc::Backend> MakeHeadlessBackend(const Config& config, std::string* error) {
  if (!config.dump_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.dump_dir, ec);
    if (ec || !std::filesystem::is_directory(config.dump_dir)) {
      *error = "cannot create the dump folder " + config.dump_dir + ": " +
               (ec ? ec.message() : std::string("not a folder")) +
               "; choose a writable --dump folder";
      return nullptr;
    }
  }
  return std::make_unique<HeadlessBackend>(config);
}

}  // namespace host
