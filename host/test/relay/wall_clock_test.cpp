// The wall clock set back or forward while the host runs: waits and ages are measured on the
// steady clock, so the page's presence, the host's hellos and the bookkeeping of completed and
// partial frames keep their timing; only dates in stored and sent data follow the wall clock.
#include "net/memory_stream.h"
#include "relay/intake.h"
#include "relay/janitor.h"
#include "relay/presence.h"
#include "relay/ws.h"
#include "test/host_rig.h"

namespace vq {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::HostRig;
using Calls = std::vector<std::string>;

// A broker connection that keeps what is written to it, so that the host may speak.
std::shared_ptr<wsConn> addLink(App& app) {
  auto conn = std::make_shared<wsConn>(std::make_unique<net::MemoryStream>());
  std::lock_guard lock(app.mu);
  app.conns.insert(conn);
  return conn;
}

ojson message(const std::string& mid, const std::string& text) {
  return ojson{{"t", "msg"}, {"mid", mid}, {"from", "bob"}, {"name", "Bob"}, {"text", text}};
}

TEST(WallClock, ThePageCountsAsInFrontByTheTimeThatPassedNotByTheWallClock) {
  struct Case {
    const char* what;
    hours jump;     // the wall clock moved right after the page's visible poll
    seconds later;  // the message arrives this long after the poll
    bool notified;
  };
  const Case cases[] = {
      {"set back, page gone", hours(-1), seconds(9), true},
      {"set back, page still in front", hours(-1), seconds(2), false},
      {"set forward, page still in front", hours(1), seconds(2), false},
      {"set forward, page gone", hours(1), seconds(9), true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.pagePolled(seconds(0), true);
    rig.clock.moveWall(tc.jump);
    rig.clock.advance(tc.later);
    rig.receive(message("m1", "hi"));
    const Calls balloon{"Notify|Family|Bob: hi", "SetTip|Velquin · 1 new"};
    EXPECT_EQ(rig.calls(), tc.notified ? balloon : Calls{});
    EXPECT_EQ(rig.app.inbox.front().T, rig.nowMs()) << "the inbox dates items by the wall clock";
  }
}

TEST(WallClock, SetBackAnHourAfterAPollAnSosStillSoundsTheAlarm) {
  HostRig rig;
  rig.pagePolled(seconds(0), true);
  rig.clock.moveWall(hours(-1));
  rig.clock.advance(seconds(9));
  ojson sos = message("m1", "help");
  sos["card"] = {{"type", "sos"}, {"label", "Park"}};
  sos["sts"] = rig.nowMs();
  rig.receive(sos);
  EXPECT_EQ(rig.calls(),
            (Calls{"AlarmStart",
                   "Alert|sos:abcdefghijklmnop|bob|🆘 SOS from Bob|Park · Family · click to open|alarm",
                   "SetTip|Velquin · 1 new"}));
}

TEST(WallClock, SetBackAnHourAfterAPollTheHostKeepsSayingHello) {
  HostRig rig;
  auto link = addLink(rig.app);
  auto pass = [&] {
    std::lock_guard lock(rig.app.mu);
    helloPassLocked(rig.app);
  };
  auto lastHello = [&] {
    std::lock_guard lock(rig.app.mu);
    auto it = rig.app.helloAt.find(rig.room.Topic);
    return it == rig.app.helloAt.end() ? std::optional<SteadyPoint>{} : it->second;
  };
  rig.pagePolled(seconds(0), true);
  rig.clock.moveWall(hours(-1));
  rig.clock.advance(seconds(10));
  pass();
  EXPECT_FALSE(lastHello()) << "10 s after the poll the page may still be speaking";
  rig.clock.advance(seconds(1));
  pass();
  EXPECT_EQ(lastHello(), rig.clock.steady);
  for (int round = 0; round < 3; ++round) {
    rig.clock.advance(seconds(25));
    rig.clock.moveWall(hours(-1));
    pass();
    EXPECT_EQ(lastHello(), rig.clock.steady) << "every 25 s, however the wall clock moves";
  }
  // An answer to another member's hello: at most one per 3 s, by the time that passed.
  rig.receive(ojson{{"t", "hello"}, {"id", "bob"}});
  const SteadyPoint answered = *lastHello();
  EXPECT_EQ(answered, rig.clock.steady);
  rig.clock.moveWall(hours(2));
  rig.clock.advance(seconds(1));
  rig.receive(ojson{{"t", "hello"}, {"id", "carol"}});
  EXPECT_EQ(lastHello(), answered) << "1 s later: no second answer";
  rig.sched.run();
  EXPECT_FALSE(link->broken());
}

TEST(WallClock, CompletedAndPartialFramesAgeByTheTimeThatPassed) {
  HostRig rig;
  ojson msg = message("m1", "once");
  Bytes frame = *encFrame(rig.room, msg);
  deliver(rig.app, rig.room.Topic, frame);
  // A two-part object whose first part is in.
  Bytes whole = *encFrame(rig.room, message("m2", "in two parts"));
  Bytes first(whole.begin(), whole.begin() + kFrameHeader + 20),
      second(whole.begin(), whole.begin() + kFrameHeader);
  first[9] = 0, first[11] = 2;  // index 0 of 2
  second[9] = 1, second[11] = 2;
  second.insert(second.end(), whole.begin() + kFrameHeader + 20, whole.end());
  deliver(rig.app, rig.room.Topic, first);
  rig.sched.run();
  rig.calls();

  rig.clock.moveWall(hours(24 * 9));  // past every age the janitor applies
  rig.clock.advance(seconds(30));
  janitorPass(rig.app);
  deliver(rig.app, rig.room.Topic, frame);                     // a late copy of the same frame
  deliver(rig.app, rig.room.Topic, *encFrame(rig.room, msg));  // the same message sealed again
  deliver(rig.app, rig.room.Topic, second);
  rig.sched.run();
  ASSERT_EQ(rig.app.inboxSeq, 2) << "the copies are still known; the split object completes";
  EXPECT_EQ(ojson::parse(rig.app.inbox.back().O)["text"], "in two parts");

  Bytes partial(8, 0x42);  // first part of another object, never completed
  putU16(partial, 0);
  putU16(partial, 2);
  partial.resize(partial.size() + 20, 0xaa);
  deliver(rig.app, rig.room.Topic, partial);
  ASSERT_EQ(rig.app.asm_.size(), 1u);
  rig.clock.moveWall(hours(-24 * 30));
  rig.clock.advance(seconds(61));
  janitorPass(rig.app);
  EXPECT_TRUE(rig.app.asm_.empty()) << "a minute later the partial object is gone, clock set back or not";
}

}  // namespace
}  // namespace vq
