/*
 * Frames a payload as a complete PUBLISH packet, refusing what MQTT's length fields cannot hold.
 */
#include "relay/mqtt_publish.h"

namespace vq {

// 321 becomes C1 02; the do-while makes 0 a single zero byte.
void putRemainingLength(Bytes& out, size_t n) {
  do {
    std::uint8_t b = n % 128;
    n /= 128;
    if (n > 0) b |= 0x80;
    out.push_back(b);
  } while (n > 0);
}

std::optional<Bytes> mqttPublishQos0(std::string_view topic, ByteView payload) {
  if (topic.size() > 0xFFFF) return std::nullopt;
  const size_t remaining = 2 + topic.size() + payload.size();
  // The payload is also tested alone, because the sum could wrap around.
  if (payload.size() > kMqttMaxRemaining || remaining > kMqttMaxRemaining) return std::nullopt;
  Bytes packet;
  packet.reserve(5 + remaining);
  packet.push_back(0x30);
  putRemainingLength(packet, remaining);
  putU16(packet, static_cast<std::uint16_t>(topic.size()));
  packet.insert(packet.end(), topic.begin(), topic.end());
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

}  // namespace vq
