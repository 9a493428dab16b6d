/*
 * Runs callbacks on detached threads, at once or after a cancellable delay.
 */
#include "timer.h"

#include <thread>

namespace vq {

TimerHandle ThreadScheduler::after(std::chrono::milliseconds d, std::function<void()> fn) {
  TimerHandle h;
  std::thread([d, fn = std::move(fn), cancelled = h.cancelled] {
    std::this_thread::sleep_for(d);
    // The flag is read once, after the full sleep, so cancelling doesn't end the thread early.
    if (!cancelled->load()) fn();
  }).detach();
  return h;
}

void ThreadScheduler::spawn(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

ThreadScheduler& threadScheduler() {
  static ThreadScheduler s;
  return s;
}

}  // namespace vq
