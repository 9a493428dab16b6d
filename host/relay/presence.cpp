#include "relay/presence.h"

#include <memory>

#include "core/json_text.h"
#include "relay/mqtt_publish.h"
#include "relay/ws.h"

namespace vq {

bool canSpeakLocked(App& app) {
  return !app.cfg.MeID.empty() && app.now() - app.lastPoll > kPageQuiet && !app.conns.empty();
}

void sendHelloLocked(App& app, const Room& room, bool re) {
  if (room.Legacy || !canSpeakLocked(app)) return;
  app.helloAt[room.Topic] = app.now();
  const Config& c = app.cfg;
  ojson hello{{"t", "hello"},       {"id", c.MeID},       {"name", c.MeName.empty() ? "Guest" : c.MeName},
              {"color", c.MeColor}, {"title", room.Name}, {"re", re},
              {"ek", c.MeEK},       {"ph", c.MePh},       {"mv", room.Mv}};
  publishLocked(app, room.Topic, encFrame(room, hello));
}

void helloPassLocked(App& app) {
  if (!canSpeakLocked(app)) return;
  const TimePoint now = app.now();
  for (const auto& [topic, room] : app.rooms) {
    auto last = app.helloAt.find(topic);
    if (last == app.helloAt.end() || now - last->second >= kHelloEvery) sendHelloLocked(app, room, false);
  }
}

void helloLoop(App& app) {
  while (!app.quit.waitFor(kHelloTick)) {
    std::lock_guard lock(app.mu);
    helloPassLocked(app);
  }
}

void onHelloLocked(App& app, const Room& room, const std::string& from, bool re) {
  if (re || from.empty() || from == app.cfg.MeID) return;
  const TimePoint now = app.now();
  auto last = app.replyAt.find(room.Topic);
  if (last != app.replyAt.end() && now - last->second < kReplyGap) return;
  app.replyAt[room.Topic] = now;
  sendHelloLocked(app, room, true);
}

void sayByeLocked(App& app) {
  if (app.cfg.MeID.empty()) return;
  for (const auto& [topic, room] : app.rooms) {
    if (room.Legacy) continue;
    auto frame = encFrame(room, ojson{{"t", "bye"}, {"id", app.cfg.MeID}});
    if (!frame) continue;
    auto packet = mqttPublishQos0(topic, *frame);
    if (!packet) continue;
    // Written here, under the state mutex, so the byes are on the wire before the host exits.
    for (const auto& conn : app.conns) conn->writeFrame(kWsBinary, *packet);
  }
}

void publishLocked(App& app, const std::string& topic, const std::optional<Bytes>& frame) {
  if (!frame) return;
  auto built = mqttPublishQos0(topic, *frame);
  if (!built) return;
  auto packet = std::make_shared<const Bytes>(std::move(*built));
  for (const auto& conn : app.conns) {
    app.scheduler->spawn([conn, packet] { conn->writeFrame(kWsBinary, *packet); });
  }
}

void pageClosingLocked(App& app) {
  app.lastPoll = TimePoint{};
  const TimePoint back = app.now() - kClosingHelloAge;
  for (auto& [topic, at] : app.helloAt) at = back;
}

}  // namespace vq
