// Ringing for incoming calls and sounding SOS alarms while no page is in front of the user,
// and what a click on the host's balloons and alerts does.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/app.h"
#include "relay/wire_obj.h"

namespace vq {

constexpr auto kRingTimeout = std::chrono::seconds(45);   // unanswered: missed
constexpr auto kSosAlarm = std::chrono::seconds(180);     // one round of the alarm
constexpr auto kSosQuiet = std::chrono::seconds(180);     // between two rounds nobody acknowledged
constexpr auto kSosRepeatFor = std::chrono::minutes(30);  // rounds start until this long after the SOS
constexpr std::int64_t kSosFreshMs = 1800000;             // an older replayed SOS card raises no alarm

// The alert of the ringing call (one at a time), and of the SOS alarm of one member in one chat.
inline constexpr const char* kRingAlert = "ring";
std::string sosAlertKey(const std::string& secret, const std::string& from);

// The record as the page receives it inside "ring:" and "answer:" actions.
std::string ringJson(const RingInfo& r);

// How long ago the SOS in o was sent, as far as this host can tell, or none when it is too old
// to raise an alarm. One that arrives live is new whatever the sender's clock says; only a
// catch-up copy ("rp") is judged by its stamp ("ts", the original send time, else "sts").
std::optional<std::chrono::milliseconds> sosAge(const wireObj& o, std::int64_t nowMs);

// A "call" object received in room (state mutex held).
void onCallLocked(App& app, const Room& room, const wireObj& o);

// An SOS card in a message from the member from, named sender (already cut, "Guest" when empty),
// sent age ago, after the message was counted as unread (state mutex held). Each member's SOS in
// each chat is an alarm of its own; a second one from the same member starts that one afresh.
void sosAlarmLocked(App& app, const Room& room, const std::string& from, const std::string& sender,
                    const std::string& label, std::chrono::milliseconds age);
// The balloon of an SOS too old to sound: the SOS texts, in the chat's message balloon.
void staleSosLocked(App& app, const Room& room, const std::string& sender, const std::string& label);

// Ends the host's ring for call cid; a missed call leaves a balloon unless the page is in
// front. Nothing when no ring or another call's ring is on. endRing takes the mutex.
void endRing(App& app, const std::string& cid, bool missed);
void endRingLocked(App& app, const std::string& cid, bool missed);

// One alarm acknowledged: its alert closes and it never sounds again. The sound stops unless a
// call rings or another alarm is in a round (one sound at a time).
void ackAlarmLocked(App& app, const std::string& key);
// The chat of the newest alarm nobody acknowledged; empty when none.
std::string newestAlarmChatLocked(const App& app);
// The page took over: every alarm acknowledged. stopSos takes the mutex.
void stopSos(App& app);
void stopSosLocked(App& app);

// The user clicked the host's last message balloon: answer a ringing call it stood for, and
// open the window with its action.
void BalloonClicked(App& app);
// The user clicked an alert, or chose its "Stop alarm" (stop): a ring's click answers it; an
// alarm's acknowledges that alarm alone, and a click also opens its chat.
void AlertClicked(App& app, const std::string& key, bool stop);

}  // namespace vq
