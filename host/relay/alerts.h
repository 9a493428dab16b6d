// Ringing for incoming calls and sounding the SOS alarm while no page is in front of the
// user, and what a click on the host's last balloon does.
#pragma once

#include <chrono>
#include <string>

#include "core/app.h"
#include "relay/wire_obj.h"

namespace vq {

constexpr auto kRingTimeout = std::chrono::seconds(45);  // unanswered: missed
constexpr auto kSosAlarm = std::chrono::seconds(180);    // how long the alarm sounds at most
constexpr std::int64_t kSosFreshMs = 1800000;            // an older SOS card is an ordinary message

// The record as the page receives it inside "ring:" and "answer:" actions.
std::string ringJson(const RingInfo& r);

// A "call" object received in room (state mutex held).
void onCallLocked(App& app, const Room& room, const wireObj& o);

// A fresh SOS card in a message from sender (already cut, "Guest" when empty), after the
// message was counted as unread (state mutex held).
void sosAlarmLocked(App& app, const Room& room, const std::string& sender, const std::string& label);

// Ends the host's ring for call cid; a missed call leaves a balloon unless the page is in
// front. Nothing when no ring or another call's ring is on. endRing takes the mutex.
void endRing(App& app, const std::string& cid, bool missed);
void endRingLocked(App& app, const std::string& cid, bool missed);

// Silences the SOS alarm; the sound itself stays while a call rings (one sound at a time).
void stopSos(App& app);
void stopSosLocked(App& app);

// The user clicked the host's balloon: answer a ringing call, silence the alarm, and open the
// window with the last balloon's action.
void BalloonClicked(App& app);

}  // namespace vq
