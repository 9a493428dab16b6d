/*
 * Checks the state App keeps for the rest of the host: rooms built from the chat list, the tip
 * text, the action queue and the page's liveness. Most tests set the fields directly and call one
 * method, while the last goes through newApp and a saved file.
 */
#include "core/app.h"

#include "test/test_support.h"

namespace vq {
namespace {

using std::chrono::seconds;

// Of four entries one has no secret and two share one, which leaves two rooms; the name and Mv of
// the shared room come from the later entry.
TEST(Rooms, RebuildSkipsEmptySecretsAndLetsTheLaterDuplicateWin) {
  App app;
  app.cfg.Chats = std::vector<Chat>{{"abcdefghijklmnop", "first", 0, false},
                                    {"", "nothing", 0, false},
                                    {"abcdefghijklmnop", "second", 2, false},
                                    {"ponmlkjihgfedcba", "other", 0, true}};
  app.rebuildRoomsLocked();
  auto [topics, gen] = app.topics();
  EXPECT_EQ(topics.size(), 2u);
  EXPECT_EQ(gen, 1);
  const Room& r = app.rooms.at(roomTopic("abcdefghijklmnop"));
  EXPECT_EQ(r.Name, "second");
  EXPECT_EQ(r.Mv, 2);
  EXPECT_TRUE(app.rooms.at(roomTopic("ponmlkjihgfedcba")).Legacy);
  app.rebuildRoomsLocked();
  EXPECT_EQ(app.curGen(), 2) << "every rebuild raises the generation, even with the same rooms";
}

TEST(Rooms, NoChatListMeansNoRooms) {
  App app;
  app.rebuildRoomsLocked();
  EXPECT_TRUE(app.topics().topics.empty());
}

TEST(State, TipFollowsTheUnreadCount) {
  App app;
  EXPECT_EQ(app.tipLocked(), "Velquin · online");
  app.unread = 3;
  EXPECT_EQ(app.tipLocked(), "Velquin · 3 new");
  // A count below zero must read like zero, not as "-1 new".
  app.unread = -1;
  EXPECT_EQ(app.tipLocked(), "Velquin · online");
}

TEST(State, The21stActionDropsTheFirst) {
  App app;
  for (int i = 1; i <= 21; ++i) app.pushActionLocked("a" + std::to_string(i));
  ASSERT_EQ(app.actions.size(), 20u);
  EXPECT_EQ(app.actions.front(), "a2");
  EXPECT_EQ(app.actions.back(), "a21");
}

TEST(State, PageAliveAndFocusedByTheLastPoll) {
  App app;
  test::FakeClock clock;
  // Both clocks are replaced, so the ages below are exact and the test never sleeps.
  app.now = clock.fn();
  app.steadyNow = clock.steadyFn();
  EXPECT_FALSE(app.pageAliveLocked()) << "never polled";
  struct Case {
    int agoSeconds;
    bool visible, alive, focused;
  };
  // A visible page loses focus somewhere between 5 and 9 seconds after its poll and counts as gone
  // between 70 and 80. A hidden page is alive but not focused.
  for (auto tc : {Case{5, true, true, true}, Case{9, true, true, false}, Case{5, false, true, false},
                  Case{70, true, true, false}, Case{80, true, false, false}}) {
    SCOPED_TRACE(tc.agoSeconds);
    app.lastPoll = clock.steady - seconds(tc.agoSeconds);
    app.visible = tc.visible;
    EXPECT_EQ(app.pageAliveLocked(), tc.alive);
    EXPECT_EQ(app.pageFocusedLocked(), tc.focused);
  }
}

class NewAppTest : public test::DataDirTest {};

TEST_F(NewAppTest, LoadsTheSavedChatsIntoRooms) {
  write("config.json", R"({"token":"tok","chats":[{"secret":"abcdefghijklmnop","name":"A"}]})");
  auto app = newApp();
  EXPECT_EQ(app->cfg.Token, "tok");
  EXPECT_EQ(app->rooms.size(), 1u);
  // Loading builds the rooms exactly once, hence generation 1.
  EXPECT_EQ(app->gen, 1);
}

}  // namespace
}  // namespace vq
