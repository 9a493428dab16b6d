/*
 * Checks the bytes the MQTT builders produce and how received bytes are taken apart again. Built
 * packets are compared with literal byte lists or fed to an mqReader, whose next() hands out one
 * packet at a time from what feed() has stored. The reader keeps state between calls: buf holds
 * bytes not yet used, and tooLarge marks a stream it has given up on.
 */
#include "relay/mqtt_packets.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

Bytes bytes(std::initializer_list<int> v) {
  Bytes out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(MqttPackets, ConnectSubscribeAndAcksAreByteExact) {
  // The length byte 20 counts everything after it: 6 for the protocol name with its length, 1 for
  // the level, 1 for the flags, 2 for the keep-alive (0x0078, 120 s) and 2 + 8 for the client id.
  EXPECT_EQ(mqConnect("vqd-0011"), bytes({0x10, 20, 0, 4,   'M', 'Q', 'T', 'T', 4,   0x00, 0x00,
                                          0x78, 0,  8, 'v', 'q', 'd', '-', '0', '0', '1',  '1'}));
  // Length 12 is the packet id (2), "a/b" with its length and QoS byte (6) and "c" likewise (4).
  EXPECT_EQ(mqSubscribe({"a/b", "c"}), bytes({0x82, 12, 0, 1, 0, 3, 'a', '/', 'b', 1, 0, 1, 'c', 1}));
  EXPECT_EQ(mqAck(0x40, 0x1234), bytes({0x40, 2, 0x12, 0x34}));
  EXPECT_EQ(mqAck(0x70, 7), bytes({0x70, 2, 0, 7}));
  EXPECT_EQ(mqPingReq(), bytes({0xC0, 0}));
}

TEST(MqttPackets, RemainingLengthBoundariesAndTheSizeCap) {
  struct Case {
    size_t n;
    size_t lenBytes;
    bool taken;  // at most kMqMaxPacket: split off; above: the reader gives up on the stream
  };
  const Case cases[] = {{0, 1, true},
                        {127, 1, true},
                        {128, 2, true},
                        {16383, 2, true},
                        {16384, 3, true},
                        {kMqMaxPacket, 3, true},
                        {kMqMaxPacket + 1, 3, false},
                        {2097151, 3, false},
                        {2097152, 4, false}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.n);
    Bytes p = mqPacket(0x30, Bytes(tc.n, 1));
    // One type byte, then the length, then the body: n = 128 gives 1 + 2 + 128 = 131.
    EXPECT_EQ(p.size(), 1 + tc.lenBytes + tc.n);
    mqReader r;
    r.feed(p);
    auto got = r.next();
    ASSERT_EQ(got.has_value(), tc.taken);
    EXPECT_EQ(r.tooLarge, !tc.taken);
    if (!got) continue;
    EXPECT_EQ(got->body.size(), tc.n);
    EXPECT_FALSE(r.pending());
  }
}

TEST(MqttReader, AnAnnouncedSizeAboveTheCapIsRefusedFromItsHeaderAlone) {
  // 0x30 then the largest four-byte length (256 MiB - 1): known too large before any body arrives.
  mqReader r;
  r.feed(bytes({0x30, 0xff, 0xff, 0xff, 0x7f}));
  EXPECT_FALSE(r.next());
  EXPECT_TRUE(r.tooLarge);
  // A well-formed packet, so only the earlier refusal can keep next() from returning it.
  r.feed(mqPingReq());
  EXPECT_FALSE(r.next()) << "nothing after a refused packet";
}

TEST(MqttPackets, ClientIdIsFixedPerTokenAndBroker) {
  std::string a = mqClientId("tok", "wss://one/mqtt");
  EXPECT_EQ(a.size(), 20u);
  EXPECT_TRUE(a.starts_with("vqd-"));
  EXPECT_EQ(a, mqClientId("tok", "wss://one/mqtt"));
  EXPECT_NE(a, mqClientId("tok", "wss://two/mqtt"));
  EXPECT_NE(a, mqClientId("other", "wss://one/mqtt"));
}

TEST(MqttReader, SplitsManyPacketsPerMessageAndOneOverMany) {
  Bytes stream = mqAck(0x40, 1);
  // A 300-byte body needs two length bytes, so the byte-wise feed also stops inside a length
  // field.
  Bytes pub = mqPacket(0x30, Bytes(300, 9));
  stream.insert(stream.end(), pub.begin(), pub.end());
  Bytes ping = {0xD0, 0};
  stream.insert(stream.end(), ping.begin(), ping.end());
  // Fed one byte at a time, the packets come out whole, in order, exactly once.
  mqReader r;
  std::vector<std::uint8_t> firsts;
  for (auto b : stream) {
    r.feed(ByteView(&b, 1));
    while (auto p = r.next()) firsts.push_back(p->first);
  }
  EXPECT_EQ(firsts, (std::vector<std::uint8_t>{0x40, 0x30, 0xD0}));
}

TEST(MqttReader, AFifthLengthByteDiscardsTheBuffer) {
  mqReader r;
  // The fourth length byte still has its top bit set and so announces a fifth, which MQTT does not
  // allow.
  r.feed(bytes({0x30, 0xff, 0xff, 0xff, 0xff, 0x01, 0x00}));
  EXPECT_FALSE(r.next());
  EXPECT_TRUE(r.buf.empty());
  // The discard does not end the reader: new bytes are stored and judged afresh.
  r.feed(bytes({0x30, 0xff, 0xff}));  // incomplete length: wait
  EXPECT_FALSE(r.next());
  EXPECT_EQ(r.buf.size(), 3u);
}

TEST(MqttPublishParse, TopicPacketIdAndPayload) {
  struct Case {
    std::uint8_t first;
    Bytes body;
    bool ok;
    // Taken from bits 1 and 2 of the first byte: (0x32 >> 1) & 3 = 1. Above 0, a two-byte packet
    // id stands between topic and payload.
    int qos;
    std::string payload;
  };
  const Case cases[] = {
      {0x30, bytes({0, 1, 't', 'x', 'y'}), true, 0, "xy"},
      {0x32, bytes({0, 1, 't', 0, 5, 'x'}), true, 1, "x"},
      {0x34, bytes({0, 1, 't', 0, 5}), true, 2, ""},
      {0x32, bytes({0, 1, 't', 0}), false, 0, ""},  // packet id cut short
      {0x30, bytes({0, 5, 't'}), false, 0, ""},     // topic longer than the body
      {0x30, bytes({0}), false, 0, ""},
  };
  for (const auto& tc : cases) {
    auto p = mqParsePublish(tc.first, tc.body);
    ASSERT_EQ(p.has_value(), tc.ok);
    if (!p) continue;
    EXPECT_EQ(p->qos, tc.qos);
    EXPECT_EQ(p->topic, "t");
    EXPECT_EQ(asText(p->payload), tc.payload);
    EXPECT_EQ(p->packetId.has_value(), tc.qos > 0);
  }
}

}  // namespace
}  // namespace vq
