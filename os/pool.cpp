// How a pool starts its workers is the build's: pool_threads.cpp natively,
// pool_inline.cpp (none) in the page.
#include "os/pool.h"

#include <algorithm>
#include <utility>

namespace os {

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(std::function<void()> task) {
  if (workers_.empty()) {
    task();
    return;
  }
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return queue_.size() < capacity_ || stopping_; });
  if (stopping_) return;
  queue_.push_back(std::move(task));
  // Those awake take what is queued as they go; nothing waits with all of
  // them asleep, since a full queue is at least a batch.
  const bool wake = queue_.size() >= std::min(workers_.size(), capacity_);
  lock.unlock();
  if (wake) work_.notify_all();
}

void WorkerPool::Wait() {
  if (workers_.empty()) return;
  work_.notify_all();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  room_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  idle_.notify_all();
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    room_.notify_one();
    lock.unlock();
    task();
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace os
