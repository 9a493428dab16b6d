/*
 * Checks how incoming calls and SOS cards turn into sounds, balloons and click actions. Tests feed
 * JSON messages to a HostRig, move its simulated time, and compare both the app's state and the
 * ordered shell calls. Reading rig.calls() also empties the record, so a bare call to it discards
 * what the setup produced. BalloonClicked and stopSos leave work queued, which sched.run() carries
 * out before the check. Ring and alarm share one sound, and several tests here pin down who holds
 * it.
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

// Leaves out the name and video fields, which lets a test see what a ring without them falls back
// to.
ojson call(const std::string& k, const std::string& cid, const std::string& from = "bob") {
  return ojson{{"t", "call"}, {"k", k}, {"cid", cid}, {"from", from}};
}

ojson ring(const std::string& cid, bool video = false) {
  ojson o = call("ring", cid);
  o["name"] = "Bob";
  o["video"] = video;
  return o;
}

// Carries no sts, the send time; tests about freshness add it themselves.
ojson sosMessage(const std::string& mid, const std::string& label) {
  return ojson{{"t", "msg"},     {"mid", mid},
               {"from", "ann"},  {"name", "Ann"},
               {"text", "help"}, {"card", {{"type", "sos"}, {"lat", 1}, {"lng", 2}, {"label", label}}}};
}

// The action the page finds queued after the host opened the window.
std::string queuedAction(App& app) {
  // An empty result means that nothing was queued, and the newest action wins when there are
  // several.
  std::lock_guard lock(app.mu);
  return app.actions.empty() ? "" : app.actions.back();
}

// The shape RecordingPlatform gives an OpenWindow call: the address, then the token.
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
  EXPECT_EQ(r.T, rig.nowMs());
  EXPECT_EQ(r.Chat, "Family");
  EXPECT_EQ(rig.app.ringOwner, "native");
  // Compared as text, so the order of the keys counts as much as their values.
  const std::string json =
      R"({"secret":"abcdefghijklmnop","cid":"call-1","from":"bob","name":"Bob","video":true,"t":)" +
      std::to_string(rig.nowMs()) + R"(,"chat":"Family"})";
  EXPECT_EQ(rig.app.lastClick, "ring:" + json);
  EXPECT_EQ(rig.calls(),
            (Calls{"RingStart", "Notify|Bob · Incoming video call|Family · click to answer|call"}));
  EXPECT_EQ(rig.app.unread, 0) << "a call is not an unread message";

  // The click swaps the "ring:" prefix for "answer:" and keeps the JSON behind it unchanged.
  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_EQ(queuedAction(rig.app), "answer:" + json) << "the page answers with the same record";
  EXPECT_FALSE(rig.app.ring);
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow, "RingStop"}));
  // 60 s is well past the 45 s ring time-out, so a timer left active would show up as a missed
  // call.
  rig.sched.advance(seconds(60));
  EXPECT_TRUE(rig.calls().empty()) << "the answered call's time-out does nothing";
}

TEST(Ring, RecordFieldsAreCutAndAnonymousCallersAreGuests) {
  HostRig rig({{test::kSecret, "Chat <&>", 0, false}});
  // Both ids are too long on purpose: 35 characters are cut to 30 for the call id and 50 to 40 for
  // the sender. No name is sent, which gives "Guest".
  ojson o = call("ring", std::string(35, 'c'), std::string(50, 'f'));
  rig.receive(o);
  ASSERT_TRUE(rig.app.ring);
  EXPECT_EQ(rig.app.ring->Cid, std::string(30, 'c'));
  EXPECT_EQ(rig.app.ring->From, std::string(40, 'f'));
  EXPECT_EQ(rig.app.ring->Name, "Guest");
  EXPECT_FALSE(rig.app.ring->Video);
  EXPECT_NE(rig.app.lastClick.find(R"("chat":"Chat \u003c\u0026\u003e")"), std::string::npos);
  EXPECT_EQ(rig.calls(),
            (Calls{"RingStart", "Notify|Guest · Incoming call|Chat <&> · click to answer|call"}));

  // The end message brings the full 35-character id while the ring holds only 30, so the id must
  // be cut the same way before the two are compared.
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
    // A new rig for each case keeps a ring or a page poll from leaking into the next one.
    HostRig rig;
    if (tc.polledAgoSeconds >= 0) rig.pagePolled(seconds(tc.polledAgoSeconds), true);
    rig.receive(tc.obj);
    EXPECT_FALSE(rig.app.ring);
    EXPECT_TRUE(rig.calls().empty());
  }
  // The counterpart to the case addressed to carol: a "to" field blocks the ring only when it
  // names someone else.
  HostRig rig;
  ojson mine = call("ring", "c1");
  mine["to"] = test::kMe;
  rig.receive(mine);
  EXPECT_TRUE(rig.app.ring) << "a ring addressed to this user rings";
}

TEST(Ring, ASecondCallWhileOneRingsIsIgnored) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.calls();
  // At 20 s the first ring is still inside its 45 s, so the second call meets a live ring.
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
      {"caller hung up", "end", -1, {"RingStop", "Notify|Family|Missed call from Bob"}},
      {"someone else answered", "taken", -1, {"RingStop"}},
      {"declined", "decline", -1, {"RingStop"}},
      {"caller hung up, page came to front", "end", 2, {"RingStop"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.receive(ring("c1"));
    rig.calls();
    // Kept because a ring that ends without a missed-call balloon must leave the click target as
    // it was.
    const std::string ringClick = rig.app.lastClick;
    if (tc.polledAgoSeconds >= 0) rig.pagePolled(seconds(tc.polledAgoSeconds), true);
    rig.receive(call(tc.k, "c1"));
    EXPECT_FALSE(rig.app.ring);
    EXPECT_EQ(rig.calls(), tc.calls);
    // Two expected calls mean that a missed-call balloon was shown, and its click opens the chat
    // by its secret. With RingStop alone, the click still holds the ring record.
    EXPECT_EQ(rig.app.lastClick, tc.calls.size() == 2 ? test::kSecret : ringClick);
    // Passes the moment the ring would have timed out; a timer still active would add a second
    // missed-call balloon.
    rig.sched.advance(seconds(45));
    EXPECT_TRUE(rig.calls().empty()) << "the stopped time-out stays silent";
  }
}

TEST(Ring, ADeclineToTheCallerDoesNotStopAThirdMembersRing) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.calls();
  ojson decline = call("decline", "c1", "carol");
  // The decline is meant for the caller bob, not for this host. Without the "to" field, the same
  // message would stop the ring, as the "declined" case above shows.
  decline["to"] = "bob";
  rig.receive(decline);
  EXPECT_TRUE(rig.app.ring);
  EXPECT_TRUE(rig.calls().empty());
}

TEST(Ring, NobodyAnswersWithin45Seconds) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.calls();
  // 44 s leaves the ring on and one more second reaches the limit of 45, which pins the time-out
  // to the second.
  rig.sched.advance(seconds(44));
  EXPECT_TRUE(rig.app.ring);
  rig.sched.advance(seconds(1));
  EXPECT_FALSE(rig.app.ring);
  EXPECT_EQ(rig.calls(), (Calls{"RingStop", "Notify|Family|Missed call from Bob"}));

  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_EQ(queuedAction(rig.app), test::kSecret) << "the missed-call balloon opens the chat";
  // No RingStop this time, since the time-out already silenced the ring.
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow}));

  rig.receive(ring("c2"));
  EXPECT_TRUE(rig.app.ring) << "the next call rings again";
}

TEST(Ring, EndRingForAnotherCallOrNoRingDoesNothing) {
  HostRig rig;
  endRing(rig.app, "c1", true);
  rig.receive(ring("c1"));
  rig.calls();
  endRing(rig.app, "c9", true);
  // Runs whatever endRing may have queued; without this a wrong shell call would stay unseen.
  rig.sched.run();
  EXPECT_TRUE(rig.app.ring);
  EXPECT_TRUE(rig.calls().empty());
}

// ---------------------------------------------------------------- SOS

TEST(Sos, AFreshSosCardSoundsTheAlarm) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Central Park"));
  EXPECT_TRUE(rig.app.sosOn);
  EXPECT_EQ(rig.app.sosRoom, test::kSecret);
  EXPECT_EQ(rig.app.unread, 1);
  EXPECT_EQ(rig.app.lastClick, test::kSecret);
  EXPECT_EQ(rig.app.inbox.size(), 1u);
  EXPECT_EQ(rig.calls(),
            (Calls{"AlarmStart", "Notify|🆘 SOS from Ann|Central Park · Family · click to open|call",
                   "SetTip|Velquin · 1 new"}));
  // 179 s and then 1 s more pin the alarm's length to 180 s, the same three minutes the later
  // tests rely on.
  rig.sched.advance(seconds(179));
  EXPECT_TRUE(rig.app.sosOn);
  rig.sched.advance(seconds(1));
  EXPECT_FALSE(rig.app.sosOn);
  // The alarm has no stop call of its own; RingStop silences both sounds.
  EXPECT_EQ(rig.calls(), (Calls{"RingStop"}));
}

TEST(Sos, BalloonTextsAndFreshness) {
  // Ten characters over the limit: the balloon keeps 60 of the label, and 40 of the 50 in the
  // chat's name.
  const std::string longLabel(70, 'l');
  struct Case {
    const char* what;
    std::string label;
    std::string chatName;
    bool hide;
    int stsMinutesAgo;  // -1: no sts
    std::string balloon;
  };
  const Case cases[] = {
      {"no place name", "", "Family", false, -1,
       "Notify|🆘 SOS from Ann|location in the chat · Family · click to open|call"},
      {"long place and chat", longLabel, std::string(50, 'c'), false, -1,
       "Notify|🆘 SOS from Ann|" + longLabel.substr(0, 60) + " · " + std::string(40, 'c') +
           " · click to open|call"},
      {"discreet balloons do not hide an SOS", "Park", "Family", true, -1,
       "Notify|🆘 SOS from Ann|Park · Family · click to open|call"},
      {"29 minutes old", "Park", "Family", false, 29,
       "Notify|🆘 SOS from Ann|Park · Family · click to open|call"},
      {"31 minutes old", "Park", "Family", false, 31, "Notify|Family|Ann: help"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig({{test::kSecret, tc.chatName, 0, false}});
    rig.app.cfg.Hide = tc.hide;
    ojson msg = sosMessage("m1", tc.label);
    // sts is in milliseconds, so 29 minutes ago is nowMs() minus 1,740,000.
    if (tc.stsMinutesAgo >= 0) msg["sts"] = rig.nowMs() - tc.stsMinutesAgo * 60 * 1000;
    rig.receive(msg);
    auto calls = rig.calls();
    // Searches the list instead of comparing all of it, because a stale card gives an ordinary
    // message balloon with no AlarmStart around it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), tc.balloon), calls.end())
        << ::testing::PrintToString(calls);
    // A card without sts has -1 here and so counts as fresh. The cases at 29 and 31 minutes sit on
    // either side of the limit.
    EXPECT_EQ(rig.app.sosOn, tc.stsMinutesAgo < 30);
  }
}

TEST(Sos, ASecondSosRestartsTheThreeMinutes) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Park"));
  rig.sched.advance(minutes(2));
  rig.receive(sosMessage("m2", "Park"));
  rig.calls();
  // Four minutes in, the first alarm's end at minute 3 has passed without effect; the second card
  // moved the end to minute 5.
  rig.sched.advance(minutes(2));
  EXPECT_TRUE(rig.app.sosOn) << "4 minutes after the first, 2 after the second";
  EXPECT_TRUE(rig.calls().empty());
  rig.sched.advance(minutes(1));
  EXPECT_FALSE(rig.app.sosOn);
  EXPECT_EQ(rig.calls(), (Calls{"RingStop"}));
}

TEST(Sos, StoppingTheAlarmWhileACallRingsLeavesTheSoundOn) {
  HostRig rig;
  rig.receive(ring("c1"));
  rig.receive(sosMessage("m1", "Park"));
  rig.calls();
  // Turning the alarm off clears its state but must not send RingStop, which would also silence
  // the call that is still ringing.
  stopSos(rig.app);
  rig.sched.run();
  EXPECT_FALSE(rig.app.sosOn);
  EXPECT_TRUE(rig.calls().empty()) << "the ring still needs the sound";
  rig.receive(call("taken", "c1"));
  EXPECT_EQ(rig.calls(), (Calls{"RingStop"}));
  // Tries both ways of ending the alarm again, a direct stop and the old three-minute timer;
  // neither may send another RingStop.
  stopSos(rig.app);
  rig.sched.advance(minutes(3));
  EXPECT_TRUE(rig.calls().empty()) << "an alarm already off is not stopped twice";
}

TEST(Sos, ACallThatEndsDuringTheAlarmHandsTheSoundBackToIt) {
  // SOS, then a ring (which takes the one sound), then the call ends however it ends: the alarm
  // sounds again, and still stops at its 180 s.
  struct Case {
    const char* what;
    // Ends the ring in its own way; the time-out case does so only by letting 45 s pass.
    std::function<void(HostRig&)> endCall;
    Calls calls;
  };
  const Case cases[] = {
      {"caller hung up",
       [](HostRig& rig) { rig.receive(call("end", "c1")); },
       {"AlarmStart", "Notify|Family|Missed call from Bob"}},
      {"answered elsewhere", [](HostRig& rig) { rig.receive(call("taken", "c1")); }, {"AlarmStart"}},
      {"nobody answered",
       [](HostRig& rig) { rig.sched.advance(seconds(45)); },
       {"AlarmStart", "Notify|Family|Missed call from Bob"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    rig.receive(sosMessage("m1", "Park"));
    // The alarm's end is measured from here, not from the moment the call ends and the sound comes
    // back.
    const auto sosAt = rig.clock.t;
    rig.sched.advance(seconds(10));
    rig.receive(ring("c1"));
    // The SOS gave AlarmStart, its balloon and the tip as entries 0 to 2, so the ring's first call
    // is entry 3. Reading the list here also clears it for the check after the call's end.
    EXPECT_EQ(rig.calls().at(3), "RingStart") << "the ring takes the sound";
    tc.endCall(rig);
    EXPECT_FALSE(rig.app.ring);
    EXPECT_TRUE(rig.app.sosOn);
    EXPECT_EQ(rig.calls(), tc.calls);
    // Advances to 179 s after the SOS, however long the case took. After a hang-up at 10 s that
    // leaves 169 s; after the time-out at 55 s it leaves 124 s.
    rig.sched.advance(
        std::chrono::duration_cast<std::chrono::milliseconds>(sosAt + seconds(179) - rig.clock.t));
    EXPECT_TRUE(rig.app.sosOn);
    rig.sched.advance(seconds(1));
    EXPECT_FALSE(rig.app.sosOn);
    EXPECT_EQ(rig.calls(), (Calls{"RingStop"})) << "the alarm's own end silences it";
  }
}

TEST(Sos, AClickSilencesTheAlarmAndOpensTheChat) {
  HostRig rig;
  rig.receive(sosMessage("m1", "Park"));
  rig.calls();
  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_FALSE(rig.app.sosOn);
  EXPECT_EQ(queuedAction(rig.app), test::kSecret);
  EXPECT_EQ(rig.app.unread, 0);
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow, "RingStop"}));
  // The alarm's original end passes here and must find nothing left to stop.
  rig.sched.advance(minutes(3));
  EXPECT_TRUE(rig.calls().empty());
}

// ---------------------------------------------------------------- clicks

TEST(Click, ThePagesOwnRingIsAnsweredByTheClick) {
  HostRig rig;
  // This value marks a ring shown by the page itself. The host holds no record of it, so the
  // action is a bare "answer" with no JSON, and RingStop is still sent.
  rig.app.lastClick = "page-answer";
  BalloonClicked(rig.app);
  rig.sched.run();
  EXPECT_EQ(queuedAction(rig.app), "answer");
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow, "RingStop"}));
}

TEST(Click, ARingTheHostNoLongerOwnsIsOpenedAsItWas) {
  HostRig rig;
  rig.receive(ring("c1"));
  // Saved before the decline, to show that the click text outlives the ring it describes.
  const std::string click = rig.app.lastClick;
  rig.receive(call("decline", "c1"));  // the ring ended; the balloon is still on screen
  rig.calls();
  BalloonClicked(rig.app);
  rig.sched.run();
  // With no live ring the text is queued with its "ring:" prefix, not turned into "answer:", and
  // no RingStop follows.
  EXPECT_EQ(queuedAction(rig.app), click);
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow}));
}

TEST(Click, NoBalloonYetOpensTheWindowWithoutAnAction) {
  HostRig rig;
  BalloonClicked(rig.app);
  rig.sched.run();
  // With no click target there is nothing to queue, yet the window still opens and the tip is
  // still refreshed.
  EXPECT_TRUE(rig.app.actions.empty());
  EXPECT_EQ(rig.calls(), (Calls{"SetTip|Velquin · online", kOpenWindow}));
}

}  // namespace
}  // namespace vq
