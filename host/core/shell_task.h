// Desktop-shell calls may take time (sounds, balloons, tips), so code that holds the state
// mutex hands them to a short task of their own and goes on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/app.h"

namespace vq {

// Runs fn with the shell on a short task; nothing when there is no shell (tests, fuzzing).
inline void shellTask(App& app, std::function<void(Platform&)> fn) {
  Platform* shell = app.platform;
  if (!shell) return;
  app.scheduler->spawn([shell, fn = std::move(fn)] { fn(*shell); });
}

// Replaces the timer in slot (stopping the old one) with one that runs fn under the state
// mutex after d. The caller holds the mutex. A timer that fires just as it is stopped or
// replaced finds its own stop flag set once it has the mutex, and does nothing.
inline void armTimerLocked(App& app, std::optional<TimerHandle>& slot, std::chrono::milliseconds d,
                           std::function<void()> fn) {
  if (slot) slot->stop();
  auto mine = std::make_shared<std::shared_ptr<std::atomic<bool>>>();
  slot = app.scheduler->after(d, [&app, mine, fn = std::move(fn)] {
    std::lock_guard lock(app.mu);
    if (*mine && (*mine)->load()) return;
    fn();
  });
  *mine = slot->cancelled;  // set before the mutex is released, so before fn can look
}

// Stops and forgets the timer in slot, if any.
inline void stopTimerLocked(std::optional<TimerHandle>& slot) {
  if (slot) slot->stop();
  slot.reset();
}

}  // namespace vq
