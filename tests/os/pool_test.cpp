// The writers' one worker pool: every task runs once, Wait means done,
// Stop drops what has not begun, and no worker takes the run's signals.
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "os/pool.h"

namespace {

TEST(WorkerPool, WaitReturnsOnceEveryTaskHasRun) {
  // Fewer tasks than a wake-up batch, and many more than the queue holds.
  for (const int tasks : {1, 3, 200}) {
    SCOPED_TRACE(tasks);
    os::WorkerPool pool(4, 2);
    std::atomic<int> done{0};
    for (int i = 0; i < tasks; ++i) {
      pool.Submit([&done] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++done;
      });
    }
    pool.Wait();
    EXPECT_EQ(done, tasks);
  }
}

TEST(WorkerPool, StopDropsTheTasksNotBegunAndWaitsForThoseRunning) {
  os::WorkerPool pool(1, 2);  // one worker, two tasks queued at most
  ASSERT_EQ(pool.size(), 1u);
  std::atomic<bool> release{false};
  std::atomic<int> begun{0}, finished{0};
  const auto task = [&] {
    ++begun;
    while (!release) std::this_thread::yield();
    ++finished;
  };
  pool.Submit(task);
  while (begun == 0) std::this_thread::yield();
  pool.Submit(task);
  pool.Submit(task);  // the queue is full
  std::thread stopper([&] { pool.Stop(); });
  // Waits for room, which only the stop gives: then it is not queued.
  pool.Submit(task);
  release = true;
  stopper.join();
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(finished, 1);
}

TEST(WorkerPool, WorkersBlockTheRunsSignals) {
  os::WorkerPool pool(4, 2);
  ASSERT_GT(pool.size(), 0u);
  std::mutex mutex;
  std::vector<bool> blocked;
  for (std::size_t i = 0; i < 4 * pool.size(); ++i) {
    pool.Submit([&] {
      sigset_t mask;
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      std::lock_guard lock(mutex);
      blocked.push_back(sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                        sigismember(&mask, SIGHUP) == 1);
    });
  }
  pool.Wait();
  for (const bool b : blocked) EXPECT_TRUE(b);
  // The caller's own mask is as it was.
  sigset_t mine;
  pthread_sigmask(SIG_SETMASK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

}  // namespace
