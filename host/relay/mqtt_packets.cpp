/*
 * Turns the host's requests into MQTT bytes and a broker's byte stream back into packets. The
 * builders finish a body first, because mqPacket must write its length ahead of it. On the way in,
 * the caller feeds each chunk to mqReader, calls next() until it gives nothing, and passes PUBLISH
 * bodies to mqParsePublish.
 */
#include "relay/mqtt_packets.h"

#include "crypto/crypto.h"
#include "relay/mqtt_publish.h"

namespace vq {

// The length prefix has 16 bits, so s must not exceed 65535 bytes.
Bytes mqStr(std::string_view s) {
  Bytes out;
  putU16(out, static_cast<std::uint16_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes mqPacket(std::uint8_t first, ByteView body) {
  Bytes out{first};
  putRemainingLength(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes mqConnect(std::string_view clientId) {
  Bytes body = mqStr("MQTT");
  body.push_back(4);     // protocol level 3.1.1
  body.push_back(0x00);  // no clean session: the broker keeps our subscription and QoS 1 messages
  putU16(body, 120);
  Bytes id = mqStr(clientId);
  body.insert(body.end(), id.begin(), id.end());
  return mqPacket(0x10, body);
}

Bytes mqSubscribe(const std::vector<std::string>& topics) {
  Bytes body;
  putU16(body, 1);
  for (const auto& t : topics) {
    Bytes s = mqStr(t);
    body.insert(body.end(), s.begin(), s.end());
    body.push_back(1);
  }
  // Type 8 in the high bits; the low bits 0010 are fixed by the standard for SUBSCRIBE.
  return mqPacket(0x82, body);
}

Bytes mqAck(std::uint8_t first, std::uint16_t packetId) {
  Bytes body;
  putU16(body, packetId);
  return mqPacket(first, body);
}

Bytes mqPingReq() { return {0xC0, 0x00}; }

std::string mqClientId(const std::string& token, const std::string& url) {
  auto digest = crypto::sha256(asBytes("vqd|" + token + "|" + url));
  return "vqd-" + toHex(ByteView(digest).first(8));
}

void mqReader::feed(ByteView b) {
  if (pos > 0) {
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
    pos = 0;
  }
  buf.insert(buf.end(), b.begin(), b.end());
}

// An incomplete packet leaves pos alone, so the next call reads its header again. Length bytes C1
// 02 give 0x41 + (2 << 7) = 321.
std::optional<mqReader::Packet> mqReader::next() {
  if (tooLarge || buf.size() - pos < 2) return std::nullopt;
  size_t len = 0, at = pos + 1;
  for (int shift = 0;; shift += 7) {
    if (at - pos > 4) {  // a fifth length byte would be needed: the stream is garbage
      buf.clear();
      pos = 0;
      return std::nullopt;
    }
    if (at >= buf.size()) return std::nullopt;
    std::uint8_t b = buf[at++];
    len |= static_cast<size_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) break;
  }
  // Tested before waiting for the body, so an oversized packet is never collected.
  if (len > kMqMaxPacket) {
    tooLarge = true;
    return std::nullopt;
  }
  if (buf.size() - at < len) return std::nullopt;
  // The body is a copy, as a later feed moves or reallocates buf.
  Packet p{buf[pos], Bytes(buf.begin() + static_cast<std::ptrdiff_t>(at),
                           buf.begin() + static_cast<std::ptrdiff_t>(at + len))};
  pos = at + len;
  if (pos == buf.size()) {  // all taken: start the next feed from an empty buffer without moving
    buf.clear();
    pos = 0;
  }
  return p;
}

// With first 0x32 (QoS 1), the body 00 01 61 00 07 68 gives topic "a", packet id 7 and payload
// "h". The payload is a view into body, which must outlive it.
std::optional<MqPublish> mqParsePublish(std::uint8_t first, ByteView body) {
  if (body.size() < 2) return std::nullopt;
  size_t topicLen = getU16(body.data());
  if (body.size() < topicLen + 2) return std::nullopt;
  MqPublish p;
  p.qos = (first >> 1) & 3;
  p.topic = asText(body.subspan(2, topicLen));
  size_t at = 2 + topicLen;
  if (p.qos > 0) {
    if (body.size() < at + 2) return std::nullopt;
    p.packetId = getU16(body.data() + at);
    at += 2;
  }
  p.payload = body.subspan(at);
  return p;
}

}  // namespace vq
