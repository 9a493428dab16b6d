/*
 * Runs real threads to check that a blocked task delays only its own lane, and that TaskGroup
 * tells ended tasks from running ones. Promises serve as gates that the test opens itself. The
 * 10-second waits are upper limits that end as soon as the task is done, while the 50-millisecond
 * ones are expected to run out.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "core/task_group.h"
#include "core/timer.h"

namespace vq {
namespace {

using std::chrono::seconds;

// A connection whose write hangs must not hold up another connection's writes or the desktop
// shell's calls; within one lane the order of the calls holds.
TEST(Lanes, AStuckLaneHoldsUpNeitherOtherLanesNorTheShell) {
  ThreadScheduler& sched = threadScheduler();
  // Only the addresses matter, as the names of the two lanes.
  int stuckLane = 0, freeLane = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  sched.spawnFor(&stuckLane, [released] { released.wait(); });

  std::mutex mu;
  std::vector<int> order;
  std::promise<void> laneDone, shellDone, stuckDone;
  for (int i = 0; i < 3; ++i)
    sched.spawnFor(&freeLane, [&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
      // Signalled by the third task, so in a lane that keeps its order all three numbers are in by
      // then.
      if (i == 2) laneDone.set_value();
    });
  sched.spawn([&] { shellDone.set_value(); });
  sched.spawnFor(&stuckLane, [&] { stuckDone.set_value(); });

  EXPECT_EQ(laneDone.get_future().wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(shellDone.get_future().wait_for(seconds(10)), std::future_status::ready);
  auto stuck = stuckDone.get_future();
  EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "waits its turn";
  release.set_value();
  EXPECT_EQ(stuck.wait_for(seconds(10)), std::future_status::ready);
  // The third task signals while it still holds mu, so taking the lock also waits until it has let
  // go.
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(TaskGroup, JoinsWhatEndsAndReportsWhatDoesNot) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    TaskGroup tasks;
    tasks.start([] {});
    tasks.start([released] { released.wait(); });
    EXPECT_FALSE(tasks.joinWithin(std::chrono::milliseconds(50)));
    // The empty task has been joined, so only the blocked one is left.
    EXPECT_EQ(tasks.running(), 1u);
    release.set_value();
    EXPECT_TRUE(tasks.joinWithin(seconds(10)));
    EXPECT_EQ(tasks.running(), 0u);
  }
}

}  // namespace
}  // namespace vq
