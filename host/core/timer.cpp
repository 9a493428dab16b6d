#include "core/timer.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace vq {

namespace {

// Shell calls run one after another on one worker, so that a ring started and stopped in
// quick succession never reaches the speakers in the wrong order.
struct SerialWorker {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;

  SerialWorker() {
    std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return !queue.empty(); });
          job = std::move(queue.front());
          queue.pop_front();
        }
        job();
      }
    }).detach();
  }
  void push(std::function<void()> fn) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(fn));
    cv.notify_one();
  }
};

SerialWorker& shellWorker() {
  static auto* worker = new SerialWorker;  // lives to the end of the process with its thread
  return *worker;
}

// One worker thread per busy lane, started on the first job and ended when its queue runs dry,
// so an idle lane costs nothing and a lane that was never used again leaves nothing behind.
struct Lanes {
  std::mutex mu;
  std::map<const void*, std::deque<std::function<void()>>> queues;  // present while a worker runs

  void push(const void* lane, std::function<void()> fn) {
    std::lock_guard lock(mu);
    auto [it, fresh] = queues.try_emplace(lane);
    it->second.push_back(std::move(fn));
    if (fresh) std::thread([this, lane] { drain(lane); }).detach();
  }
  void drain(const void* lane) {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mu);
        auto it = queues.find(lane);
        if (it->second.empty()) {
          queues.erase(it);
          return;
        }
        job = std::move(it->second.front());
        it->second.pop_front();
      }
      job();
    }
  }
};

Lanes& lanes() {
  static auto* all = new Lanes;  // lives to the end of the process with its threads
  return *all;
}

}  // namespace

TimerHandle ThreadScheduler::after(std::chrono::milliseconds d, std::function<void()> fn) {
  TimerHandle h;
  std::thread([d, fn = std::move(fn), cancelled = h.cancelled] {
    std::this_thread::sleep_for(d);
    if (!cancelled->load()) fn();
  }).detach();
  return h;
}

void ThreadScheduler::spawn(std::function<void()> fn) { shellWorker().push(std::move(fn)); }

void ThreadScheduler::spawnFor(const void* lane, std::function<void()> fn) {
  lanes().push(lane, std::move(fn));
}

ThreadScheduler& threadScheduler() {
  static ThreadScheduler s;
  return s;
}

}  // namespace vq
