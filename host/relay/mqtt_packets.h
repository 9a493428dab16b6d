// The MQTT 3.1.1 subset the host speaks to a broker, and the packet splitter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace vq {

Bytes mqStr(std::string_view s);
// First byte, remaining length, body.
Bytes mqPacket(std::uint8_t first, ByteView body);

// CONNECT: level 4, no clean session, no will, keep-alive 120 s, the fixed client id.
Bytes mqConnect(std::string_view clientId);
// SUBSCRIBE with packet id 1 and every topic at QoS 1, in one packet.
Bytes mqSubscribe(const std::vector<std::string>& topics);
// PUBACK (0x40), PUBREC (0x50), PUBCOMP (0x70): the packet id sent back.
Bytes mqAck(std::uint8_t first, std::uint16_t packetId);
Bytes mqPingReq();

// "vqd-" + 16 hex digits of SHA-256("vqd|" + token + "|" + url): fixed per installation and broker.
std::string mqClientId(const std::string& token, const std::string& url);

// The largest remaining length accepted. What the host receives is a PUBLISH of one frame: topic,
// packet id, 12-byte header and at most a 40000-byte part; anything far beyond is a hostile or broken
// broker, and buffering it would let the broker make the host hold up to 256 MiB.
inline constexpr size_t kMqMaxPacket = 256 * 1024;

// Takes complete packets off the bytes received so far. Packets are taken from an offset, and the
// consumed front is dropped once per feed, so a message of many small packets costs linear time.
struct mqReader {
  Bytes buf;
  size_t pos = 0;         // where the first packet not yet taken begins
  bool tooLarge = false;  // a packet announced more than kMqMaxPacket: the link is beyond saving
  struct Packet {
    std::uint8_t first = 0;
    Bytes body;
  };
  void feed(ByteView b);
  // Nothing while incomplete. A length field longer than four bytes discards the buffer; a length
  // above kMqMaxPacket sets tooLarge and gives nothing from then on.
  std::optional<Packet> next();
  // Bytes of an unfinished packet are waiting for the rest.
  bool pending() const { return pos < buf.size(); }
};

// A PUBLISH body taken apart; nothing when too short for its topic (and packet id at QoS > 0).
struct MqPublish {
  int qos = 0;
  std::string topic;
  std::optional<std::uint16_t> packetId;
  ByteView payload;
};
std::optional<MqPublish> mqParsePublish(std::uint8_t first, ByteView body);

}  // namespace vq
