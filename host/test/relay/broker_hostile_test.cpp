// A broker (or a stranger on the link) that tries to tie the session up: floods of small packets,
// absurd announced sizes, and messages or packets that are begun but never finished.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "relay/broker_link.h"
#include "relay/mqtt_packets.h"
#include "test/test_support.h"
#include "test/ws_server_double.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using test::WsPeer;
using test::WsServerDouble;

const std::string kTopic = roomTopic("abcdefghijklmnop");

// The broker's side of the opening: upgrade, CONNECT → CONNACK 0, SUBSCRIBE → SUBACK.
bool brokerOpens(WsPeer& p) {
  if (!p.handshake()) return false;
  auto connect = p.readFrame();
  if (!connect || connect->payload.empty() || connect->payload[0] != 0x10) return false;
  if (!p.sendFrame(0x82, Bytes{0x20, 2, 0, 0})) return false;
  auto subscribe = p.readFrame();
  if (!subscribe || subscribe->payload.empty() || subscribe->payload[0] != 0x82) return false;
  return p.sendFrame(0x82, Bytes{0x90, 3, 0, 1, 1});
}

Bytes publishOf(std::uint32_t n) {
  Bytes body = mqStr(kTopic);
  putU32(body, n);
  body.resize(body.size() + 16, 0x5a);  // a small frame's worth of payload
  return mqPacket(0x30, body);
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Rig {
  App app;
  BrokerLinkDeps deps;
  WsOptions ws;
  std::atomic<std::uint64_t> delivered = 0;
  std::atomic<std::uint32_t> lastIndex = 0;
  Rig() {
    app.cfg.Token = "tok-hostile";
    deps.dial = [this](const std::string& url) { return dialWS(url, ws); };
    deps.deliver = [this](App&, const std::string& topic, ByteView payload) {
      if (topic != kTopic || payload.size() < 4) return;
      lastIndex = getU32(payload.data());
      ++delivered;
    };
  }
  net::Error run(const WsServerDouble& server) {
    return session(app, server.url(), {kTopic}, app.curGen(), deps);
  }
};

// One WebSocket message packed with small PUBLISH packets, then one more message: all of it is split
// in linear time and delivered, and the session is still there for the last one. The CPU time of the
// reading thread is printed for 16 and 64 MiB (it should grow about four times, not sixteen).
TEST(HostileBroker, AMessageFullOfSmallPacketsIsSplitInLinearTime) {
  for (size_t mib : {16u, 64u}) {
    SCOPED_TRACE(mib);
    const size_t limit = mib * 1024 * 1024;
    const size_t perPacket = publishOf(0).size();
    const auto count = static_cast<std::uint32_t>(limit / perPacket);
    WsServerDouble server([&](WsPeer& p) {
      ASSERT_TRUE(brokerOpens(p));
      Bytes flood;
      flood.reserve(limit);
      for (std::uint32_t i = 0; i < count; ++i) {
        Bytes one = publishOf(i);
        flood.insert(flood.end(), one.begin(), one.end());
      }
      ASSERT_LE(flood.size(), kWsMaxMessage);
      ASSERT_TRUE(p.sendFrame(0x82, flood));
      ASSERT_TRUE(p.sendFrame(0x82, publishOf(count)));
    });  // the script's end closes the link
    Rig rig;
    double cpu = threadCpuSeconds();
    auto err = rig.run(server);
    cpu = threadCpuSeconds() - cpu;
    EXPECT_TRUE(err) << "ends when the broker hangs up";
    EXPECT_EQ(rig.delivered, std::uint64_t{count} + 1);
    EXPECT_EQ(rig.lastIndex, count);
    std::printf("[ measure  ] %zu MiB message of %u packets: %.2f s CPU in the session\n", mib, count, cpu);
    RecordProperty("cpu_seconds_" + std::to_string(mib) + "MiB", std::to_string(cpu));
  }
}

// A PUBLISH that announces the largest length MQTT can express (256 MiB): the link is closed on its
// header, before any of the body is held.
TEST(HostileBroker, AnAnnouncedHugePacketClosesTheLink) {
  std::atomic<size_t> sentAfterHeader = 0;
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(brokerOpens(p));
    ASSERT_TRUE(p.sendFrame(0x82, Bytes{0x30, 0xff, 0xff, 0xff, 0x7f}));
    Bytes chunk(1024 * 1024, 0x41);
    for (int i = 0; i < 256; ++i) {  // keeps sending until the host hangs up
      if (!p.sendFrame(0x82, chunk)) break;
      sentAfterHeader += chunk.size();
    }
  });
  Rig rig;
  long before = residentKiB();
  auto err = rig.run(server);
  long grown = residentKiB() - before;
  EXPECT_EQ(err.text, "packet too large");
  EXPECT_EQ(rig.delivered, 0u);
  server.join();
  std::printf(
      "[ measure  ] 256 MiB announcement: link closed, %zu bytes sent after the header, resident +%ld KiB\n",
      sentAfterHeader.load(), grown);
  EXPECT_LT(grown, 64 * 1024) << "generous: the body is never held";
}

// A WebSocket message or an MQTT packet that is begun and never finished, while the broker keeps the
// link otherwise lively (pings, PINGRESPs): the session ends with a read time-out instead of answering
// pings forever.
TEST(HostileBroker, UnfinishedMessagesAndPacketsEndTheSession) {
  struct Case {
    const char* name;
    std::function<void(WsPeer&)> afterOpening;
  };
  const Case cases[] = {
      {"a fragment without its end, then WebSocket pings",
       [](WsPeer& p) {
         if (!p.sendFrame(0x02, publishOf(1))) return;  // not final
         for (int i = 0; i < 400; ++i) {
           if (!p.sendFrame(0x89, Bytes{'p'})) return;
           std::this_thread::sleep_for(25ms);
         }
       }},
      {"half a PUBLISH, then a PINGRESP for every PINGREQ",
       [](WsPeer& p) {
         Bytes half = publishOf(1);
         half.resize(half.size() / 2);
         if (!p.sendFrame(0x82, half)) return;
         for (int i = 0; i < 400; ++i) {
           auto f = p.readFrame();
           if (!f) return;
           if (!f->payload.empty() && f->payload[0] == 0xC0 && !p.sendFrame(0x82, Bytes{0xD0, 0})) return;
         }
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    WsServerDouble server([&](WsPeer& p) {
      ASSERT_TRUE(brokerOpens(p));
      tc.afterOpening(p);
    });
    Rig rig;
    rig.ws.timeouts.read = 400ms;
    rig.deps.pingEvery = 50ms;
    auto err = rig.run(server);
    EXPECT_TRUE(err.isTimeout()) << err.text;
    EXPECT_EQ(rig.delivered, 0u);
  }
}

}  // namespace
}  // namespace vq
