/*
 * Counts running tasks under a mutex, so that a stop can wait with a time limit, which
 * std::thread::join lacks.
 */
#include "core/task_group.h"

namespace vq {

TaskGroup::~TaskGroup() {
  for (auto& t : threads_)
    if (t.joinable()) t.detach();
}

void TaskGroup::start(std::function<void()> fn) {
  {
    // Counted before the thread exists, so joinWithin cannot see zero while a task is still
    // starting.
    std::lock_guard lock(mu_);
    ++running_;
  }
  threads_.emplace_back([this, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(mu_);
    --running_;
    ended_.notify_all();
  });
}

bool TaskGroup::joinWithin(std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(mu_);
    if (!ended_.wait_for(lock, limit, [this] { return running_ == 0; })) return false;
  }
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  return true;
}

size_t TaskGroup::running() {
  std::lock_guard lock(mu_);
  return running_;
}

}  // namespace vq
