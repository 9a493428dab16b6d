// Every opened object from the brokers: the inbox the page replays, message balloons, the
// unread count, and the hand-off of hellos, calls and SOS cards.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/app.h"

namespace vq {

// What the inbox holds at most; the oldest items go first.
struct InboxLimits {
  size_t items = 5000;
  std::int64_t bytes = 268435456;  // by inboxSize
  std::chrono::milliseconds age = std::chrono::hours(24 * 7);
};

// One PUBLISH from a broker session: reassembled and opened, then handled. Copies, foreign
// topics and damaged frames end silently.
void deliver(App& app, const std::string& topic, ByteView payload);

// One opened object of room. Called without the state mutex; undecodable, late and repeated
// objects are dropped without a trace.
void handle(App& app, const Room& room, const std::string& head, const Bytes& bytes);

// Appends one item (copies of the JSON text and bytes) and trims the inbox to its limits.
void storeLocked(App& app, const std::string& secret, const std::string& head, const Bytes& bytes,
                 const InboxLimits& limits = {});

}  // namespace vq
