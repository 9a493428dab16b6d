/*
 * Drives the host's hellos and byes against broker connections held in memory, on a clock the
 * tests move. Hellos come from a pass made under app.mu or as answers to received ones, and what
 * they queue is written when the scheduler runs; sayBye writes before it returns. The tests then
 * decode the written bytes back through WebSocket, MQTT and the room's key into JSON objects. App
 * remembers the last hello and the last answer in helloAt and replyAt, which is what the timing
 * tests exercise.
 */
#include "relay/presence.h"

#include <algorithm>

#include "net/memory_stream.h"
#include "relay/mqtt_publish.h"
#include "relay/wire.h"
#include "relay/ws.h"
#include "test/host_rig.h"

namespace vq {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::HostRig;

constexpr const char* kWork = "ponmlkjihgfedcba";
constexpr const char* kOld = "legacy-chat-0001";

// A broker connection whose bytes stay in memory for the test to read back.
struct Link {
  net::MemoryStream* stream;  // owned by conn
  std::shared_ptr<wsConn> conn;
};

// Registers a new connection with the app, under the lock that guards conns. The raw stream
// pointer is taken before the unique_ptr is moved away, and it stays valid as long as the
// connection lives.
Link addLink(App& app) {
  auto stream = std::make_unique<net::MemoryStream>();
  Link link{stream.get(), nullptr};
  link.conn = std::make_shared<wsConn>(std::move(stream));
  std::lock_guard lock(app.mu);
  app.conns.insert(link.conn);
  return link;
}

struct Published {
  std::string topic;
  ojson obj;
};

// Takes one MQTT PUBLISH at QoS 0 apart; fails the test on anything else.
std::pair<std::string, Bytes> splitPublish(const Bytes& p) {
  EXPECT_GE(p.size(), 4u);
  EXPECT_EQ(p[0], 0x30);
  // The remaining length comes seven bits per byte, lowest group first, with the top bit set while
  // more follow: 0xAC 0x02 is 44 + 2 * 128 = 300.
  size_t i = 1, remaining = 0;
  for (int shift = 0;; shift += 7) {
    remaining |= static_cast<size_t>(p[i] & 0x7f) << shift;
    if (!(p[i++] & 0x80)) break;
  }
  // The packet must fill the WebSocket message exactly, with nothing before or after it.
  EXPECT_EQ(remaining, p.size() - i);
  // At QoS 0 there is no packet id, so the payload starts right behind the topic.
  size_t topicLen = getU16(p.data() + i);
  i += 2;
  std::string topic(p.begin() + i, p.begin() + i + topicLen);
  return {topic, Bytes(p.begin() + i + topicLen, p.end())};
}

// Every message written to the link as WebSocket frames, opened with its room's key.
std::vector<Published> published(const Link& link, const App& app) {
  // Decoding works on a copy and leaves the link's bytes alone, so each call returns everything
  // since the link was made. The counts in the tests are therefore running totals.
  auto copy = std::make_unique<net::MemoryStream>(link.stream->written());
  // The loop below has no other exit than a failed read, which comes once the copied bytes are
  // used up.
  copy->endInput();
  wsConn reader(std::move(copy));
  std::vector<Published> out;
  for (;;) {
    auto msg = reader.readMsg();
    if (!msg.ok()) break;
    auto [topic, frame] = splitPublish(msg.value);
    auto header = readFrameHeader(frame);
    EXPECT_TRUE(header && header->index == 0 && header->count == 1) << "one whole frame per object";
    auto opened = openBody(app.rooms.at(topic).aead, ByteView(frame).subspan(kFrameHeader));
    EXPECT_TRUE(opened);
    // EXPECT_TRUE does not leave the function, so an unopened body must be skipped before it is
    // dereferenced.
    if (!opened) continue;
    EXPECT_TRUE(opened->bytes.empty());
    out.push_back({topic, ojson::parse(opened->head)});
  }
  return out;
}

// Sorted, so that a comparison does not depend on the order in which the rooms were served.
std::vector<std::string> kindsAndTopics(const std::vector<Published>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.obj.value("t", "?") + "@" + p.topic);
  std::sort(out.begin(), out.end());
  return out;
}

// Two ordinary rooms and a legacy one, the chat whose last flag is true. The legacy room gets
// neither hello nor bye, so one pass or one sayBye puts two objects on each working link.
struct PresenceRig : HostRig {
  PresenceRig()
      : HostRig({{test::kSecret, "Family", 3, false}, {kWork, "Work", 0, false}, {kOld, "Old", 0, true}}) {
    app.cfg.MeColor = "#112233";
    app.cfg.MeEK = "EK";
    app.cfg.MePh = "0123456789ab";
  }
  // The inner scope releases app.mu before the queued tasks run, so that a task can take the lock
  // itself.
  void pass() {
    {
      std::lock_guard lock(app.mu);
      helloPassLocked(app);
    }
    sched.run();
  }
  void hello(const std::string& from, bool re = false) {
    receive(ojson{{"t", "hello"}, {"id", from}, {"re", re}});
  }
  const std::string family = roomTopic(test::kSecret);
  const std::string work = roomTopic(kWork);
};

// ---------------------------------------------------------------- the PUBLISH packet

TEST(MqttPublish, LaysOutTopicAndPayloadAfterTheRemainingLength) {
  auto packet = mqttPublishQos0("a/b", Bytes{0xde, 0xad});
  ASSERT_TRUE(packet);
  EXPECT_EQ(*packet, (Bytes{0x30, 7, 0, 3, 'a', '/', 'b', 0xde, 0xad}));
  // The topic's length field has 16 bits, so 65535 bytes is the most it can describe and 65536
  // yields no packet.
  EXPECT_FALSE(mqttPublishQos0(std::string(65536, 't'), {}));
}

TEST(MqttPublish, RemainingLengthUsesSevenBitsPerByte) {
  struct Case {
    size_t n;
    Bytes bytes;
  };
  // The cases sit on both sides of each change in width, up to 268435455 = 2^28 - 1, the most that
  // four bytes can hold.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {16383, {0xff, 0x7f}},
      {16384, {0x80, 0x80, 0x01}},
      {2097151, {0xff, 0xff, 0x7f}},
      {2097152, {0x80, 0x80, 0x80, 0x01}},
      {268435455, {0xff, 0xff, 0xff, 0x7f}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.n);
    Bytes out;
    putRemainingLength(out, tc.n);
    EXPECT_EQ(out, tc.bytes);
  }
}

// ---------------------------------------------------------------- when the host speaks

TEST(Presence, SpeaksOnlyWithAnIdentityABrokerAndNoPage) {
  struct Case {
    const char* what;
    std::string me;
    int polledAgoSeconds;  // -1: never
    bool link;
    bool speaks;
  };
  const Case cases[] = {
      {"no page, a broker", test::kMe, -1, true, true},
      {"page polled 11 s ago", test::kMe, 11, true, true},
      {"page polled 9 s ago", test::kMe, 9, true, false},
      {"no broker connected", test::kMe, -1, false, false},
      {"no identity yet", "", -1, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    PresenceRig rig;
    rig.app.cfg.MeID = tc.me;
    // The page is polled as not visible: a page in the background still silences the host.
    if (tc.polledAgoSeconds >= 0) rig.pagePolled(seconds(tc.polledAgoSeconds), false);
    std::optional<Link> link;
    if (tc.link) link = addLink(rig.app);
    {
      std::lock_guard lock(rig.app.mu);
      EXPECT_EQ(canSpeakLocked(rig.app), tc.speaks);
    }
    rig.pass();
    rig.hello("bob");
    EXPECT_EQ(rig.app.helloAt.size(), tc.speaks ? 2u : 0u);
    // The pass says hello in two rooms, and bob's hello is answered at the same instant. A hello
    // just said does not hold back an answer, because the 3 s limit counts from the last answer.
    if (link) EXPECT_EQ(published(*link, rig.app).size(), tc.speaks ? 3u : 0u) << "two hellos and one answer";
  }
}

TEST(Presence, SaysHelloInEveryRoomEvery25Seconds) {
  PresenceRig rig;
  Link a = addLink(rig.app), b = addLink(rig.app);
  rig.pass();
  for (const Link& link : {a, b}) {
    auto got = published(link, rig.app);
    ASSERT_EQ(got.size(), 2u) << "the legacy room gets none";
    // Topics are derived from the secrets, so min and max put the expected names in the sorted
    // order of kindsAndTopics.
    EXPECT_EQ(kindsAndTopics(got), (std::vector<std::string>{"hello@" + std::min(rig.family, rig.work),
                                                             "hello@" + std::max(rig.family, rig.work)}));
    for (const auto& p : got) {
      // Title and mv differ per room, so one room is compared in full.
      if (p.topic != rig.family) continue;
      EXPECT_EQ(p.obj, (ojson{{"t", "hello"},
                              {"id", test::kMe},
                              {"name", "Guest"},
                              {"color", "#112233"},
                              {"title", "Family"},
                              {"re", false},
                              {"ek", "EK"},
                              {"ph", "0123456789ab"},
                              {"mv", 3}}))
          << "no sts: the host's objects are never late";
    }
  }
  for (int tick = 1; tick <= 4; ++tick) {
    rig.clock.advance(seconds(5));
    rig.pass();
  }
  EXPECT_EQ(published(a, rig.app).size(), 2u) << "20 s later: nothing new";
  rig.clock.advance(seconds(5));
  // Changed after the first hello, to show that the name is read anew for each one.
  rig.app.cfg.MeName = "Ann";
  rig.pass();
  auto got = published(a, rig.app);
  ASSERT_EQ(got.size(), 4u) << "25 s later: hello again";
  EXPECT_EQ(got.back().obj["name"], "Ann");
}

TEST(Presence, AnswersHellosAtMostOncePerRoomIn3Seconds) {
  PresenceRig rig;
  Link link = addLink(rig.app);
  rig.hello("bob");
  rig.clock.advance(milliseconds(400));
  rig.hello("carol");
  rig.clock.advance(milliseconds(400));
  rig.hello("dave");
  auto got = published(link, rig.app);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].topic, rig.family);
  EXPECT_EQ(got[0].obj["re"], true);

  // 400 + 400 + 2200 ms is exactly 3 s after bob's answer, and the limit already lets this one
  // through. Different senders share the limit, as it belongs to the room.
  rig.clock.advance(milliseconds(2200));
  rig.hello("erin");
  EXPECT_EQ(published(link, rig.app).size(), 2u) << "3 s after the last answer";
}

TEST(Presence, HellosThatGetNoAnswer) {
  struct Case {
    const char* what;
    ojson hello;
  };
  const Case cases[] = {
      {"an answer", {{"t", "hello"}, {"id", "bob"}, {"re", true}}},
      {"the host's own echo", {{"t", "hello"}, {"id", test::kMe}}},
      {"no sender", {{"t", "hello"}, {"name", "Bob"}}},
      {"late", {{"t", "hello"}, {"id", "bob"}, {"sts", 1}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    PresenceRig rig;
    Link link = addLink(rig.app);
    rig.receive(tc.hello);
    EXPECT_TRUE(published(link, rig.app).empty());
    // An ignored hello must not start the 3 s wait, or it would delay the answer to a real one.
    EXPECT_TRUE(rig.app.replyAt.empty());
    EXPECT_TRUE(rig.app.inbox.empty()) << "hellos are not kept";
  }
}

TEST(Presence, AfterThePageClosesTheHostSpeaksWithin3To8Seconds) {
  PresenceRig rig;
  Link link = addLink(rig.app);
  rig.pass();  // before the page opened
  ASSERT_EQ(published(link, rig.app).size(), 2u);
  // Far past the 25 s interval, so a hello is due and only the polling page holds it back.
  rig.clock.advance(seconds(60));
  rig.pagePolled(seconds(1), true);
  rig.pass();
  EXPECT_EQ(published(link, rig.app).size(), 2u) << "silent while the page polls";
  {
    std::lock_guard lock(rig.app.mu);
    // Forgetting the last poll lets the host speak at once, but the next hello is put off for 3 s.
    // With passes 5 s apart it then goes out 3 to 8 s after the page closes.
    pageClosingLocked(rig.app);
    EXPECT_FALSE(rig.app.lastPoll);
    EXPECT_TRUE(canSpeakLocked(rig.app));
  }
  rig.clock.advance(milliseconds(2999));
  rig.pass();
  EXPECT_EQ(published(link, rig.app).size(), 2u);
  rig.clock.advance(milliseconds(1));
  rig.pass();
  EXPECT_EQ(published(link, rig.app).size(), 4u);
}

TEST(Presence, QuittingSaysByeInEveryRoomAtOnce) {
  PresenceRig rig;
  Link a = addLink(rig.app), b = addLink(rig.app);
  rig.pagePolled(seconds(1), true);  // a running page does not hold the bye back
  sayBye(rig.app, seconds(2));
  // Written before sayBye returned: no task has run.
  for (const Link& link : {a, b}) {
    auto got = published(link, rig.app);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(kindsAndTopics(got), (std::vector<std::string>{"bye@" + std::min(rig.family, rig.work),
                                                             "bye@" + std::max(rig.family, rig.work)}));
    EXPECT_EQ(got[0].obj, (ojson{{"t", "bye"}, {"id", test::kMe}}));
  }

  PresenceRig stranger;
  stranger.app.cfg.MeID = "";
  Link c = addLink(stranger.app);
  sayBye(stranger.app, seconds(2));
  EXPECT_TRUE(c.stream->written().empty()) << "no identity known: nothing to say";
}

TEST(Presence, ABrokenConnectionDoesNotKeepTheOthersFromHearing) {
  PresenceRig rig;
  Link broken = addLink(rig.app), good = addLink(rig.app);
  broken.stream->failWrites(net::Error::other("broken pipe"));
  rig.pass();
  sayBye(rig.app, seconds(2));
  // Two hellos from the pass and two byes, none lost to the failing neighbour.
  EXPECT_EQ(published(good, rig.app).size(), 4u);
}

TEST(Presence, AStalledBrokerCostsQuittingOnlyTheByeBudget) {
  PresenceRig rig;
  Link stalled = addLink(rig.app), good = addLink(rig.app);
  stalled.stream->stallWrites();
  sayBye(rig.app, milliseconds(200));
  // Closing the stream is what ends the stalled write, so sayBye can return.
  EXPECT_TRUE(stalled.stream->isClosed()) << "cut off once the budget is spent";
  EXPECT_TRUE(stalled.conn->broken());
  EXPECT_EQ(published(good, rig.app).size(), 2u) << "the other broker hears every bye";
}

TEST(Presence, AFailedWriteIsTheLastOnItsConnection) {
  PresenceRig rig;
  Link broken = addLink(rig.app);
  broken.stream->failWrites(net::Error::timeout("write: i/o timeout"));
  sayBye(rig.app, seconds(2));  // two rooms: the second bye is not tried
  {
    std::lock_guard lock(rig.app.mu);
    publishLocked(rig.app, rig.family, encFrame(rig.app.rooms.at(rig.family), ojson{{"t", "x"}}));
  }
  rig.sched.run();
  // One call in all: after the first bye failed, neither the second bye nor the published frame
  // reached the stream.
  EXPECT_EQ(broken.stream->writeCalls(), 1u);
  EXPECT_TRUE(broken.stream->isClosed()) << "half a frame may be on the wire: the link must end";
}

TEST(Presence, NoFrameSendsNothing) {
  PresenceRig rig;
  Link link = addLink(rig.app);
  {
    std::lock_guard lock(rig.app.mu);
    // encFrame returns no value for an object it cannot serialise, and its result is passed
    // straight on to publishLocked.
    publishLocked(rig.app, rig.family, std::nullopt);
  }
  rig.sched.run();
  EXPECT_TRUE(link.stream->written().empty());
}

TEST(Presence, TheLoopEndsWhenTheHostQuits) {
  App app;
  // Closed before the call, since helloLoop runs on the test's own thread and would otherwise keep
  // it.
  app.quit.close();
  helloLoop(app);  // returns at once
  SUCCEED();
}

}  // namespace
}  // namespace vq
