/*
 * Checks how the host starts and stops: the broker list taken from the environment, the shutdown
 * signal, and the lock that keeps one host per data folder.
 */
#include "lifecycle.h"

#include <thread>

#include "test/recording_platform.h"
#include "test/test_support.h"

namespace vq {
namespace {

TEST(Brokers, EnvironmentListIsSplitAtEveryCommaAsIs) {
  struct Case {
    const char* env;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"ws://a/,wss://b:8884/mqtt", {"ws://a/", "wss://b:8884/mqtt"}},
      {"ws://a/, ws://b/", {"ws://a/", " ws://b/"}},
      {"ws://a/,,", {"ws://a/", "", ""}},
      {"ws://only/", {"ws://only/"}},
  };
  for (const auto& tc : cases) {
    test::setEnv("VQ_BROKERS", tc.env);
    EXPECT_EQ(brokersFromEnv(), tc.want) << tc.env;
  }
  // An empty variable counts as no list, so the three built-in brokers come back.
  test::setEnv("VQ_BROKERS", "");
  EXPECT_EQ(brokersFromEnv(), kDefaultBrokers);
  EXPECT_EQ(brokersFromEnv().size(), 3u);
}

TEST(Quit, StopsSoundsAndTheShellAndClosesTheSignalOnce) {
  App app;
  test::RecordingPlatform shell;
  app.platform = &shell;
  Quit(app);
  EXPECT_TRUE(app.quit.isClosed());
  Quit(app);  // the menu after "/api/quit": the stop is under way already
  EXPECT_EQ(shell.take(), (std::vector<std::string>{"RingStop", "Exit"}));
}

TEST(Quit, TwoAtTheSameMomentStopTheHostOnce) {
  // One round could pass by luck of thread timing, so the race is run 50 times, each on a fresh
  // App.
  for (int round = 0; round < 50; ++round) {
    App app;
    test::RecordingPlatform shell;
    app.platform = &shell;
    std::thread menu([&] { Quit(app); });
    std::thread api([&] { Quit(app); });
    menu.join();
    api.join();
    EXPECT_TRUE(app.quit.isClosed());
    EXPECT_EQ(shell.take(), (std::vector<std::string>{"RingStop", "Exit"})) << "round " << round;
  }
}

class InstanceLockTest : public test::DataDirTest {};

TEST_F(InstanceLockTest, OneHolderPerDataFolder) {
  auto first = takeInstanceLock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(takeInstanceLock()) << "a second copy must see the first";
  // The lock lives as long as the returned holder, so it must be dropped before the next take can
  // succeed.
  first.reset();
  EXPECT_TRUE(takeInstanceLock()) << "released when the holder ends";
}

}  // namespace
}  // namespace vq
