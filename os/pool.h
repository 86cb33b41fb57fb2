// The one worker pool the writers share (frame dumps, clips): a few
// threads that take tasks in order from a short queue, so that a fast
// flight waits for room rather than grows. Every worker blocks the run's
// signals (SIGINT, SIGTERM, SIGHUP), which the main thread's handler
// takes. In the browser build there are no threads: a task runs at once,
// on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace os {

class WorkerPool {
 public:
  // Up to `most` workers, one of the run's cores left to the flight where
  // it has more than two, and at least `least` however few the cores (for
  // tasks that wait in the system, which other workers fill);
  // `queue_per_worker` tasks may wait for each before Submit waits for
  // room.
  WorkerPool(unsigned most, std::size_t queue_per_worker, unsigned least = 1);
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Workers started (0: tasks run on the caller's thread).
  std::size_t size() const { return workers_.size(); }

  // Queues `task`, waiting while the queue is full. Sleeping workers are
  // woken a batch of tasks at a time: a small task takes less than a
  // wake-up costs. Without workers, runs it now.
  void Submit(std::function<void()> task);

  // Wakes every worker and waits until every task submitted has run.
  void Wait();

  // Drops the tasks not yet begun, waits for those running, and ends the
  // workers. Safe to call more than once.
  void Stop();

 private:
  void Work();

  std::size_t capacity_ = 1;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;  // a task is queued, or the workers stop
  std::condition_variable room_;  // the queue has room
  std::condition_variable idle_;  // nothing queued or running
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace os
