// Speaking for the user while no page runs: hellos every 25 s in every chat, answers to other
// members' hellos, and a bye in every chat on quitting. The only thing the host publishes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"

namespace vq {

constexpr auto kHelloTick = std::chrono::seconds(5);    // how often the loop looks
constexpr auto kHelloEvery = std::chrono::seconds(25);  // per room
constexpr auto kPageQuiet = std::chrono::seconds(10);   // silence after the page's last poll
constexpr auto kReplyGap = std::chrono::seconds(3);     // at most one answer per room in this time
// On the page's goodbye every room's last hello is moved this far back, so the next tick that
// is 3 s or more away says hello again.
constexpr auto kClosingHelloAge = std::chrono::seconds(22);

// The identity is known, no page polled in the last 10 s, and a broker connection is up.
bool canSpeakLocked(App& app);

// Says hello in room (an answer when re), unless the room is legacy or the host may not speak.
void sendHelloLocked(App& app, const Room& room, bool re);

// One pass of the presence loop: hello in every room not greeted for 25 s.
void helloPassLocked(App& app);
// The presence loop: a pass every 5 s until the host quits.
void helloLoop(App& app);

// A hello received in room from member `from`: answered at most once per room in 3 s; answers,
// anonymous hellos and the host's own echo are not answered.
void onHelloLocked(App& app, const Room& room, const std::string& from, bool re);

// What goes to one connection.
struct Outgoing {
  std::shared_ptr<wsConn> conn;
  std::vector<Bytes> packets;
};

// A bye for every non-legacy room, for every connection, whether or not a page runs. Nothing
// when no identity is known.
std::vector<Outgoing> byesLocked(App& app);

// Quitting: writes the byes, every connection at once, and returns within budget. Every
// connection is closed afterwards (a write still blocked then fails), so the links end.
// Call without the state mutex.
void sayBye(App& app, std::chrono::milliseconds budget);

// Sends one frame on topic to every connection, each write on a short task of its own; write
// errors are left to the connection's session. No frame (sealing failed): nothing.
void publishLocked(App& app, const std::string& topic, const std::optional<Bytes>& frame);

// The page said it is closing: the host may speak at once and says hello soon.
void pageClosingLocked(App& app);

}  // namespace vq
