// Random object texts through the intake: decoding, then the whole handling path (inbox,
// message keys, hellos, rings, SOS) of a host with one room and no desktop shell.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "relay/intake.h"
#include "relay/wire_obj.h"

using namespace vq;

namespace {

// Short tasks run after each input; timers never fire (their effects are tested elsewhere).
struct QueueScheduler : Scheduler {
  std::vector<std::function<void()>> tasks;
  TimerHandle after(std::chrono::milliseconds, std::function<void()>) override { return {}; }
  void spawn(std::function<void()> fn) override { tasks.push_back(std::move(fn)); }
  void run() {
    while (!tasks.empty()) {
      auto now = std::move(tasks);
      tasks.clear();
      for (auto& f : now) f();
    }
  }
};

struct Rig {
  QueueScheduler sched;
  App app;
  Room room;
  Rig() {
    app.scheduler = &sched;
    app.cfg.MeID = "me-00001";
    app.cfg.Chats = std::vector<Chat>{{"abcdefghijklmnop", "fuzz", 0, false}};
    app.rebuildRoomsLocked();
    room = app.rooms.begin()->second;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (replaceLoneSurrogates(text).size() != text.size()) std::abort();
  decodeWireObj(text);

  Rig& r = rig();
  handle(r.app, r.room, text, Bytes(data, data + size % 7));
  r.sched.run();

  std::lock_guard lock(r.app.mu);
  std::int64_t sum = 0;
  for (const auto& item : r.app.inbox) sum += static_cast<std::int64_t>(item.O.size() + item.B.size());
  if (sum != r.app.inboxSize) std::abort();
  if (r.app.inbox.size() > 1000) {  // keep a long run's memory flat
    r.app.inbox.clear();
    r.app.inboxSize = 0;
  }
  if (r.app.done.size() > 10000) r.app.done.clear();
  r.app.ring.reset();  // let the next ring in
  return 0;
}
