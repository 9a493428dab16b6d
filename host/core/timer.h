// One-shot timers (ring time-out, alarm time-out) behind a small interface, so that tests
// drive them with a hand-moved clock instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace vq {

// A pending timer; stop() keeps its callback from running (harmless after it ran).
struct TimerHandle {
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  void stop() const { cancelled->store(true); }
};

struct Scheduler {
  virtual ~Scheduler() = default;
  // Runs fn on a task of its own after d, unless stopped first.
  virtual TimerHandle after(std::chrono::milliseconds d, std::function<void()> fn) = 0;
  // Runs fn soon on a background task, in the order of the calls (desktop-shell calls never
  // run under the state mutex, and a later call never overtakes an earlier one).
  virtual void spawn(std::function<void()> fn) = 0;
  // Runs fn soon in the order of the calls for the same lane, on a task of the lane's own: work
  // for one network connection never waits behind another's, nor behind the desktop shell.
  virtual void spawnFor(const void* lane, std::function<void()> fn) {
    (void)lane;
    spawn(std::move(fn));
  }
};

// Real threads, detached; each timer sleeps on its own.
struct ThreadScheduler : Scheduler {
  TimerHandle after(std::chrono::milliseconds d, std::function<void()> fn) override;
  void spawn(std::function<void()> fn) override;
  void spawnFor(const void* lane, std::function<void()> fn) override;
};

ThreadScheduler& threadScheduler();

}  // namespace vq
