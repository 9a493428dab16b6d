// A host state record wired to a hand-moved clock, a hand-driven scheduler and a recording
// desktop shell, with one room, for the message-handling tests.
#pragma once

#include <string>
#include <vector>

#include "core/app.h"
#include "core/json_text.h"
#include "relay/intake.h"
#include "test/fake_scheduler.h"
#include "test/recording_platform.h"
#include "test/test_support.h"

namespace vq::test {

inline constexpr const char* kSecret = "abcdefghijklmnop";
inline constexpr const char* kMe = "me-00001";

struct HostRig {
  FakeClock clock;
  FakeScheduler sched{clock};
  RecordingPlatform shell;
  App app;
  Room room;

  explicit HostRig(std::vector<Chat> chats = {{kSecret, "Family", 3, false}}) {
    app.now = clock.fn();
    app.steadyNow = clock.steadyFn();
    app.scheduler = &sched;
    app.platform = &shell;
    app.cfg.MeID = kMe;
    app.cfg.Port = 47821;
    app.cfg.Token = "tok";
    app.cfg.Chats = std::move(chats);
    app.rebuildRoomsLocked();
    room = app.rooms.at(roomTopic(app.cfg.Chats->front().Secret));
  }

  std::int64_t nowMs() { return app.nowMs(); }

  // Hands one object (as JSON text) to the intake and runs the tasks it started.
  void receive(const std::string& json, const Bytes& bytes = {}) {
    handle(app, room, json, bytes);
    sched.run();
  }
  void receive(const ojson& obj, const Bytes& bytes = {}) { receive(obj.dump(), bytes); }

  // The page polled this long ago, reporting itself visible or not.
  void pagePolled(std::chrono::milliseconds ago, bool visible) {
    std::lock_guard lock(app.mu);
    app.lastPoll = clock.steady - ago;
    app.visible = visible;
  }

  std::vector<std::string> calls() { return shell.take(); }
};

}  // namespace vq::test
