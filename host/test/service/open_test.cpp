/*
 * Checks what Open does for a page that polled recently, long ago or never: it tries to focus the
 * window, or opens a new one. A recording shell keeps the calls in order, so a case fails on a
 * missing, extra or misplaced call.
 */
#include "service/open.h"

#include "test/recording_platform.h"
#include "test/test_support.h"

namespace vq {
namespace {

using std::chrono::seconds;

TEST(Open, RaisesALivePageOrOpensANewWindow) {
  struct Case {
    const char* name;
    int polledAgo;  // seconds; -1: never
    bool focusFinds;
    std::vector<std::string> calls;
  };
  const std::string url = "OpenWindow|http://127.0.0.1:47821/|tok";
  const Case cases[] = {
      {"polled 70 s ago, window found", 70, true, {"SetTip|Velquin · online", "FocusWindow"}},
      {"polled 70 s ago, no window", 70, false, {"SetTip|Velquin · online", "FocusWindow", url}},
      {"polled 80 s ago", 80, true, {"SetTip|Velquin · online", url}},
      {"never polled", -1, true, {"SetTip|Velquin · online", url}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    App app;
    test::FakeClock clock;
    test::RecordingPlatform shell;
    shell.focusResult = tc.focusFinds;
    app.now = clock.fn();
    app.steadyNow = clock.steadyFn();
    app.platform = &shell;
    app.cfg.Port = 47821;
    app.cfg.Token = "tok";
    // Not zero, so the expected tip, "online" and no count, shows that unread is cleared before
    // the tip is set.
    app.unread = 4;
    // For -1 lastPoll stays empty, the state before a first poll.
    if (tc.polledAgo >= 0) app.lastPoll = clock.steady - seconds(tc.polledAgo);
    Open(app, "settings");
    EXPECT_EQ(shell.take(), tc.calls);
    EXPECT_EQ(app.unread, 0);
    EXPECT_EQ(app.actions.back(), "settings");
  }
}

TEST(Open, AnEmptyActionQueuesNothing) {
  App app;
  test::RecordingPlatform shell;
  app.platform = &shell;
  Open(app, "");
  EXPECT_TRUE(app.actions.empty());
}

}  // namespace
}  // namespace vq
