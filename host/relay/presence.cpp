/*
 * Builds hello and bye frames and writes them to the connections in app.conns. helloLoop takes
 * app.mu for each pass, and the Locked functions expect it held. Hellos go through publishLocked
 * to scheduler tasks, while sayBye collects its packets under the mutex and writes them after
 * releasing it. helloAt and replyAt, keyed by topic, space out hellos and answers.
 */
#include "relay/presence.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/json_text.h"
#include "relay/mqtt_publish.h"
#include "relay/ws.h"

namespace vq {

bool canSpeakLocked(App& app) {
  return !app.cfg.MeID.empty() && app.sincePollLocked() > kPageQuiet && !app.conns.empty();
}

void sendHelloLocked(App& app, const Room& room, bool re) {
  if (room.Legacy || !canSpeakLocked(app)) return;
  // Answers set this stamp too, so replying to a member puts off the room's next regular hello.
  app.helloAt[room.Topic] = app.steadyNow();
  const Config& c = app.cfg;
  ojson hello{{"t", "hello"},       {"id", c.MeID},       {"name", c.MeName.empty() ? "Guest" : c.MeName},
              {"color", c.MeColor}, {"title", room.Name}, {"re", re},
              {"ek", c.MeEK},       {"ph", c.MePh},       {"mv", room.Mv}};
  publishLocked(app, room.Topic, encFrame(room, hello));
}

void helloPassLocked(App& app) {
  if (!canSpeakLocked(app)) return;
  const SteadyPoint now = app.steadyNow();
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
  // Answering an answer would keep two members replying to each other without end.
  if (re || from.empty() || from == app.cfg.MeID) return;
  const SteadyPoint now = app.steadyNow();
  auto last = app.replyAt.find(room.Topic);
  if (last != app.replyAt.end() && now - last->second < kReplyGap) return;
  app.replyAt[room.Topic] = now;
  sendHelloLocked(app, room, true);
}

std::vector<Outgoing> byesLocked(App& app) {
  std::vector<Outgoing> out;
  if (app.cfg.MeID.empty()) return out;
  std::vector<Bytes> packets;
  for (const auto& [topic, room] : app.rooms) {
    if (room.Legacy) continue;
    auto frame = encFrame(room, ojson{{"t", "bye"}, {"id", app.cfg.MeID}});
    if (!frame) continue;
    auto packet = mqttPublishQos0(topic, *frame);
    if (packet) packets.push_back(std::move(*packet));
  }
  if (packets.empty()) return out;
  for (const auto& conn : app.conns) out.push_back({conn, packets});
  return out;
}

void sayBye(App& app, std::chrono::milliseconds budget) {
  std::vector<Outgoing> byes;
  {
    std::lock_guard lock(app.mu);
    byes = byesLocked(app);
  }
  // Each connection on a thread of its own, so a stalled broker holds up only its own byes; what
  // is not written within the budget is cut off by closing that connection.
  struct Tally {
    // Guards left, the number of writers still running; a writer counts itself off even when a
    // write failed.
    std::mutex mu;
    std::condition_variable cv;
    size_t left = 0;
  } tally;
  tally.left = byes.size();
  std::vector<std::thread> writers;
  for (const auto& out : byes) {
    // The references to tally and byes hold because each writer is joined before either is
    // destroyed.
    writers.emplace_back([&tally, &out] {
      for (const auto& packet : out.packets)
        if (out.conn->writeFrame(kWsBinary, packet)) break;
      std::lock_guard lock(tally.mu);
      --tally.left;
      tally.cv.notify_all();
    });
  }
  {
    std::unique_lock lock(tally.mu);
    // With no connections left is 0 from the start, and this returns at once.
    tally.cv.wait_for(lock, budget, [&] { return tally.left == 0; });
  }
  // Closing has to come before the joins: a join on a stalled write could otherwise outlast the
  // budget.
  for (const auto& out : byes) out.conn->close();
  for (auto& w : writers) w.join();
}

void publishLocked(App& app, const std::string& topic, const std::optional<Bytes>& frame) {
  if (!frame) return;
  auto built = mqttPublishQos0(topic, *frame);
  if (!built) return;
  // The tasks may run after this function returns, so each one shares ownership of the packet and
  // its connection.
  auto packet = std::make_shared<const Bytes>(std::move(*built));
  for (const auto& conn : app.conns) {
    // Per connection: a stalled broker delays neither the others nor the desktop shell's calls.
    app.scheduler->spawnFor(conn.get(), [conn, packet] { conn->writeFrame(kWsBinary, *packet); });
  }
}

void pageClosingLocked(App& app) {
  app.lastPoll.reset();
  const SteadyPoint back = app.steadyNow() - kClosingHelloAge;
  // At second 100 the stamps become 78, making the next hello due at 103. Rooms without a stamp
  // are due anyway.
  for (auto& [topic, at] : app.helloAt) at = back;
}

}  // namespace vq
