// Message balloons coalesced per chat: a backlog gives a handful of balloons naming the newest
// message and how many more came, while calls and SOS alarms are shown at once.
#include "relay/balloons.h"

#include <algorithm>
#include <functional>
#include <regex>

#include "relay/alerts.h"
#include "service/open.h"
#include "test/host_rig.h"

namespace vq {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::HostRig;
using Calls = std::vector<std::string>;

// The same string serves as the chat's secret in the config, as the input of roomTopic() for its
// room, and as the value lastClick holds after its balloon.
constexpr const char* kWork = "ponmlkjihgfedcba";

// The sender is always Bob, so expected balloons start with "Bob: ". Callers must pass a fresh mid
// for each message, since a repeated one in the same chat is dropped as a copy.
ojson message(const std::string& mid, const std::string& text) {
  return ojson{{"t", "msg"}, {"mid", mid}, {"from", "bob"}, {"name", "Bob"}, {"text", text}};
}

// Leaves out the tip updates, which come with held messages too, so a test can look at balloons
// alone.
Calls notifies(const Calls& calls) {
  Calls out;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [](const std::string& c) { return c.starts_with("Notify|"); });
  return out;
}

// How many messages a balloon stands for: the one it names and "+N more".
int countedBy(const std::string& balloon) {
  std::smatch m;
  // The pattern is tied to the end of the balloon: "Bob: d +2 more" counts 1 + 2 = 3, and a
  // balloon without the suffix counts 1.
  static const std::regex more(R"( \+(\d+) more$)");
  return 1 + (std::regex_search(balloon, m, more) ? std::stoi(m[1]) : 0);
}

struct TwoChatRig : HostRig {
  TwoChatRig() : HostRig({{test::kSecret, "Family", 0, false}, {kWork, "Work", 0, false}}) {}
  // Uses at(), so a chat that got no room fails the test with an exception instead of adding an
  // empty room.
  Room work() { return app.rooms.at(roomTopic(kWork)); }
};

TEST(Balloons, ABacklogOnTwoChatsGivesAHandfulOfBalloonsThatCountEveryMessage) {
  TwoChatRig rig;
  const Room rooms[] = {rig.room, rig.work()};
  // 1000 messages within one second, as a reconnect after an hour offline delivers them, without
  // letting a single queued task run in between.
  for (int i = 0; i < 1000; ++i) {
    // Even numbers go to Family and odd ones to Work, 500 each. handle() is called directly
    // because the shell calls must stay queued until run() below.
    handle(rig.app, rooms[i % 2], message("m" + std::to_string(i), "number " + std::to_string(i)).dump(), {});
    rig.clock.advance(milliseconds(1));
  }
  {
    // The scheduler's lists are read under its lock, and the block gives the lock back before
    // run() is called.
    std::lock_guard lock(rig.sched.mu);
    EXPECT_LE(rig.sched.tasks.size(), 3u) << "queued shell calls do not grow per message";
    EXPECT_LE(rig.sched.timers.size(), 2u) << "one pending balloon per chat";
  }
  EXPECT_EQ(rig.app.balloons.size(), 2u);
  rig.sched.run();
  EXPECT_EQ(rig.calls(),
            (Calls{"Notify|Family|Bob: number 0", "SetTip|Velquin · 1000 new", "Notify|Work|Bob: number 1"}))
      << "the tip, queued once, tells the count as it is when it runs";

  rig.sched.advance(seconds(4));
  // Each chat showed its first message at once and held the other 499: the newest is named and 498
  // are counted. Together that is 2 * (1 + 499) = 1000.
  EXPECT_EQ(rig.calls(),
            (Calls{"Notify|Family|Bob: number 998 +498 more", "Notify|Work|Bob: number 999 +498 more"}));
  EXPECT_EQ(rig.app.unread, 1000);
  EXPECT_EQ(rig.app.lastClick, kWork) << "a click opens the chat of the latest balloon";

  rig.sched.advance(seconds(60));
  EXPECT_TRUE(rig.calls().empty()) << "nothing held, nothing more";
}

TEST(Balloons, EveryMessageIsCountedOnceHoweverTheBurstIsSpread) {
  for (int gapMs : {1, 7, 100, 3999, 4000, 9000}) {
    SCOPED_TRACE(gapMs);
    HostRig rig;
    Calls shown;
    // Called both before and after the clock moves, to catch balloons shown on arrival as well as
    // those shown when a window ends.
    auto collect = [&] {
      for (auto& c : notifies(rig.calls())) shown.push_back(c);
    };
    for (int i = 0; i < 60; ++i) {
      rig.receive(message("m" + std::to_string(i), "number " + std::to_string(i)));
      collect();
      rig.sched.advance(milliseconds(gapMs));
      collect();
    }
    // The last messages may still be held when the loop ends, so one more full window is needed
    // before counting.
    rig.sched.advance(seconds(4));
    collect();
    ASSERT_FALSE(shown.empty());
    int counted = 0;
    for (const auto& c : shown) counted += countedBy(c);
    EXPECT_EQ(counted, 60);
    EXPECT_TRUE(shown.back().starts_with("Notify|Family|Bob: number 59")) << shown.back();
    // With a gap of 4 s or more each message may have its own balloon. Below that, the burst's
    // length is divided by the window, plus one for the first balloon and one for the last held
    // one. At 100 ms this is 6000 / 4000 + 2 = 3, for balloons at about 0, 4 and 8 s.
    const auto expected = static_cast<size_t>(gapMs >= 4000 ? 60 : 60 * gapMs / 4000 + 2);
    EXPECT_LE(shown.size(), expected) << "at most one balloon per chat every 4 s";
  }
}

TEST(Balloons, WhatTheHeldBalloonSays) {
  const std::string longText(300, 'x');
  struct Case {
    const char* what;
    bool hide;
    std::vector<std::string> texts;  // after the first message, which is shown at once
    std::string held;                // the balloon at the window's end; empty: none
  };
  // In the long case " +1 more" takes 8 characters, so the name and text are cut to 232 and the
  // balloon's text is 240 in all. The suffix is kept whole because the cut is made before it is
  // added.
  const Case cases[] = {
      {"nothing more", false, {}, ""},
      {"one more names it alone", false, {"second"}, "Notify|Family|Bob: second"},
      {"three more", false, {"b", "c", "d"}, "Notify|Family|Bob: d +2 more"},
      {"discreet", true, {"b", "c", "d"}, "Notify|Velquin|New message +2 more"},
      {"long text keeps the count within 240 characters",
       false,
       {"b", longText},
       "Notify|Family|" + ("Bob: " + longText).substr(0, 240 - 8) + " +1 more"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.app.cfg.Hide = tc.hide;
    rig.receive(message("first", "a"));
    // Throws away the first message's balloon and tip, so the later checks see only what follows.
    rig.calls();
    int n = 0;
    for (const auto& text : tc.texts) {
      rig.clock.advance(milliseconds(500));
      rig.receive(message("m" + std::to_string(++n), text));
    }
    EXPECT_EQ(notifies(rig.calls()), Calls{}) << "held while the window runs";
    rig.sched.advance(seconds(4));
    // Compares all calls, not just balloons: the end of the window must not set the tip again, as
    // that was done when the messages came.
    EXPECT_EQ(rig.calls(), tc.held.empty() ? Calls{} : Calls{tc.held});
  }
}

// A gap of exactly 4 s already counts as past the window. The third message, at 5 s, waits until 8
// s, which is 4 s after the second balloon and not 4 s after its own arrival.
TEST(Balloons, AMessageAfterTheWindowGetsItsOwnBalloonAtOnce) {
  HostRig rig;
  rig.receive(message("m1", "first"));
  rig.clock.advance(seconds(4));
  rig.receive(message("m2", "second"));
  EXPECT_EQ(rig.calls(), (Calls{"Notify|Family|Bob: first", "SetTip|Velquin · 1 new",
                                "Notify|Family|Bob: second", "SetTip|Velquin · 2 new"}));
  rig.sched.advance(seconds(1));
  rig.receive(ojson{{"t", "msg"}, {"mid", "m3"}, {"from", "ann"}, {"name", "Ann"}, {"text", "third"}});
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · 3 new"})) << "within 4 s of the last balloon: held";
  rig.sched.advance(seconds(3));
  EXPECT_EQ(rig.calls(), (Calls{"Notify|Family|Ann: third"}));
}

TEST(Balloons, CallsAndSosAreNeverHeld) {
  HostRig rig;
  rig.receive(message("m1", "first"));
  rig.receive(message("m2", "second"));  // held
  rig.calls();
  // The SOS is an ordinary message with a card, so it raises the unread count to 3. The ring that
  // follows does not change the count.
  ojson sos = message("m3", "help");
  sos["card"] = {{"type", "sos"}, {"label", "Park"}};
  rig.receive(sos);
  rig.receive(ojson{{"t", "call"}, {"k", "ring"}, {"cid", "c1"}, {"from", "bob"}, {"name", "Bob"}});
  EXPECT_EQ(
      rig.calls(),
      (Calls{
          "AlarmStart", "Alert|sos:abcdefghijklmnop|bob|🆘 SOS from Bob|Park · Family · click to open|alarm",
          "SetTip|Velquin · 3 new", "RingStart", "Alert|ring|Bob · Incoming call|Family · click to answer"}));
  rig.sched.advance(seconds(4));
  // The held balloon survives the alarm and the call, and has no "+1 more" because the SOS was
  // already shown by itself.
  EXPECT_EQ(rig.calls(), (Calls{"Notify|Family|Bob: second"}));
  EXPECT_TRUE(rig.app.lastClick.starts_with("ring:")) << "a click still answers the ringing call";
}

// Looking at the chats halfway through the window, at 2 s, must be enough to cancel the balloon
// due at 4 s.
TEST(Balloons, AHeldBalloonIsDroppedWhenTheUserLookedMeanwhile) {
  struct Case {
    const char* what;
    std::function<void(HostRig&)> look;
  };
  const Case cases[] = {
      {"page in front", [](HostRig& r) { r.pagePolled(seconds(1), true); }},
      {"window opened", [](HostRig& r) { Open(r.app, ""); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.receive(message("m1", "first"));
    rig.receive(message("m2", "second"));
    rig.clock.advance(seconds(2));
    tc.look(rig);
    // Clears whatever the arrivals and the look itself called, so that only the window's end is
    // judged.
    rig.calls();
    rig.sched.advance(seconds(2));
    EXPECT_EQ(notifies(rig.calls()), Calls{});
  }
}

}  // namespace
}  // namespace vq
