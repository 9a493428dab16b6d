// The one MQTT packet the host sends on its own: PUBLISH at QoS 0 (no packet id, no answer).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/bytes.h"

namespace vq {

// The largest value the four-byte remaining-length field can carry.
inline constexpr size_t kMqttMaxRemaining = 268435455;

// Appends n in MQTT's variable-length form: seven bits per byte, lowest group first, the high
// bit set on every byte but the last. n must not exceed kMqttMaxRemaining.
void putRemainingLength(Bytes& out, size_t n);

// 0x30, remaining length, the topic as a 2-byte big-endian length and its bytes, then the
// payload. Nothing when the topic or the whole packet is too long to be framed.
std::optional<Bytes> mqttPublishQos0(std::string_view topic, ByteView payload);

}  // namespace vq
