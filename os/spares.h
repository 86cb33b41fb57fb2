// What a task borrows for its work and gives back for the next one, such
// as an encoder's handle or its memory: kept from task to task without
// belonging to a thread. A thread's own objects would be destroyed as the
// thread ends, and the Windows build's runtime may free a thread's
// storage before their destructors run: they then read freed memory.
// Spares are destroyed with their owner, on its thread.
#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace os {

template <typename T>
class Spares {
 public:
  // One spare, given back when the lease ends.
  class Lease {
   public:
    ~Lease() { owner_.Return(std::move(item_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T& operator*() const { return *item_; }
    T* operator->() const { return item_.get(); }

   private:
    friend class Spares;
    Lease(Spares& owner, std::unique_ptr<T> item) : owner_(owner), item_(std::move(item)) {}
    Spares& owner_;
    std::unique_ptr<T> item_;
  };

  // A spare given back earlier, or a new one.
  Lease Take() {
    std::unique_ptr<T> item;
    {
      std::lock_guard lock(mutex_);
      if (!items_.empty()) {
        item = std::move(items_.back());
        items_.pop_back();
      }
    }
    if (!item) item = std::make_unique<T>();
    return Lease(*this, std::move(item));
  }

 private:
  // From a lease's destructor, which must not throw: a spare there is no
  // memory to keep is let go.
  void Return(std::unique_ptr<T> item) noexcept {
    std::lock_guard lock(mutex_);
    try {
      items_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace os
