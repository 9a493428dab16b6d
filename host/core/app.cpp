/*
 * Turns received payloads into opened messages and tells from one shared record whether the page
 * is present. The rooms built from the configuration decide which topics onPublish accepts, so
 * loading comes first. Methods ending in Locked rely on the caller holding mu; topics, curGen and
 * onPublish take it themselves and must not be called with it held.
 */
#include "core/app.h"

namespace vq {

std::unique_ptr<App> newApp() {
  auto app = std::make_unique<App>();
  app->cfg = loadConfig();
  app->rebuildRoomsLocked();  // no task exists yet
  return app;
}

void App::rebuildRoomsLocked() {
  std::map<std::string, Room> next;
  if (cfg.Chats) {
    for (const auto& chat : *cfg.Chats) {
      if (chat.Secret.empty()) continue;
      Room room = newRoom(chat);
      next.insert_or_assign(room.Topic, std::move(room));  // the later chat wins
    }
  }
  rooms = std::move(next);
  // Rises on every rebuild, even when the rooms come out the same.
  ++gen;
}

App::TopicSet App::topics() {
  std::lock_guard lock(mu);
  // Copied under the same lock as the topics, so the number belongs to exactly this list.
  TopicSet out{{}, gen};
  for (const auto& [topic, room] : rooms) out.topics.push_back(topic);
  return out;
}

long long App::curGen() {
  std::lock_guard lock(mu);
  return gen;
}

std::chrono::steady_clock::duration App::sincePollLocked() {
  // The maximum fails both "less than" tests below, so an absent page is neither alive nor
  // focused.
  if (!lastPoll) return std::chrono::steady_clock::duration::max();
  return steadyNow() - *lastPoll;
}

bool App::pageAliveLocked() { return sincePollLocked() < kPageAlive; }

bool App::pageFocusedLocked() { return visible && sincePollLocked() < kPageFocused; }

std::string App::tipLocked() const {
  if (unread <= 0) return "Velquin · online";
  return "Velquin · " + std::to_string(unread) + " new";
}

bool App::alarmSoundingLocked() const {
  for (const auto& [key, alarm] : alarms)
    if (alarm.sounding) return true;
  return false;
}

bool App::callRingingLocked() const { return ring.has_value() || pageRing; }

void App::pushActionLocked(const std::string& action) {
  // At the limit the oldest action is lost: a 21st push drops the first.
  actions.push_back(action);
  while (actions.size() > kMaxActions) actions.pop_front();
}

void App::saveConfigLocked() { saveConfigFile(cfg); }

std::optional<App::Delivery> App::onPublish(const std::string& topic, ByteView payload) {
  auto header = readFrameHeader(payload);
  if (!header) return std::nullopt;
  std::optional<Bytes> body;
  Room room;
  {
    std::lock_guard lock(mu);
    auto it = rooms.find(topic);
    if (it == rooms.end()) return std::nullopt;
    if (done.contains(header->idKey)) return std::nullopt;
    SteadyPoint t = steadyNow();
    body = addPart(asm_, topic, *header, payload.subspan(kFrameHeader), t);
    if (!body) return std::nullopt;
    // Marked before decryption, so a copy arriving meanwhile is turned away above.
    done[header->idKey] = t;
    // A copy, because a rebuild may replace the map once the mutex is released.
    room = it->second;
  }
  auto opened = openBody(room.aead, *body);
  if (!opened) return std::nullopt;
  return Delivery{std::move(room), std::move(*opened)};
}

void App::sweepLocked(SteadyPoint t) {
  dropPartsBefore(asm_, t - kAsmMaxAge);
  // At eleven minutes old, a frame id goes but an "m:" key stays.
  std::erase_if(done, [&](const auto& e) {
    bool message = e.first.starts_with("m:");
    return t - e.second > (message ? kDoneMessageAge : kDoneFrameAge);
  });
}

}  // namespace vq
