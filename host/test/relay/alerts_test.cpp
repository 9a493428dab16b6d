/*
 * Feeds call signals, SOS cards and clicks to a host rig and checks the exact order of desktop
 * calls that follow, together with the app's ring, alarms, lastClick and queued page actions. Ring
 * and alarm share one sound, so many cases check who holds it and when RingStop may be sent. Time
 * is moved by hand through the rig's scheduler and clock, which lets the 45 s ring and the 180 s
 * alarm round be tested to the second. Clicks are followed by a scheduler run before their results
 * are read, and rig.calls() returns what was recorded since it was last called.
 */
#include "relay/alerts.h"

#include <algorithm>

#include "test/host_rig.h"

namespace vq {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using test::HostRig;
using Calls = std::vector<std::string>;

// Carries no name, stamp or "to", so a test adds just the field it is about.
ojson call(const std::string& k, const std::string& cid, const std::string& from = "bob") {
  return ojson{{"t", "call"}, {"k", k}, {"cid", cid}, {"from", from}};
}

ojson ring(const std::string& cid, bool video = false) {
  ojson o = call("ring", cid);
  o["name"] = "Bob";
  o["video"] = video;
  return o;
}

// Has neither "sts" nor "ts" nor "rp", which makes it a live message; an empty label stands for a
// card without a place name.
ojson sosMessage(const std::string& mid, const std::string& label) {
  return ojson{{"t", "msg"},     {"mid", mid},
               {"from", "ann"},  {"name", "Ann"},
               {"text", "help"}, {"card", {{"type", "sos"}, {"lat", 1}, {"lng", 2}, {"label", label}}}};
}

// The action the page finds queued after the host opened the window.
std::string queuedAction(App& app) {
  // Gives "" both for no action and for an empty one, so tests that need the difference look at
  // actions.empty() themselves.
  std::lock_guard lock(app.mu);
  return app.actions.empty() ? "" : app.actions.back();
}

const std::string kOpenWindow = "OpenWindow|http://127.0.0.1:47821/|tok";

// ---------------------------------------------------------------- ringing

TEST(Ring, AnIncomingCallRingsWithABalloonThatAnswersIt) {
  HostRig rig;
  rig.receive(ring("call-1", true));
  ASSERT_TRUE(rig.app.ring);
  const RingInfo& r = *rig.app.ring;
  EXPECT_EQ(r.Secret, test::kSecret);
  EXPECT_EQ(r.Cid, "call-1");
  EXPECT_EQ(r.From, "bob");
  EXPECT_EQ(r.Name, "Bob");
  EXPECT_TRUE(r.Video);
  // The signal has no stamp of its own; the record takes the host's time.
  EXPECT_EQ(r.T, rig.nowMs());
  EXPECT_EQ(r.Chat, "Family");
  EXPECT_EQ(rig.app.ringOwner, "native");
  const std::string json =
      R"({"secret":"abcdefghijklmnop","cid":"call-1","from":"bob","name":"Bob","video":true,"t":)" +
      std::to_string(rig.nowMs()) + R"(,"chat":"Family"})";
  // Compared as text, so the order of the JSON fields counts as well as their values.
  EXPECT_EQ(rig.app.lastClick, "ring:" + json);
  EXPECT_EQ(rig.calls(),
            (Calls{"RingStart", "Alert|ring|Bob · Incoming video call|Family · click to answer"}));
  EXPECT_EQ(rig.app.unread, 0) << "a call is not an unread message";

  // The flag tells the two clicks on an alert apart: false opens or answers, true (used in the SOS
  // tests) stops the alarm without opening the window.
  AlertClicked(rig.app, kRingAlert, false);
  rig.sched.run();
  EXPECT_EQ(queuedAction(rig.app), "answer:" + json) << "the page answers with the same record";
  EXPECT_FALSE(rig.app.ring);
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow, "RingStop", "CloseAlert|ring"}));
  rig.sched.advance(seconds(60));
  EXPECT_TRUE(rig.calls().empty()) << "the answered call's time-out does nothing";
}

TEST(Ring, RecordFieldsAreCutAndAnonymousCallersAreGuests) {
  HostRig rig({{test::kSecret, "Chat <&>", 0, false}});
  // Both ids are longer than the record keeps: 35 characters are cut to 30 and 50 to 40. No name
  // is given, which makes the caller "Guest".
  ojson o = call("ring", std::string(35, 'c'), std::string(50, 'f'));
  rig.receive(o);
  ASSERT_TRUE(rig.app.ring);
  EXPECT_EQ(rig.app.ring->Cid, std::string(30, 'c'));
  EXPECT_EQ(rig.app.ring->From, std::string(40, 'f'));
  EXPECT_EQ(rig.app.ring->Name, "Guest");
  EXPECT_FALSE(rig.app.ring->Video);
  // Markup characters are escaped in the JSON record, while the alert text below shows the chat
  // name as it is.
  EXPECT_NE(rig.app.lastClick.find(R"("chat":"Chat \u003c\u0026\u003e")"), std::string::npos);
  EXPECT_EQ(rig.calls(), (Calls{"RingStart", "Alert|ring|Guest · Incoming call|Chat <&> · click to answer"}));

  // The end signal carries the full 35 characters but the ring holds 30, so the id must be cut the
  // same way before the two are compared; otherwise the ring would go on until its time-out.
  rig.receive(call("end", std::string(35, 'c'), std::string(50, 'f')));
  EXPECT_FALSE(rig.app.ring) << "the end of a call with a long id ends its ring";
}

TEST(Ring, CallsThatAreNotForThisHostDoNotRing) {
  struct Case {
    const char* what;
    ojson obj;
    int polledAgoSeconds;  // -1: never
  };
  const Case cases[] = {
      {"own call from another device", call("ring", "c1", test::kMe), -1},
      {"no call id", call("ring", "", "bob"), -1},
      {"addressed to another member",
       [] {
         ojson o = call("ring", "c1");
         o["to"] = "carol";
         return o;
       }(),
       -1},
      {"page in front", call("ring", "c1"), 3},
      {"not a ring", call("live", "c1"), -1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // A fresh rig for each case, so no ring or page poll carries over to the next.
    HostRig rig;
    if (tc.polledAgoSeconds >= 0) rig.pagePolled(seconds(tc.polledAgoSeconds), true);
    rig.receive(tc.obj);
    EXPECT_FALSE(rig.app.ring);
    EXPECT_TRUE(rig.calls().empty());
  }
  // The counterpart of the "another member" case: a "to" field blocks the ring when it names
  // someone else, not by being there.
  HostRig rig;
  ojson mine = call("ring", "c1");
  mine["to"] = test::kMe;
  rig.receive(mine);
  EXPECT_TRUE(rig.app.ring) << "a ring addressed to this user rings";
}

TEST(Ring, ACallerWhoseClockIsAnHourSlowStillRingsAndHangsUp) {
  HostRig rig;
  ojson o = ring("c1");
  // 3600000 ms is one hour. Without "rp" the message counts as live, so its old stamp must not
  // silence the ring, nor keep the end signal below from stopping it.
  o["sts"] = rig.nowMs() - 3600000;
  rig.receive(o);
  EXPECT_TRUE(rig.app.ring) << "it came in live";
  ojson end = call("end", "c1");
  end["sts"] = rig.nowMs() - 3600000;
  rig.receive(end);
  EXPECT_FALSE(rig.app.ring);
}

TEST(Ring, ASecondCallWhileOneRingsIsIgnored) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.calls();
  // 20 s is within the 45 s a ring lasts, so c1 is still ringing when c2 comes in.
  rig.clock.advance(seconds(20));
  rig.receive(ring("c2"));
  EXPECT_EQ(rig.app.ring->Cid, "c1");
  EXPECT_TRUE(rig.calls().empty());
  rig.receive(call("end", "c2"));
  EXPECT_EQ(rig.app.ring->Cid, "c1") << "the other call's end does not touch this ring";
}

TEST(Ring, HowTheCallEndsDecidesTheMissedCallBalloon) {
  struct Case {
    const char* what;
    std::string k;
    int polledAgoSeconds;  // -1: never
    Calls calls;
  };
  const Case cases[] = {
      {"caller hung up", "end", -1, {"CloseAlert|ring", "RingStop", "Notify|Family|Missed call from Bob"}},
      {"someone else answered", "taken", -1, {"CloseAlert|ring", "RingStop"}},
      {"declined", "decline", -1, {"CloseAlert|ring", "RingStop"}},
      {"caller hung up, page came to front", "end", 2, {"CloseAlert|ring", "RingStop"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.receive(ring("c1"));
    rig.calls();
    const std::string ringClick = rig.app.lastClick;
    // The page comes to the front after the ring has started, so the ring still has to be closed,
    // but the user needs no missed-call balloon.
    if (tc.polledAgoSeconds >= 0) rig.pagePolled(seconds(tc.polledAgoSeconds), true);
    rig.receive(call(tc.k, "c1"));
    EXPECT_FALSE(rig.app.ring);
    EXPECT_EQ(rig.calls(), tc.calls);
    // Three calls mean the balloon was shown, and it makes the chat the next click's target. With
    // two calls no balloon replaced the ring's, so lastClick keeps the ring record.
    EXPECT_EQ(rig.app.lastClick, tc.calls.size() == 3 ? test::kSecret : ringClick);
    rig.sched.advance(seconds(45));
    EXPECT_TRUE(rig.calls().empty()) << "the stopped time-out stays silent";
  }
}

TEST(Ring, ADeclineToTheCallerDoesNotStopAThirdMembersRing) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.calls();
  ojson decline = call("decline", "c1", "carol");
  // The decline is addressed to the caller, not to this user, so the ring here goes on. The
  // "declined" case above has no "to" and does end it.
  decline["to"] = "bob";
  rig.receive(decline);
  EXPECT_TRUE(rig.app.ring);
  EXPECT_TRUE(rig.calls().empty());
}

TEST(Ring, NobodyAnswersWithin45Seconds) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.calls();
  // 44 s and then 1 s more pin the time-out to exactly 45 s.
  rig.sched.advance(seconds(44));
  EXPECT_TRUE(rig.app.ring);
  rig.sched.advance(seconds(1));
  EXPECT_FALSE(rig.app.ring);
  EXPECT_EQ(rig.calls(), (Calls{"CloseAlert|ring", "RingStop", "Notify|Family|Missed call from Bob"}));

  // A balloon click carries no key; what it opens is taken from lastClick, which the missed call
  // has set to the chat's secret.
  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_EQ(queuedAction(rig.app), test::kSecret) << "the missed-call balloon opens the chat";
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow}));

  rig.receive(ring("c2"));
  EXPECT_TRUE(rig.app.ring) << "the next call rings again";
}

TEST(Ring, EndRingForAnotherCallOrNoRingDoesNothing) {
  HostRig rig;
  // First with no ring at all, then below with c9 while c1 rings: in both cases nothing may be
  // closed, silenced or reported as missed.
  endRing(rig.app, "c1", true);
  rig.receive(ring("c1"));
  rig.calls();
  endRing(rig.app, "c9", true);
  rig.sched.run();
  EXPECT_TRUE(rig.app.ring);
  EXPECT_TRUE(rig.calls().empty());
}

// ---------------------------------------------------------------- SOS

const std::string kAnnAlarm = sosAlertKey(test::kSecret, "ann");
// Built from kAnnAlarm, so it must stay below it: constants in one file are initialized from top
// to bottom.
const std::string kAnnAlert = "Alert|" + kAnnAlarm + "|🆘 SOS from Ann|Park · Family · click to open|alarm";

// Tells whether an alarm round is running, not whether it is heard: it stays true while a call's
// ringtone has the sound. The lock is taken here because alarmSoundingLocked leaves that to its
// caller.
bool sounding(HostRig& rig) {
  std::lock_guard lock(rig.app.mu);
  return rig.app.alarmSoundingLocked();
}

TEST(Sos, AFreshSosCardSoundsTheAlarmInAnAlertOfItsOwn) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Central Park"));
  EXPECT_TRUE(sounding(rig));
  EXPECT_EQ(rig.app.alarms.at(kAnnAlarm).secret, test::kSecret);
  EXPECT_EQ(rig.app.unread, 1);
  EXPECT_EQ(rig.app.lastClick, test::kSecret);
  EXPECT_EQ(rig.app.inbox.size(), 1u);
  EXPECT_EQ(rig.calls(),
            (Calls{"AlarmStart",
                   "Alert|" + kAnnAlarm + "|🆘 SOS from Ann|Central Park · Family · click to open|alarm",
                   "SetTip|Velquin · 1 new"}));
  // 179 s and then 1 s more pin the round to 180 s. Its end stops the sound but sends no
  // CloseAlert.
  rig.sched.advance(seconds(179));
  EXPECT_TRUE(sounding(rig));
  rig.sched.advance(seconds(1));
  EXPECT_FALSE(sounding(rig));
  EXPECT_EQ(rig.calls(), (Calls{"RingStop"})) << "the round ends; the alert stays";
  EXPECT_TRUE(rig.app.alarms.contains(kAnnAlarm)) << "not acknowledged";
}

TEST(Sos, TextsAndFreshnessWhateverTheSendersClock) {
  const std::string longLabel(70, 'l');
  struct Case {
    const char* what;
    std::string label;
    std::string chatName;
    bool hide;
    // Taken off the current time, so a negative value lies ahead: -60 gives a stamp one hour in
    // the future.
    int stampMinutesAgo;  // 0: none
    const char* stampKey;
    bool replayed;
    std::string shown;
  };
  // The key is spelled out here instead of calling sosAlertKey, which pins its format: "sos:", the
  // secret, "|" and the sender.
  const std::string alert = "Alert|sos:" + std::string(test::kSecret) + "|ann|🆘 SOS from Ann|";
  const Case cases[] = {
      {"no place name", "", "Family", false, 0, "sts", false,
       alert + "location in the chat · Family · click to open|alarm"},
      {"long place and chat", longLabel, std::string(50, 'c'), false, 0, "sts", false,
       alert + longLabel.substr(0, 60) + " · " + std::string(40, 'c') + " · click to open|alarm"},
      {"discreet balloons do not hide an SOS", "Park", "Family", true, 0, "sts", false,
       alert + "Park · Family · click to open|alarm"},
      {"live from a clock 40 minutes slow", "Park", "Family", false, 40, "sts", false,
       alert + "Park · Family · click to open|alarm"},
      {"live from a clock an hour fast", "Park", "Family", false, -60, "sts", false,
       alert + "Park · Family · click to open|alarm"},
      {"a catch-up copy written 29 minutes ago", "Park", "Family", false, 29, "ts", true,
       alert + "Park · Family · click to open|alarm"},
      {"a catch-up copy written 31 minutes ago", "Park", "Family", false, 31, "ts", true,
       "Notify|🆘 SOS from Ann|Park · Family"},
      {"a copy stamped by its send time alone", "", "Family", true, 31, "sts", true,
       "Notify|🆘 SOS from Ann|location in the chat · Family"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig({{test::kSecret, tc.chatName, 0, false}});
    rig.app.cfg.Hide = tc.hide;
    ojson msg = sosMessage("m1", tc.label);
    // In milliseconds: 31 minutes ago is now minus 1860000. For live messages the stamp must make
    // no difference; for replayed ones it decides between alarm and plain balloon, with 29 minutes
    // still fresh and 31 too old.
    if (tc.stampMinutesAgo != 0) msg[tc.stampKey] = rig.nowMs() - tc.stampMinutesAgo * 60 * 1000;
    // A catch-up copy is sent now by whoever replays it: its "sts" is new, its "ts" the original.
    if (tc.replayed) msg["rp"] = 1;
    // With a new "sts" beside the old "ts", the 31-minute case gives a plain balloon only if the
    // age is taken from "ts".
    if (tc.replayed && std::string(tc.stampKey) == "ts") msg["sts"] = rig.nowMs();
    rig.receive(msg);
    auto calls = rig.calls();
    // Searches the list instead of comparing it whole, since the sound and tip calls recorded
    // beside the text are not the point here.
    EXPECT_NE(std::find(calls.begin(), calls.end(), tc.shown), calls.end())
        << ::testing::PrintToString(calls);
    EXPECT_EQ(sounding(rig), tc.shown.starts_with("Alert|"));
  }
}

TEST(Sos, AnUnansweredAlarmComesBackAfterThreeQuietMinutesForHalfAnHour) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Park"));
  rig.calls();
  std::vector<std::string> heard;  // minute and sound call
  // The SOS comes at minute 0. Rounds of 3 minutes start at 0, 6, 12, 18, 24 and 30, and the last
  // one stops at 33. Running on to 45 shows that no round starts at 36 or 42.
  for (int minute = 1; minute <= 45; ++minute) {
    rig.sched.advance(minutes(1));
    for (const auto& c : rig.calls()) heard.push_back(std::to_string(minute) + " " + c);
  }
  EXPECT_EQ(heard, (Calls{"3 RingStop", "6 AlarmStart", "9 RingStop", "12 AlarmStart", "15 RingStop",
                          "18 AlarmStart", "21 RingStop", "24 AlarmStart", "27 RingStop", "30 AlarmStart",
                          "33 RingStop"}));
  // The alarm is between rounds by now, so stopping it closes the alert without a RingStop.
  AlertClicked(rig.app, kAnnAlarm, true);
  rig.sched.run();
  EXPECT_EQ(rig.calls(), (Calls{"CloseAlert|" + kAnnAlarm})) << "its alert stayed until stopped";
}

TEST(Sos, AcknowledgedInAnyWayTheAlarmNeverComesBack) {
  struct Case {
    const char* what;
    std::function<void(HostRig&)> ack;
    Calls calls;
    std::string action;  // queued for the page; "-" when the window is not opened
  };
  const Case cases[] = {
      {"alert clicked",
       [](HostRig& r) { AlertClicked(r.app, kAnnAlarm, false); },
       {"SetTip|Velquin · online", kOpenWindow, "CloseAlert|" + kAnnAlarm, "RingStop"},
       test::kSecret},
      {"stopped",
       [](HostRig& r) { AlertClicked(r.app, kAnnAlarm, true); },
       {"CloseAlert|" + kAnnAlarm, "RingStop"},
       "-"},
      {"the page took over",
       [](HostRig& r) { stopSos(r.app); },
       {"CloseAlert|" + kAnnAlarm, "RingStop"},
       "-"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.receive(sosMessage("m1", "Park"));
    rig.calls();
    tc.ack(rig);
    rig.sched.run();
    EXPECT_EQ(rig.calls(), tc.calls);
    // actions is checked first because queuedAction would give "" for an empty queue, which could
    // not be told from an empty action.
    EXPECT_EQ(rig.app.actions.empty() ? "-" : queuedAction(rig.app), tc.action);
    EXPECT_TRUE(rig.app.alarms.empty());
    // Ten minutes pass both the end of the first round at 3 and the return at 6, so a timer left
    // running would show up here.
    rig.sched.advance(minutes(10));
    EXPECT_TRUE(rig.calls().empty());
  }
}

TEST(Sos, AMessageBalloonsClickLeavesTheAlarmAlone) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Park"));
  rig.clock.advance(seconds(5));
  rig.receive(ojson{{"t", "msg"}, {"mid", "m2"}, {"from", "bob"}, {"name", "Bob"}, {"text", "on my way"}});
  rig.calls();
  // The alarm has its own alert, so this click opens the chat but sends neither CloseAlert nor
  // RingStop.
  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_TRUE(sounding(rig));
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow}));
}

TEST(Sos, TwoMembersSosAreTwoAlarmsEachAcknowledgedOnItsOwn) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Park"));
  rig.clock.advance(seconds(30));
  ojson bob = sosMessage("m2", "Station");
  bob["from"] = "bob";
  bob["name"] = "Bob";
  rig.receive(bob);
  const std::string bobAlarm = sosAlertKey(test::kSecret, "bob");
  EXPECT_EQ(rig.calls(),
            (Calls{"AlarmStart", kAnnAlert, "SetTip|Velquin · 1 new", "AlarmStart",
                   "Alert|" + bobAlarm + "|🆘 SOS from Bob|Station · Family · click to open|alarm",
                   "SetTip|Velquin · 2 new"}));
  {
    // newestAlarmChatLocked, like alarmSoundingLocked, expects app.mu to be held; the block lets
    // go of it before the clicks below.
    std::lock_guard lock(rig.app.mu);
    EXPECT_EQ(newestAlarmChatLocked(rig.app), test::kSecret);
  }
  AlertClicked(rig.app, kAnnAlarm, true);
  rig.sched.run();
  EXPECT_EQ(rig.calls(), (Calls{"CloseAlert|" + kAnnAlarm})) << "Bob's alarm keeps the sound";
  // Bob's SOS came 30 s after Ann's and no time has passed since, so a full 180 s is left of his
  // round.
  rig.sched.advance(seconds(180));
  EXPECT_EQ(rig.calls(), (Calls{"RingStop"})) << "Bob's round ends";
  rig.sched.advance(seconds(180));
  EXPECT_EQ(rig.calls(), (Calls{"AlarmStart"})) << "Bob's alarm, unanswered, comes back; Ann's does not";
  AlertClicked(rig.app, bobAlarm, true);
  rig.sched.run();
  EXPECT_EQ(rig.calls(), (Calls{"CloseAlert|" + bobAlarm, "RingStop"}));
}

TEST(Sos, ASecondSosFromTheSameMemberStartsItsAlarmAfresh) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Park"));
  rig.sched.advance(minutes(2));
  rig.receive(sosMessage("m2", "Park"));
  EXPECT_EQ(rig.calls(), (Calls{"AlarmStart", kAnnAlert, "SetTip|Velquin · 1 new", "AlarmStart", kAnnAlert,
                                "SetTip|Velquin · 2 new"}))
      << "the same alert, updated in place";
  // The first SOS alone would have fallen silent at minute 3. The second, at minute 2, moves the
  // end to minute 5, so no RingStop may appear at minute 4.
  rig.sched.advance(minutes(2));
  EXPECT_TRUE(sounding(rig)) << "4 minutes after the first, 2 after the second";
  EXPECT_TRUE(rig.calls().empty());
  rig.sched.advance(minutes(1));
  EXPECT_FALSE(sounding(rig));
  EXPECT_EQ(rig.calls(), (Calls{"RingStop"}));
}

TEST(Sos, StoppingTheAlarmWhileACallRingsLeavesTheSoundOn) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.receive(sosMessage("m1", "Park"));
  rig.calls();
  // The alarm is gone from the app at once, but the sound belongs to the ring now; RingStop has to
  // wait until the call ends as well.
  stopSos(rig.app);
  rig.sched.run();
  EXPECT_FALSE(sounding(rig));
  EXPECT_EQ(rig.calls(), (Calls{"CloseAlert|" + kAnnAlarm})) << "the ring still needs the sound";
  rig.receive(call("taken", "c1"));
  EXPECT_EQ(rig.calls(), (Calls{"CloseAlert|ring", "RingStop"}));
  stopSos(rig.app);
  rig.sched.advance(minutes(3));
  EXPECT_TRUE(rig.calls().empty()) << "an alarm already off is not stopped twice";
}

TEST(Sos, ACallThatEndsDuringTheAlarmHandsTheSoundBackToIt) {
  // SOS, then a ring (which takes the one sound), then the call ends however it ends: the alarm
  // sounds again, and still ends its round at its 180 s.
  struct Case {
    const char* what;
    std::function<void(HostRig&)> endCall;
    // AlarmStart stands where RingStop would be without an alarm. No second Alert is expected,
    // since the alarm's own was never closed.
    Calls calls;
  };
  const Case cases[] = {
      {"caller hung up",
       [](HostRig& rig) { rig.receive(call("end", "c1")); },
       {"CloseAlert|ring", "AlarmStart", "Notify|Family|Missed call from Bob"}},
      {"answered elsewhere",
       [](HostRig& rig) { rig.receive(call("taken", "c1")); },
       {"CloseAlert|ring", "AlarmStart"}},
      {"nobody answered",
       [](HostRig& rig) { rig.sched.advance(seconds(45)); },
       {"CloseAlert|ring", "AlarmStart", "Notify|Family|Missed call from Bob"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.receive(sosMessage("m1", "Park"));
    const auto sosAt = rig.clock.t;
    rig.sched.advance(seconds(10));
    rig.receive(ring("c1"));
    // Entries 0 to 2 are the SOS's AlarmStart, Alert and SetTip, so the ring's first call is at
    // index 3.
    EXPECT_EQ(rig.calls().at(3), "RingStart") << "the ring takes the sound";
    tc.endCall(rig);
    EXPECT_FALSE(rig.app.ring);
    EXPECT_TRUE(sounding(rig));
    EXPECT_EQ(rig.calls(), tc.calls);
    // Counted from the SOS because the cases use up different times: after a hang-up at 10 s there
    // are 169 s left to reach 179, after the 45 s time-out only 124. The ring must not lengthen
    // the round.
    rig.sched.advance(
        std::chrono::duration_cast<std::chrono::milliseconds>(sosAt + seconds(179) - rig.clock.t));
    EXPECT_TRUE(sounding(rig));
    rig.sched.advance(seconds(1));
    EXPECT_FALSE(sounding(rig));
    EXPECT_EQ(rig.calls(), (Calls{"RingStop"})) << "the round's own end silences it";
  }
}

TEST(Sos, ARoundThatComesBackWhileACallRingsLeavesTheRingItsSound) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Park"));
  // 3 minutes and 170 s make 350 s. The first round ended at 180 and the next is due at 360, so
  // the ring starts 10 s before it.
  rig.sched.advance(minutes(3) + seconds(170));
  rig.receive(ring("c1"));
  rig.calls();
  rig.sched.advance(seconds(10));
  // The new round has begun but makes no AlarmStart while the ringtone plays; that call follows
  // once the ring ends.
  EXPECT_TRUE(sounding(rig));
  EXPECT_TRUE(rig.calls().empty()) << "the ringtone plays on";
  rig.receive(call("taken", "c1"));
  EXPECT_EQ(rig.calls(), (Calls{"CloseAlert|ring", "AlarmStart"}));
}

// ---------------------------------------------------------------- clicks

TEST(Click, AnAlertNoLongerKnownOnlyOpensTheWindow) {
  HostRig rig;
  AlertClicked(rig.app, kAnnAlarm, false);
  AlertClicked(rig.app, kRingAlert, false);
  rig.sched.run();
  EXPECT_TRUE(rig.app.actions.empty());
  // The unknown alarm's alert is still closed, after both windows have opened. The ring's gets no
  // CloseAlert, and no RingStop is sent as nothing sounds.
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow, "SetTip|Velquin · online",
                                kOpenWindow, "CloseAlert|" + kAnnAlarm}));
}

TEST(Click, ThePagesOwnRingIsAnsweredByTheClick) {
  HostRig rig;
  // Set by hand, as the host has no ring record here. The queued action is therefore a bare
  // "answer" without JSON, and there is a RingStop but no ring alert to close.
  rig.app.lastClick = "page-answer";
  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_EQ(queuedAction(rig.app), "answer");
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow, "RingStop"}));
}

TEST(Click, ARingTheHostNoLongerOwnsIsOpenedAsItWas) {
  HostRig rig;
  rig.receive(ring("c1"));
  const std::string click = rig.app.lastClick;
  // A decline shows no missed-call balloon, so lastClick still holds the "ring:" record.
  rig.receive(call("decline", "c1"));  // the ring ended; the balloon is still on screen
  rig.calls();
  BalloonClicked(rig.app);
  rig.sched.run();
  // Queued unchanged with its "ring:" prefix; it becomes "answer:" only while the host's ring is
  // still up.
  EXPECT_EQ(queuedAction(rig.app), click);
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow}));
}

TEST(Click, NoBalloonYetOpensTheWindowWithoutAnAction) {
  HostRig rig;
  // Nothing has set lastClick yet, so the click has no target: the window opens and the queue
  // stays empty.
  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_TRUE(rig.app.actions.empty());
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow}));
}

}  // namespace
}  // namespace vq
