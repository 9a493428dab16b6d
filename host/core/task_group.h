// The host's long-running tasks (service, broker links, presence, janitor) on threads that the
// stop joins, with a bound: the shared state may only go once every task has let go of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vq {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Tasks never joined are left running; the process ends with them.
  ~TaskGroup();

  void start(std::function<void()> fn);
  // Waits up to limit for every task to end; true (and all joined) when they did.
  bool joinWithin(std::chrono::milliseconds limit);
  size_t running();

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  size_t running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vq
