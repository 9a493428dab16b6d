/*
 * Follows a chat message from its JSON text to the inbox, the unread count and the shell calls,
 * and on to the reply a page reads. The first tests call the decoder and the text helpers by
 * themselves. The later ones send messages through a HostRig, as plain JSON or as sealed frames
 * given to deliver(), and then compare the app's state and the recorded calls. Time moves only
 * when a test advances the rig's clock, so windows and ages can be hit to the millisecond. Code
 * that calls storeLocked() or reads around it holds app.mu.
 */
#include "relay/intake.h"

#include "relay/janitor.h"
#include "relay/notify_text.h"
#include "relay/wire_obj.h"
#include "service/service_json.h"
#include "service/service_poll.h"
#include "test/host_rig.h"

namespace vq {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using test::HostRig;

// ---------------------------------------------------------------- decoding

TEST(WireObj, ReadsTheFieldsTheHostActsOn) {
  // Keys the record has no field for, such as "extra", "reply", the attachment's size and the
  // card's position, are passed over and do not make the object fail. The stamps are in
  // milliseconds and need 64 bits.
  auto o = decodeWireObj(R"({"t":"msg","id":"i","re":true,"from":"f","name":"N","text":"hi","mid":"m",
    "k":"ring","cid":"c","to":"x","video":true,"sts":1700000000000,"ts":1690000000000,"rp":1,"att":{"kind":"img","size":5},
    "card":{"type":"sos","label":"Park","lat":1.5},"reply":{"mid":"q"},"extra":[1,2]})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->T, "msg");
  EXPECT_EQ(o->ID, "i");
  EXPECT_TRUE(o->Re);
  EXPECT_EQ(o->From, "f");
  EXPECT_EQ(o->Name, "N");
  EXPECT_EQ(o->Text, "hi");
  EXPECT_EQ(o->Mid, "m");
  EXPECT_EQ(o->K, "ring");
  EXPECT_EQ(o->Cid, "c");
  EXPECT_EQ(o->To, "x");
  EXPECT_TRUE(o->Video);
  EXPECT_EQ(o->Sts, 1700000000000);
  EXPECT_EQ(o->Ts, 1690000000000);
  EXPECT_TRUE(o->Rp);
  ASSERT_TRUE(o->Att);
  EXPECT_EQ(o->Att->Kind, "img");
  ASSERT_TRUE(o->Card);
  EXPECT_EQ(o->Card->Type, "sos");
  EXPECT_EQ(o->Card->Label, "Park");
}

TEST(WireObj, TheStampAndReplayMarkOfAnyTypeNeverDropAnObject) {
  struct Case {
    const char* text;
    std::int64_t ts;
    bool rp;
  };
  // A fraction is cut, so 12.7 gives 12. A string, a null or a number beyond 64 bits gives 0. For
  // the replay mark true counts as set, as does the 1 in the test above, while the string "1", 0
  // and an object do not.
  const Case cases[] = {
      {R"({"t":"msg","ts":12.7,"rp":true})", 12, true},
      {R"({"t":"msg","ts":"12","rp":"1"})", 0, false},
      {R"({"t":"msg","ts":null,"rp":0})", 0, false},
      {R"({"t":"msg","ts":1e300,"rp":{}})", 0, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    auto o = decodeWireObj(tc.text);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Ts, tc.ts);
    EXPECT_EQ(o->Rp, tc.rp);
  }
}

TEST(WireObj, DropsWhatDoesNotFitTheRecord) {
  // One field of the wrong type refuses the whole object, also inside att and card. Unlike ts, sts
  // must be written as an integer: 1e3 is refused although its value is whole, and
  // 9223372036854775808 is one more than a signed 64-bit number can hold.
  for (const char* text : {
           "",
           "not json",
           "[1,2]",
           "\"msg\"",
           "42",
           R"({"t":"msg")",  // not a JSON object
           R"({"t":5})",
           R"({"id":false})",
           R"({"re":"yes"})",
           R"({"re":1})",
           R"({"from":{}})",
           R"({"name":[]})",
           R"({"text":1})",
           R"({"mid":2})",
           R"({"k":true})",
           R"({"cid":1})",
           R"({"to":[]})",
           R"({"video":0})",
           R"({"sts":"1"})",
           R"({"sts":1.5})",
           R"({"sts":1e3})",
           R"({"sts":9223372036854775808})",
           R"({"att":"img"})",
           R"({"att":{"kind":1}})",
           R"({"card":[]})",
           R"({"card":{"type":{}}})",
           R"({"card":{"label":3}})",
           "{\"t\":\"msg\",\"text\":\"\xff\"}",  // not UTF-8
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeWireObj(text));
  }
}

// A null is treated like a missing key, while an empty object counts as present: "att":null gives
// no attachment, "att":{} gives one with nothing filled in.
TEST(WireObj, NullsUnknownKeysAndSplitSurrogatesAreAccepted) {
  struct Case {
    const char* text;
    std::string t, text_;
    std::int64_t sts;
    bool att, card;
  };
  // The nested "t":5 must not be mistaken for the message's own kind. In the last row the lone
  // half becomes U+FFFD, the bytes ef bf bd, while the complete pair after the x is decoded to its
  // four-byte character.
  const Case cases[] = {
      {R"({"t":"msg","text":null,"att":null,"card":null,"sts":null})", "msg", "", 0, false, false},
      {R"({"t":"x","other":{"t":5},"att":{}})", "x", "", 0, true, false},
      {R"({"t":"msg","sts":-5,"card":{"type":null}})", "msg", "", -5, false, true},
      {R"({"t":"msg","sts":9223372036854775807})", "msg", "", 9223372036854775807, false, false},
      // A quote cut in UTF-16 units leaves half a pair; the message itself must still arrive.
      {R"({"t":"msg","reply":{"text":"ab\ud83d"},"text":"\udc00x\ud83d\ude00"})", "msg",
       "\xef\xbf\xbdx\xf0\x9f\x98\x80", 0, false, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    auto o = decodeWireObj(tc.text);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->T, tc.t);
    EXPECT_EQ(o->Text, tc.text_);
    EXPECT_EQ(o->Sts, tc.sts);
    EXPECT_EQ(o->Att.has_value(), tc.att);
    EXPECT_EQ(o->Card.has_value(), tc.card);
  }
}

// The repair works on the JSON text before it is parsed. It must follow the backslashes, because
// only an unescaped one starts an escape.
TEST(WireObj, OnlyLoneSurrogateEscapesAreReplaced) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"("\ud83d")", R"("\ufffd")"},
      {R"("\udc00")", R"("\ufffd")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},
      {R"("\\ud83d")", R"("\\ud83d")"},  // an escaped backslash, then plain letters
      {R"("\\\ud83d")", R"("\\\ufffd")"},
      {R"("\u00e9\ud8")", R"("\u00e9\ud8")"},  // broken escapes are left for the reader to refuse
      {R"("x\")", R"("x\")"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.in);
    EXPECT_EQ(replaceLoneSurrogates(tc.in), tc.out);
  }
}

// ---------------------------------------------------------------- balloon texts

TEST(NotifyText, CutsByCharactersNotBytes) {
  struct Case {
    std::string in;
    size_t n;
    std::string out;
  };
  // The umlauts take two bytes each and the emoji four, so cutting "😀😀😀" to 2 keeps eight bytes. A
  // cut by bytes could end inside a character and leave broken UTF-8.
  const Case cases[] = {
      {"abcdef", 3, "abc"}, {"ab", 3, "ab"}, {"", 3, ""}, {"äöüß", 2, "äö"}, {"😀😀😀", 2, "😀😀"}, {"a😀b", 0, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.in);
    EXPECT_EQ(cutChars(tc.in, tc.n), tc.out);
  }
}

TEST(NotifyText, SqueezesEveryKindOfWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  // A run becomes one space even when it mixes kinds, as the no-break and ideographic spaces
  // before the b do. Spaces at either end vanish, so a text of nothing but white space becomes
  // empty.
  const Case cases[] = {
      {"  hello   world  ", "hello world"},
      {"a\n\n\tb\r\nc", "a b c"},
      {"a\u00a0\u3000b\u2028c\u2009d", "a b c d"},
      {" \n\t ", ""},
      {"ünï\u0085cödé", "ünï cödé"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.in);
    EXPECT_EQ(squeezeSpaces(tc.in), tc.out);
  }
}

// ---------------------------------------------------------------- handling messages

TEST(Intake, AMessageIsKeptExactlyCountedAndNotified) {
  HostRig rig;
  // The space after the first comma is deliberate input: a text that was parsed and written out
  // again would lose it, and the comparison with item.O would fail.
  const std::string json = R"({"t":"msg", "mid":"m1","from":"bob","name":"Bob","text":"a <b> & c","ts":1})";
  rig.receive(json, Bytes{1, 2, 3});
  ASSERT_EQ(rig.app.inbox.size(), 1u);
  const InboxItem& item = rig.app.inbox.front();
  EXPECT_EQ(item.S, test::kSecret);
  // The item's time is the host's clock at arrival, not the "ts":1 that the sender wrote.
  EXPECT_EQ(item.T, rig.nowMs());
  EXPECT_EQ(item.O, json) << "the JSON text is kept byte for byte";
  EXPECT_EQ(item.B, (Bytes{1, 2, 3}));
  EXPECT_EQ(rig.app.inboxSeq, 1);
  // The size counts the JSON text plus the three binary bytes, the same sum by which the inbox's
  // byte limit is applied.
  EXPECT_EQ(rig.app.inboxSize, static_cast<std::int64_t>(json.size() + 3));
  EXPECT_EQ(rig.app.unread, 1);
  EXPECT_EQ(rig.app.lastClick, test::kSecret);
  EXPECT_EQ(rig.calls(),
            (std::vector<std::string>{"Notify|Family|Bob: a <b> & c", "SetTip|Velquin · 1 new"}));

  rig.clock.advance(seconds(4));  // past the chat's balloon window
  rig.receive(ojson{{"t", "msg"}, {"mid", "m2"}, {"from", "bob"}, {"name", "Bob"}, {"text", "again"}});
  EXPECT_EQ(rig.app.unread, 2);
  EXPECT_EQ(rig.calls(), (std::vector<std::string>{"Notify|Family|Bob: again", "SetTip|Velquin · 2 new"}));
}

TEST(Intake, AQuoteCutInsideAnEmojiIsReplayedAsAnObject) {
  // The reply's quoted text ends in half a surrogate pair, as a browser writes it.
  struct Case {
    std::string json;
    std::string kept;  // what the inbox holds
  };
  const Case cases[] = {
      {R"({"t":"msg","mid":"m1","text":"ok","reply":{"mid":"m0","text":"look \ud83d"}})",
       R"({"t":"msg","mid":"m1","text":"ok","reply":{"mid":"m0","text":"look \ufffd"}})"},
      {R"({"t":"msg","mid":"m2","text":"\ude00 \ud83d\ude00"})",
       R"({"t":"msg","mid":"m2","text":"\ufffd \ud83d\ude00"})"},
      {R"({"t":"msg","mid":"m3","text":"plain \\ud83d"})",
       R"({"t":"msg","mid":"m3","text":"plain \\ud83d"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.json);
    HostRig rig;
    rig.receive(tc.json);
    ASSERT_EQ(rig.app.inbox.size(), 1u);
    // The replacement has the same length as the escape it replaces, and the rest of the text
    // stays as it was sent. The third row has an escaped backslash and is therefore kept
    // unchanged.
    EXPECT_EQ(rig.app.inbox.front().O, tc.kept);
    EXPECT_EQ(rig.app.unread, 1);
    // The parser refuses half a surrogate pair, so this step works only because the text was
    // repaired before it was stored.
    auto reply = nlohmann::json::parse(inboxJson({rig.app.inbox.begin(), rig.app.inbox.end()}));
    ASSERT_EQ(reply.size(), 1u);
    ASSERT_TRUE(reply[0]["o"].is_object()) << reply.dump();
    EXPECT_EQ(reply[0]["o"]["mid"], nlohmann::json::parse(tc.kept)["mid"]);
  }
}

// An attachment's label takes the place of the caption, and a kind without its own label is called
// "File". The limits are 40 characters for the sender, 60 for the chat's name and 240 for sender
// and text together: "Ann: " leaves room for 235 of the 300 x.
TEST(Intake, BalloonTextsFollowTheMessage) {
  const std::string longName(45, 'n');
  const std::string longText(300, 'x');
  struct Case {
    const char* what;
    ojson fields;
    bool hide;
    std::string chatName;
    std::string balloon;
  };
  const Case cases[] = {
      {"photo with a caption",
       {{"name", "Ann"}, {"text", "look"}, {"att", {{"kind", "img"}}}},
       false,
       "Family",
       "Notify|Family|Ann: Photo"},
      {"voice",
       {{"name", "Ann"}, {"att", {{"kind", "voice"}}}},
       false,
       "Family",
       "Notify|Family|Ann: Voice message"},
      {"video", {{"name", "Ann"}, {"att", {{"kind", "video"}}}}, false, "Family", "Notify|Family|Ann: Video"},
      {"other attachment",
       {{"name", "Ann"}, {"att", {{"kind", "zip"}}}},
       false,
       "Family",
       "Notify|Family|Ann: File"},
      {"no sender name", {{"text", "hi"}}, false, "Family", "Notify|Family|Guest: hi"},
      {"white space",
       {{"name", "Ann"}, {"text", "\n  two\t\tlines \n"}},
       false,
       "Family",
       "Notify|Family|Ann: two lines"},
      {"long sender name",
       {{"name", longName}, {"text", "t"}},
       false,
       "Family",
       "Notify|Family|" + longName.substr(0, 40) + ": t"},
      {"long chat name and text",
       {{"name", "Ann"}, {"text", longText}},
       false,
       std::string(70, 'c'),
       "Notify|" + std::string(60, 'c') + "|" + ("Ann: " + longText).substr(0, 240)},
      {"discreet", {{"name", "Ann"}, {"text", "secret plans"}}, true, "Family", "Notify|Velquin|New message"},
      {"old SOS card, replayed",
       {{"name", "Ann"}, {"text", "help"}, {"card", {{"type", "sos"}}}, {"sts", -1}, {"rp", 1}},
       false,
       "Family",
       "Notify|🆘 SOS from Ann|location in the chat · Family"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig({{test::kSecret, tc.chatName, 0, false}});
    rig.app.cfg.Hide = tc.hide;
    ojson obj{{"t", "msg"}, {"mid", "m1"}, {"from", "ann"}};
    obj.update(tc.fields);
    // The age depends on the rig's clock, which the table cannot know, so the row's -1 only marks
    // that a stamp is wanted. At 31 minutes old the replayed SOS gives a plain balloon and starts
    // no alarm.
    if (obj.contains("sts")) obj["sts"] = rig.nowMs() - 31 * 60 * 1000;
    rig.receive(obj);
    // Comparing the full list also shows that no alarm or other call came with the balloon.
    EXPECT_EQ(rig.calls(), (std::vector<std::string>{tc.balloon, "SetTip|Velquin · 1 new"}));
  }
}

TEST(Intake, OwnMessagesAndMessagesThePageShowsAreKeptButNotNotified) {
  struct Case {
    const char* what;
    std::string from;
    int polledAgoSeconds;  // -1: never
    bool visible;
    bool notified;
  };
  // A page silences the balloon only if it is visible and was seen lately: 5 s ago is recent
  // enough, 9 s is not. A hidden page does not silence it, however recent its poll.
  const Case cases[] = {
      {"own message", test::kMe, -1, false, false},
      {"page focused", "bob", 5, true, false},
      {"page open but hidden", "bob", 5, false, true},
      {"page last seen 9 s ago", "bob", 9, true, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    HostRig rig;
    if (tc.polledAgoSeconds >= 0) rig.pagePolled(seconds(tc.polledAgoSeconds), tc.visible);
    rig.receive(ojson{{"t", "msg"}, {"mid", "m1"}, {"from", tc.from}, {"text", "hi"}});
    // The message is stored in every case, since a page still has to fetch it; only the count, the
    // calls and the click target depend on who is looking.
    EXPECT_EQ(rig.app.inbox.size(), 1u);
    EXPECT_EQ(rig.app.unread, tc.notified ? 1 : 0);
    EXPECT_EQ(rig.calls().size(), tc.notified ? 2u : 0u);
    EXPECT_EQ(rig.app.lastClick, tc.notified ? test::kSecret : "");
  }
}

TEST(Intake, OnlyTheDurableKindsThePageNeedsAreKept) {
  struct Case {
    std::string json;
    bool kept;
  };
  // The last two rows fail for other reasons than their kind: one has no "t" at all, and the other
  // is refused by the decoder because its mid is a number.
  const Case cases[] = {
      {R"({"t":"edit","mid":"m","text":"x","from":"b"})", true},
      {R"({"t":"del","mid":"m","from":"b"})", true},
      {R"({"t":"react","mid":"m","emoji":"x","from":"b","on":true})", true},
      {R"({"t":"seen","from":"b","mids":["m"]})", true},
      {R"({"t":"meta","from":"b","meta":{"v":2}})", true},
      {R"({"t":"rekey","from":"b","items":[]})", true},
      {R"({"t":"vote","mid":"m","from":"b","sel":[0]})", false},
      {R"({"t":"pin","mid":"m","on":true,"from":"b"})", false},
      {R"({"t":"ttl","from":"b","ttl":60})", false},
      {R"({"t":"pic","from":"b","ph":"x","d":"data:"})", false},
      {R"({"t":"places","from":"b","v":1,"list":[]})", false},
      {R"({"t":"dm","from":"b","to":"me-00001"})", false},
      {R"({"t":"typing","from":"b","on":true})", false},
      {R"({"t":"bye","id":"b"})", false},
      {R"({"t":"call","k":"offer","cid":"c","from":"b","to":"someone"})", false},
      {R"({"t":"mystery","mid":"m"})", false},
      {R"({"mid":"m","text":"no kind"})", false},
      {R"({"t":"msg","mid":5})", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.json);
    HostRig rig;
    rig.receive(tc.json);
    EXPECT_EQ(rig.app.inbox.size(), tc.kept ? 1u : 0u);
    // A dropped object must not use up a sequence number either.
    EXPECT_EQ(rig.app.inboxSeq, tc.kept ? 1 : 0);
    EXPECT_TRUE(rig.calls().empty()) << "only messages are notified";
    EXPECT_EQ(rig.app.unread, 0);
  }
}

// The age limit for signals lies between the four and six minutes tried here. It is measured from
// sts against the host's clock, and does not apply to messages or to a ringing call.
TEST(Intake, LateSignalsAreDroppedButLateMessagesAndLiveCallsAreNot) {
  HostRig rig;
  const std::int64_t sixMinutesAgo = rig.nowMs() - 6 * 60 * 1000;
  rig.receive(ojson{{"t", "hello"}, {"id", "bob"}, {"sts", sixMinutesAgo}});
  EXPECT_TRUE(rig.app.replyAt.empty()) << "a late hello gets no answer";
  EXPECT_TRUE(rig.calls().empty());

  rig.receive(ojson{{"t", "msg"}, {"mid", "m1"}, {"from", "bob"}, {"text", "old"}, {"sts", sixMinutesAgo}});
  EXPECT_EQ(rig.app.inbox.size(), 1u);
  EXPECT_EQ(rig.app.unread, 1);

  rig.receive(ojson{{"t", "hello"}, {"id", "bob"}, {"sts", rig.nowMs() - 4 * 60 * 1000}});
  // An entry in replyAt is the sign that an answer to the hello was planned. The late hello left
  // none, so this one comes from the second.
  EXPECT_FALSE(rig.app.replyAt.empty()) << "four minutes is not late";

  // A call is never replayed: it came in just now, whatever the caller's clock says.
  rig.receive(ojson{{"t", "call"}, {"k", "ring"}, {"cid", "c2"}, {"from", "bob"}, {"sts", sixMinutesAgo}});
  EXPECT_TRUE(rig.app.ring);
}

// ---------------------------------------------------------------- copies and replays

TEST(Intake, OneMessageThroughThreeBrokersIsKeptAndNotifiedOnce) {
  HostRig rig;
  ojson msg{{"t", "msg"}, {"mid", "m1"}, {"from", "bob"}, {"name", "Bob"}, {"text", "hi"}};
  auto frame = encFrame(rig.room, msg);
  ASSERT_TRUE(frame);
  // The very same sealed bytes come in three times, as when several brokers carry one topic.
  for (int broker = 0; broker < 3; ++broker) deliver(rig.app, rig.room.Topic, *frame);
  // The same message sealed again, as a member's catch-up replay sends it.
  msg["rp"] = 1;
  deliver(rig.app, rig.room.Topic, *encFrame(rig.room, msg));
  // deliver() leaves the shell calls queued, so the scheduler has to run before they can be
  // compared.
  rig.sched.run();
  EXPECT_EQ(rig.app.inbox.size(), 1u);
  EXPECT_EQ(rig.app.inboxSeq, 1);
  EXPECT_EQ(rig.app.unread, 1);
  EXPECT_EQ(rig.calls().size(), 2u);

  // The replay mark stays set here. It does not make the host ignore a message; only a known mid
  // does.
  msg["mid"] = "m-never-seen";
  rig.clock.advance(seconds(4));  // past the chat's balloon window
  deliver(rig.app, rig.room.Topic, *encFrame(rig.room, msg));
  rig.sched.run();
  EXPECT_EQ(rig.app.inbox.size(), 2u) << "a replay of a message this host never saw is new to it";
  EXPECT_EQ(rig.calls(), (std::vector<std::string>{"Notify|Family|Bob: hi", "SetTip|Velquin · 2 new"}));
}

// Ids are remembered per chat. If the mid alone decided, the message in the second chat would be
// lost as a copy.
TEST(Intake, TheSameMessageIdInAnotherChatIsAnotherMessage) {
  HostRig rig({{test::kSecret, "Family", 0, false}, {"ponmlkjihgfedcba", "Work", 0, false}});
  const Room other = rig.app.rooms.at(roomTopic("ponmlkjihgfedcba"));
  ojson msg{{"t", "msg"}, {"mid", "m1"}, {"from", "bob"}};
  rig.receive(msg);
  handle(rig.app, other, msg.dump(), {});
  EXPECT_EQ(rig.app.inbox.size(), 2u);
  EXPECT_EQ(rig.app.inbox.back().S, "ponmlkjihgfedcba");
}

TEST(Intake, DeliverDropsForeignTopicsAndDamagedFrames) {
  HostRig rig;
  ojson msg{{"t", "msg"}, {"mid", "m1"}, {"from", "bob"}};
  Bytes frame = *encFrame(rig.room, msg);
  deliver(rig.app, roomTopic("not-a-saved-chat"), frame);
  // One flipped bit in the last byte is enough for the frame to be refused. The other three inputs
  // are an unknown topic, a sound frame that holds a string instead of an object, and a frame of
  // three bytes.
  Bytes damaged = frame;
  damaged.back() ^= 1;
  deliver(rig.app, rig.room.Topic, damaged);
  deliver(rig.app, rig.room.Topic, *encFrame(rig.room, ojson("just a text")));
  deliver(rig.app, rig.room.Topic, Bytes{1, 2, 3});
  // Run before the checks, so that a call wrongly queued by one of these frames would be seen.
  rig.sched.run();
  EXPECT_TRUE(rig.app.inbox.empty());
  EXPECT_TRUE(rig.calls().empty());
}

TEST(Janitor, AMessageIdIsRememberedForEightDays) {
  HostRig rig;
  ojson msg{{"t", "msg"}, {"mid", "m1"}, {"from", "bob"}};
  rig.receive(msg);
  rig.clock.advance(hours(24 * 8 - 1));
  janitorPass(rig.app);
  rig.receive(msg);
  EXPECT_EQ(rig.app.inbox.size(), 1u) << "seen 8 days ago less an hour: still a copy";
  // The first arrival is now 8 days and 1 hour old. The copy dropped two hours ago must not have
  // renewed the memory, or the message would still be refused.
  rig.clock.advance(hours(2));
  janitorPass(rig.app);
  rig.receive(msg);
  // The sequence is checked and not the size, because storing the second item also removes the
  // first, which is past the 7-day limit; the size would be 1 either way.
  EXPECT_EQ(rig.app.inboxSeq, 2) << "forgotten after 8 days: stored again";
}

TEST(Janitor, EndsWhenTheHostQuits) {
  App app;
  // janitor() runs on the test's own thread, so quit must be closed beforehand or the call would
  // not come back.
  app.quit.close();
  janitor(app);  // returns at once
  SUCCEED();
}

// ---------------------------------------------------------------- inbox limits

TEST(Inbox, The5001stItemRemovesTheOldest) {
  HostRig rig;
  // storeLocked() expects its caller to hold app.mu, and the lock is kept for the checks as well.
  std::lock_guard lock(rig.app.mu);
  for (int i = 1; i <= 5001; ++i)
    storeLocked(rig.app, test::kSecret, "{\"n\":" + std::to_string(i) + "}", {});
  EXPECT_EQ(rig.app.inbox.size(), 5000u);
  EXPECT_EQ(rig.app.inbox.front().O, "{\"n\":2}");
  // The sequence counts everything ever stored, including the item removed by the limit, so
  // numbers are not used again.
  EXPECT_EQ(rig.app.inboxSeq, 5001);
  // Adds up the sizes anew to check the running total, which must go down when an item is removed
  // as well as up when one is stored.
  std::int64_t sum = 0;
  for (const auto& item : rig.app.inbox) sum += static_cast<std::int64_t>(item.O.size() + item.B.size());
  EXPECT_EQ(rig.app.inboxSize, sum);
}

// Moving the clock removes nothing by itself; old items go when the next one is stored. The first
// item is exactly 7 days old when the third comes and stays, and one millisecond later the fourth
// pushes it out.
TEST(Inbox, StoringAfterAnIdleWeekRemovesOlderItems) {
  HostRig rig;
  std::lock_guard lock(rig.app.mu);
  storeLocked(rig.app, test::kSecret, "{\"n\":1}", {9});
  rig.clock.advance(hours(24));
  storeLocked(rig.app, test::kSecret, "{\"n\":2}", {});
  rig.clock.advance(hours(24 * 6));
  storeLocked(rig.app, test::kSecret, "{\"n\":3}", {});
  EXPECT_EQ(rig.app.inbox.size(), 3u) << "exactly 7 days old is still kept";
  rig.clock.advance(std::chrono::milliseconds(1));
  storeLocked(rig.app, test::kSecret, "{\"n\":4}", {});
  ASSERT_EQ(rig.app.inbox.size(), 3u);
  EXPECT_EQ(rig.app.inbox.front().O, "{\"n\":2}");
  // Three texts of 7 bytes are left. The first item's 7 bytes and its one binary byte have been
  // taken off.
  EXPECT_EQ(rig.app.inboxSize, 21);
}

TEST(Inbox, TheByteLimitRemovesTheOldestFirst) {
  HostRig rig;
  // At most 100 items, 20 bytes and one hour, so in this test only the byte limit can be reached.
  const InboxLimits limits{100, 20, hours(1)};
  std::lock_guard lock(rig.app.mu);
  storeLocked(rig.app, test::kSecret, "{}", Bytes(8), limits);  // 10
  storeLocked(rig.app, test::kSecret, "{}", Bytes(8), limits);  // 20: at the limit
  EXPECT_EQ(rig.app.inbox.size(), 2u);
  storeLocked(rig.app, test::kSecret, "{}", Bytes(3), limits);  // 25: the first goes
  EXPECT_EQ(rig.app.inbox.size(), 2u);
  // The total was 10 + 10 + 5 = 25, and removing the oldest 10 brings it to 15, so the second item
  // may stay.
  EXPECT_EQ(rig.app.inboxSize, 15);
  storeLocked(rig.app, test::kSecret, "{\"big\":1}", Bytes(30), limits);  // alone above the limit
  // The new item has 9 + 30 = 39 bytes. Removing both older ones is not enough, so it goes as
  // well, and the inbox ends empty with a total of 0.
  EXPECT_TRUE(rig.app.inbox.empty());
  EXPECT_EQ(rig.app.inboxSize, 0);
  // The item that was too large still took a number, so the sequence is 4 with nothing kept.
  EXPECT_EQ(rig.app.inboxSeq, 4);
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

TEST(Intake, TheInboxIsReadBySequenceWithinOneRunAndWhollyFromAnother) {
  HostRig rig;
  for (const char* mid : {"q1", "q2", "q3"})
    rig.receive(std::string(R"({"t":"msg","mid":")") + mid + R"(","text":"x"})");
  ASSERT_EQ(rig.app.inbox.size(), 3u);
  // a wall clock set back: the items' times say nothing about what a page has read
  for (auto& item : rig.app.inbox) item.T -= 3600000;
  // Reads through inboxReply() as a page would and keeps the mids in order, so both the choice of
  // items and their order are compared.
  auto mids = [&](const InboxRead& read) {
    std::vector<std::string> out;
    for (const auto& item : nlohmann::json::parse(inboxReply(rig.app, read))) out.push_back(item["o"]["mid"]);
    return out;
  };
  // The expected numbers are built from the first item's, so the test does not depend on where a
  // run starts counting. q3 has first + 2.
  const std::int64_t first = rig.app.inbox.front().Q;
  struct Case {
    const char* what;
    // Holds the last sequence number the page has read, the run that number belongs to, and a time
    // used when there is no number. A number from another run says nothing about this inbox, so
    // everything is sent again.
    InboxRead read;
    std::vector<std::string> want;
  } cases[] = {
      {"after the first, this run", {first, rig.app.inboxRun, 0}, {"q2", "q3"}},
      {"after the last, this run", {first + 2, rig.app.inboxRun, 0}, {}},
      {"another run: everything", {first + 2, "1", 0}, {"q1", "q2", "q3"}},
      {"by time, for a page without a sequence", {std::nullopt, "", rig.nowMs() - 60000}, {}},
      {"by time, from long ago", {std::nullopt, "", 0}, {"q1", "q2", "q3"}},
  };
  // With the items set back an hour, reading from a minute ago finds none of them by time, while
  // reading by sequence is not affected.
  for (const auto& c : cases) EXPECT_EQ(mids(c.read), c.want) << c.what;
  auto listed = nlohmann::json::parse(inboxJson({rig.app.inbox.begin(), rig.app.inbox.end()}));
  // Each listed item carries its own sequence number, which a page needs for its next read.
  EXPECT_EQ(listed[1]["q"], first + 1);
}

}  // namespace
}  // namespace vq
