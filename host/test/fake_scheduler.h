// A scheduler for tests: timers fire when the test moves time; spawned tasks run at once
// on the caller's thread after the current call returns (run() drains them).
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "core/timer.h"
#include "test/test_support.h"

namespace vq::test {

struct FakeScheduler : Scheduler {
  struct Pending {
    SteadyPoint due;
    TimerHandle h;
    std::function<void()> fn;
  };
  FakeClock& clock;
  std::mutex mu;
  std::vector<Pending> timers;
  std::vector<std::function<void()>> tasks;

  explicit FakeScheduler(FakeClock& c) : clock(c) {}

  TimerHandle after(std::chrono::milliseconds d, std::function<void()> fn) override {
    std::lock_guard lock(mu);
    Pending p{clock.steady + d, TimerHandle{}, std::move(fn)};
    timers.push_back(p);
    return p.h;
  }
  void spawn(std::function<void()> fn) override {
    std::lock_guard lock(mu);
    tasks.push_back(std::move(fn));
  }
  // Runs the queued short tasks (and any they queue).
  void run() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mu);
        now.swap(tasks);
      }
      if (now.empty()) return;
      for (auto& f : now) f();
    }
  }
  // Moves the clock and fires the timers that came due, in order, each with the clock at its
  // own time (so a timer a timer arms is due when it would really be).
  void advance(std::chrono::milliseconds d) {
    const SteadyPoint end = clock.steady + d;
    for (;;) {
      Pending due;
      {
        std::lock_guard lock(mu);
        auto it = std::min_element(timers.begin(), timers.end(),
                                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (it == timers.end() || it->due > end) break;
        due = *it;
        timers.erase(it);
      }
      if (due.due > clock.steady)
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(due.due - clock.steady));
      if (!due.h.cancelled->load()) due.fn();
      run();
    }
    if (end > clock.steady)
      clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.steady));
    run();
  }
};

}  // namespace vq::test
