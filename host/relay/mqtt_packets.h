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

// Takes complete packets off the bytes received so far.
struct mqReader {
  Bytes buf;
  struct Packet {
    std::uint8_t first = 0;
    Bytes body;
  };
  void feed(ByteView b) { buf.insert(buf.end(), b.begin(), b.end()); }
  // Nothing while incomplete. A length field longer than four bytes discards the buffer.
  std::optional<Packet> next();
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
