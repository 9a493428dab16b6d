// The broker link against a real mosquitto: subscribing, persistent sessions, resubscribing
// on a new chat list, reconnecting, refusals.
#include "relay/broker_link.h"

#include <atomic>
#include <thread>

#include "core/log.h"
#include "test/mosquitto_fixture.h"
#include "test/test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

const std::string kSecretA = "abcdefghijklmnop";
const std::string kSecretB = "ponmlkjihgfedcba";

// An App whose broker loop records every PUBLISH payload it hands on.
struct LinkRig {
  App app;
  // Guards got, which the loop's thread fills while the test reads it. It is separate from app.mu,
  // which guards the app's own state.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> got;  // topic, payload
  std::thread loop;
  BrokerLinkDeps deps;

  // Rigs with the same token present the same client id to the broker, so a later rig takes up the
  // session of an earlier one. Tests that pass no token share the default.
  explicit LinkRig(std::vector<std::string> secrets, std::string token = "tok-fixed") {
    app.cfg.Token = std::move(token);
    setChats(secrets);
    deps.deliver = [this](App&, const std::string& topic, ByteView payload) {
      std::lock_guard lock(mu);
      got.emplace_back(topic, asText(payload));
    };
    // The ping task is also what notices a changed chat list, so a short interval keeps the
    // resubscribing test quick.
    deps.pingEvery = 200ms;
  }
  // The loop uses app, deps and got by reference, so its thread must be joined before these
  // members are destroyed.
  ~LinkRig() { stop(); }
  void setChats(const std::vector<std::string>& secrets) {
    // The chat list and the rooms change under one hold of the lock, so a thread that takes it
    // cannot see new chats with old rooms.
    std::lock_guard lock(app.mu);
    std::vector<Chat> chats;
    for (auto& s : secrets) chats.push_back({s, "chat", 0, false});
    app.cfg.Chats = chats;
    app.rebuildRoomsLocked();
  }
  void start(const std::string& url) {
    // The url is copied into the thread, because the caller's string may be gone before the loop
    // ends.
    loop = std::thread([this, url] { brokerLoop(app, url, deps); });
  }
  void stop() {
    // Closing quit comes first: it is what makes brokerLoop() return, and join() would otherwise
    // wait without end.
    app.quit.close();
    if (loop.joinable()) loop.join();
  }
  // Asks every 20 ms and once more after the limit, so a condition that came true during the last
  // sleep still counts. The condition runs with no lock held and must take the ones it needs.
  bool waitFor(std::function<bool()> cond, std::chrono::milliseconds limit = 10s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (cond()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return cond();
  }
  bool subscribed() {
    std::lock_guard lock(app.mu);
    return !app.conns.empty();
  }
  size_t received() {
    std::lock_guard lock(mu);
    return got.size();
  }
};

std::string payloadFile(const std::string& dir, const std::string& text) {
  std::string p = dir + "/payload-" + std::to_string(std::hash<std::string>{}(text));
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the path is handed to publish(). The hash in the name keeps different texts in different
  // files.
  std::ofstream(p) << text;
  return p;
}

bool logHas(const std::string& needle) { return diagLog().text().find(needle) != std::string::npos; }

class BrokerLinkTest : public ::testing::Test {
 protected:
  // OpenSSL reads this variable for its default trusted certificates. It has to be set before a
  // rig dials the wss address, whose certificate comes from the test's own CA.
  void SetUp() override { setenv("SSL_CERT_FILE", broker.caFile().c_str(), 1); }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }
  test::Mosquitto broker;
};

TEST_F(BrokerLinkTest, SubscribesToEveryRoomOverWsAndWss) {
  for (const std::string& url : {broker.wsUrl(), broker.wssUrl()}) {
    SCOPED_TRACE(url);
    LinkRig rig({kSecretA, kSecretB});
    rig.start(url);
    ASSERT_TRUE(rig.waitFor([&] { return rig.subscribed(); }));
    ASSERT_EQ(broker.publish(roomTopic(kSecretA), payloadFile(broker.dir, "to A")), 0);
    ASSERT_EQ(broker.publish(roomTopic(kSecretB), payloadFile(broker.dir, "to B"), 0), 0);
    ASSERT_EQ(broker.publish("vqv1/elsewhere", payloadFile(broker.dir, "not ours")), 0);
    ASSERT_TRUE(rig.waitFor([&] { return rig.received() >= 2; }));
    // A wrongly delivered third message needs time to show up; without this pause the size check
    // could pass too early.
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(rig.mu);
    ASSERT_EQ(rig.got.size(), 2u);
    EXPECT_EQ(rig.got[0], std::make_pair(roomTopic(kSecretA), std::string("to A")));
    EXPECT_EQ(rig.got[1], std::make_pair(roomTopic(kSecretB), std::string("to B")));
  }
}

TEST_F(BrokerLinkTest, QosOneSentWhileAwayArrivesAfterReconnect) {
  {
    LinkRig first({kSecretA});
    first.start(broker.wsUrl());
    // The first rig must have subscribed once, or the broker would have no subscription for which
    // to keep the message sent later.
    ASSERT_TRUE(first.waitFor([&] { return first.subscribed(); }));
  }  // quits: the connection closes, the broker keeps the session of the fixed client id
  ASSERT_EQ(broker.publish(roomTopic(kSecretA), payloadFile(broker.dir, "while away")), 0);
  LinkRig second({kSecretA});
  second.start(broker.wsUrl());
  ASSERT_TRUE(second.waitFor([&] { return second.received() == 1; }));
  std::lock_guard lock(second.mu);
  EXPECT_EQ(second.got[0].second, "while away");
}

TEST_F(BrokerLinkTest, ANewChatListResubscribesWithoutALogLine) {
  LinkRig rig({kSecretA}, "tok-resubscribe");
  // Cuts every pause of the loop to 50 ms, and still returns true as soon as quit is closed, so
  // that stop() works.
  rig.deps.wait = [&](std::chrono::milliseconds) { return rig.app.quit.waitFor(50ms); };
  rig.start(broker.wsUrl());
  ASSERT_TRUE(rig.waitFor([&] { return rig.subscribed(); }));
  rig.setChats({kSecretA, kSecretB});
  // The ping task notices the new generation, closes, and the loop subscribes anew.
  ASSERT_TRUE(rig.waitFor([&] {
    // A message sent before the new subscription is in place reaches nobody, so each poll
    // publishes another until one arrives.
    broker.publish(roomTopic(kSecretB), payloadFile(broker.dir, "new chat"), 0);
    return rig.received() > 0;
  }));
  EXPECT_FALSE(logHas("relay " + broker.wsUrl())) << diagLog().text();
}

TEST_F(BrokerLinkTest, ABrokerRestartIsReconnectedAndLogged) {
  // Declared before the rig, so they outlive its loop, which records into them until it stops.
  std::vector<std::chrono::milliseconds> waits;
  std::mutex wm;
  LinkRig rig({kSecretA}, "tok-restart");
  // Records the delay the loop asked for but waits only 50 ms, so the 1, 2 and 4 s steps are
  // checked without living through them.
  rig.deps.wait = [&](std::chrono::milliseconds d) {
    std::lock_guard lock(wm);
    waits.push_back(d);
    return rig.app.quit.waitFor(50ms);
  };
  rig.start(broker.wsUrl());
  ASSERT_TRUE(rig.waitFor([&] { return rig.subscribed(); }));
  broker.stop();
  // The loss must be noticed before the broker returns, or the old connection could be taken for
  // the new one.
  ASSERT_TRUE(rig.waitFor([&] { return !rig.subscribed(); }));
  ASSERT_TRUE(rig.waitFor([&] {
    std::lock_guard lock(wm);
    return waits.size() >= 3;  // the dead broker refuses a few dials, with growing delays
  }));
  broker.start();
  ASSERT_TRUE(rig.waitFor([&] { return rig.subscribed(); }, 15s));
  ASSERT_EQ(broker.publish(roomTopic(kSecretA), payloadFile(broker.dir, "after restart")), 0);
  ASSERT_TRUE(rig.waitFor([&] { return rig.received() == 1; }));
  EXPECT_TRUE(logHas("relay " + broker.wsUrl() + ": "));
  std::lock_guard lock(wm);
  EXPECT_EQ(waits[0], 1s);
  EXPECT_EQ(waits[1], 2s);
  EXPECT_EQ(waits[2], 4s);
}

TEST(BrokerLinkRefusal, ARefusedConnectEndsTheSessionWithTheAckBytes) {
  test::Mosquitto broker(false);  // no anonymous clients: CONNACK return code 5
  App app;
  app.cfg.Token = "t";
  BrokerLinkDeps deps;
  auto err = session(app, broker.wsUrl(), {"vqv1/x"}, app.curGen(), deps);
  // The text shows the last two bytes of the CONNACK: flags 0, then return code 5, which MQTT
  // 3.1.1 defines as not authorized.
  EXPECT_EQ(err.text, "connection refused ([0 5])");
}

TEST(BrokerLinkRefusal, NoChatsMeansNoConnection) {
  App app;
  std::atomic<int> sessions = 0, waits = 0;
  BrokerLinkDeps deps;
  deps.runSession = [&](const std::string&, const std::vector<std::string>&, long long) {
    ++sessions;
    return net::Error{};
  };
  // Returning true tells the loop to quit, so it ends at the third pause. With no chats each pause
  // is 2 s and no session is started.
  deps.wait = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, 2s);
    return ++waits == 3;
  };
  brokerLoop(app, "ws://127.0.0.1:1/", deps);
  EXPECT_EQ(sessions, 0);
  EXPECT_EQ(waits, 3);
}

TEST(RetryDelay, FindsABrokerBackWithinFourSecondsOfAShortOutageThenBacksOffToNinetySix) {
  RetryDelay d;
  std::vector<long> seen;
  long waited = 0;
  // failed sessions that each last a second, for ten minutes
  while (waited < 600) {
    long w = d.afterSession(1s).count();
    seen.push_back(w);
    waited += w + 1;
  }
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(std::vector<long>(seen.begin(), seen.begin() + 5), (std::vector<long>{1, 2, 4, 4, 4}));
  long at = 0;
  size_t i = 0;
  // Walks the delays that end before 300 s, each with its one-second session. The sums run 2, 5,
  // 10, 15 and so on up to 295. The next delay ends at exactly 300 s and is skipped below, so
  // later begins with the first one after the five minutes.
  for (; i < seen.size() && at + seen[i] + 1 < 300; ++i) {
    EXPECT_LE(seen[i], 4) << "at " << at << " s into the outage";
    at += seen[i] + 1;
  }
  // past five minutes the delay doubles up to 96 s
  std::vector<long> later(seen.begin() + static_cast<long>(i) + 1, seen.end());
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(later.front(), 8);
  // The ten minutes give 8, 16, 32, 64, 96, 96; six more failures show that the delay stays at 96
  // and does not go on doubling.
  for (int k = 0; k < 6; ++k) later.push_back(d.afterSession(1s).count());
  EXPECT_EQ(later.back(), 96);
  // a session that lasted over a minute starts from 1 s again
  EXPECT_EQ(d.afterSession(61s).count(), 1);
  // The long session resets the whole series, not just one delay, so the next failure gives 2 s.
  EXPECT_EQ(d.afterSession(1s).count(), 2);
}

}  // namespace
}  // namespace vq
