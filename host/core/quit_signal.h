// A one-shot signal that background loops wait on between their rounds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vq {

struct QuitSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;

  // True when this call closed it; false when it was closed already.
  bool close() {
    std::lock_guard lock(mu);
    if (closed) return false;
    closed = true;
    cv.notify_all();
    return true;
  }
  bool isClosed() {
    std::lock_guard lock(mu);
    return closed;
  }
  // Sleeps up to d; true when the signal closed meanwhile.
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [this] { return closed; });
  }
};

}  // namespace vq
