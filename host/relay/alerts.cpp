/*
 * Turns incoming call and SOS objects into sounds, alerts and balloons, and turns clicks on those
 * into the action given to Open. The ringing call sits in app.ring, one at a time; SOS alarms sit
 * in app.alarms, one per chat and member, each with a timer that moves it between sounding and
 * quiet rounds. Functions ending in Locked expect app.mu to be held, and platform work goes out
 * through shellTask. The click handlers choose their action under the mutex and call Open after
 * releasing it.
 */
#include "relay/alerts.h"

#include "core/json_text.h"
#include "core/shell_task.h"
#include "relay/balloons.h"
#include "relay/notify_text.h"
#include "relay/tray_tip.h"
#include "service/open.h"

namespace vq {
namespace {

using std::chrono::milliseconds;

constexpr size_t kCidChars = 30;
constexpr size_t kIdChars = 40;

void showAlertLocked(App& app, Alert alert) {
  shellTask(app, [alert = std::move(alert)](Platform& p) { p.ShowAlert(alert); });
}

// The task gets its own copy of key: stopSosLocked passes a key that lives in app.alarms and
// clears that map right after.
void closeAlertLocked(App& app, const std::string& key) {
  shellTask(app, [key](Platform& p) { p.CloseAlert(key); });
}

// An alarm left its round or was acknowledged: silence, unless a call or another alarm still
// needs the one sound.
void quietLocked(App& app) {
  // Callers first clear the alarm's sounding flag or erase its entry; otherwise the alarm just
  // ended would keep the sound on.
  if (!app.callRingingLocked() && !app.alarmSoundingLocked())
    shellTask(app, [](Platform& p) { p.RingStop(); });
}

std::string sosPlace(const std::string& label) {
  return label.empty() ? "location in the chat" : cutChars(label, 60);
}

std::string sosTitle(const std::string& sender) { return "🆘 SOS from " + sender; }

void roundEndLocked(App& app, const std::string& key);

void roundStartLocked(App& app, const std::string& key) {
  auto it = app.alarms.find(key);
  if (it == app.alarms.end()) return;
  // Asked before this alarm is marked as sounding, so the answer is about the other alarms and the
  // call.
  const bool playing = app.alarmSoundingLocked() || app.callRingingLocked();
  SosAlarm& a = it->second;
  a.sounding = true;
  armTimerLocked(app, a.timer, kSosAlarm, [&app, key] { roundEndLocked(app, key); });
  // Under a ringing call the round starts silently; since sounding is already true, endRingLocked
  // starts the alarm sound when that ring ends.
  if (!playing) shellTask(app, [](Platform& p) { p.AlarmStart(); });
}

// Nobody acknowledged the alarm during its round: it comes back after a quiet spell, as long as
// the SOS is recent enough. Its alert stays either way.
void roundEndLocked(App& app, const std::string& key) {
  auto it = app.alarms.find(key);
  if (it == app.alarms.end()) return;
  SosAlarm& a = it->second;
  a.sounding = false;
  // The test is on when the next round would start, not on the present. With an SOS 10 minutes old
  // on arrival, until lies 20 minutes ahead: rounds start at about 0, 6, 12 and 18 minutes, and
  // the one ending at 21 is the last, as 24 is past the limit.
  if (app.steadyNow() + kSosQuiet <= a.until)
    armTimerLocked(app, a.timer, kSosQuiet, [&app, key] { roundStartLocked(app, key); });
  else
    stopTimerLocked(a.timer);
  quietLocked(app);
}

void ringLocked(App& app, const Room& room, const wireObj& o) {
  if (app.pageFocusedLocked() || app.ring) return;  // the page rings itself; one call at a time
  RingInfo r{room.Secret,
             cutChars(o.Cid, kCidChars),
             cutChars(o.From, kIdChars),
             senderName(o.Name),
             o.Video,
             app.nowMs(),
             room.Name};
  app.ring = r;
  app.ringOwner = "native";
  app.lastClick = "ring:" + ringJson(r);
  std::string title = r.Name + " · " + (r.Video ? "Incoming video call" : "Incoming call");
  std::string text = room.Name + " · click to answer";
  shellTask(app, [](Platform& p) { p.RingStart(); });
  showAlertLocked(app, Alert{kRingAlert, title, text, false});
  // The timer carries the call's id, so one that fires late cannot end the ring of a later call.
  armTimerLocked(app, app.ringTimer, kRingTimeout, [&app, cid = r.Cid] { endRingLocked(app, cid, true); });
}

// Ends the host's ring at the user's click: "answer:" and the record, for the page to answer at once.
std::string answerRingLocked(App& app) {
  // Needs app.ring to be set, and reads it before the reset below empties it.
  std::string action = "answer:" + ringJson(*app.ring);
  app.ring.reset();
  stopTimerLocked(app.ringTimer);
  shellTask(app, [](Platform& p) { p.RingStop(); });
  closeAlertLocked(app, kRingAlert);
  return action;
}

}  // namespace

// The "sos:" prefix keeps these keys apart from kRingAlert, which AlertClicked relies on to tell a
// call from an alarm.
std::string sosAlertKey(const std::string& secret, const std::string& from) {
  return "sos:" + secret + "|" + from;
}

std::string ringJson(const RingInfo& r) {
  ojson j{{"secret", r.Secret}, {"cid", r.Cid}, {"from", r.From}, {"name", r.Name},
          {"video", r.Video},   {"t", r.T},     {"chat", r.Chat}};
  return dumpJson(j);
}

std::optional<milliseconds> sosAge(const wireObj& o, std::int64_t nowMs) {
  // A sender's clock may be off by any amount; an SOS coming in live was sent just now.
  if (!o.Rp) return milliseconds(0);
  const std::int64_t stamp = o.Ts > 0 ? o.Ts : o.Sts;
  if (stamp <= 0) return milliseconds(0);
  // A stamp ahead of this host's clock counts as age 0. An age of exactly 1800000 ms is already
  // too old.
  const std::int64_t age = std::max<std::int64_t>(0, nowMs - stamp);
  if (age >= kSosFreshMs) return std::nullopt;
  return milliseconds(age);
}

void onCallLocked(App& app, const Room& room, const wireObj& o) {
  const std::string& me = app.cfg.MeID;
  if ((!me.empty() && o.From == me) || o.Cid.empty()) return;
  // An empty To addresses the whole room. While MeID is empty, a call that names a member is
  // dropped here.
  if (!o.To.empty() && o.To != me) return;  // meant for another member
  if (o.K == "ring") {
    ringLocked(app, room, o);
    return;
  }
  if (o.K == "end" || o.K == "taken" || o.K == "decline") {
    std::string cid = cutChars(o.Cid, kCidChars);  // the ring keeps the cut id
    if (!app.ring || app.ring->Cid != cid || app.ringOwner != "native") return;
    bool missed = o.K == "end";
    // endRing locks app.mu, which is already held here, so it has to run as a task of its own. The
    // ring may change before then, which is why endRingLocked compares the id again.
    app.scheduler->spawn([&app, cid, missed] { endRing(app, cid, missed); });
  }
}

void endRing(App& app, const std::string& cid, bool missed) {
  std::lock_guard lock(app.mu);
  endRingLocked(app, cid, missed);
}

void endRingLocked(App& app, const std::string& cid, bool missed) {
  // The timeout and a received "end" can both get here for one call; the first resets the ring and
  // the second finds nothing to do.
  if (!app.ring || app.ring->Cid != cid) return;
  RingInfo r = *app.ring;
  app.ring.reset();
  stopTimerLocked(app.ringTimer);
  closeAlertLocked(app, kRingAlert);
  // One sound plays at a time and the ring took over from a sounding alarm: hand the sound back.
  if (app.alarmSoundingLocked())
    shellTask(app, [](Platform& p) { p.AlarmStart(); });
  else
    shellTask(app, [](Platform& p) { p.RingStop(); });
  if (!missed || app.pageFocusedLocked()) return;
  // Replaces the "ring:" action, so a click on the missed-call balloon opens the chat.
  app.lastClick = r.Secret;
  std::string title = cutChars(r.Chat, 60);
  std::string text = "Missed call from " + r.Name;
  shellTask(app, [title, text](Platform& p) { p.Notify(title, text, false); });
}

void sosAlarmLocked(App& app, const Room& room, const std::string& from, const std::string& sender,
                    const std::string& label, milliseconds age) {
  const std::string key = sosAlertKey(room.Secret, from);
  // Creates the entry, or reuses the one of an earlier SOS from this member, whose times and timer
  // are then set anew.
  SosAlarm& a = app.alarms[key];
  a.secret = room.Secret;
  a.at = app.steadyNow();
  // The age shortens the repeat time: a card 29 minutes old leaves one minute, so it sounds for
  // one round and does not come back.
  a.until = a.at + std::chrono::duration_cast<milliseconds>(kSosRepeatFor) - age;
  a.sounding = true;
  Alert alert{key, sosTitle(sender), sosPlace(label) + " · " + cutChars(room.Name, 40) + " · click to open",
              true};
  // Started even over a ringing call: the alarm is the louder need.
  shellTask(app, [](Platform& p) { p.AlarmStart(); });
  showAlertLocked(app, std::move(alert));
  armTimerLocked(app, a.timer, kSosAlarm, [&app, key] { roundEndLocked(app, key); });
  showTipLocked(app);
}

void staleSosLocked(App& app, const Room& room, const std::string& sender, const std::string& label) {
  messageBalloonLocked(app, room.Secret, sosTitle(sender), sosPlace(label) + " · " + cutChars(room.Name, 40));
  showTipLocked(app);
}

void ackAlarmLocked(App& app, const std::string& key) {
  closeAlertLocked(app, key);
  auto it = app.alarms.find(key);
  if (it == app.alarms.end()) return;
  // Kept from before the erase: an alarm in its quiet spell has no sound to stop.
  const bool wasSounding = it->second.sounding;
  stopTimerLocked(it->second.timer);
  app.alarms.erase(it);
  if (wasSounding) quietLocked(app);
}

std::string newestAlarmChatLocked(const App& app) {
  const SosAlarm* newest = nullptr;
  for (const auto& [key, a] : app.alarms)
    if (!newest || a.at > newest->at) newest = &a;
  return newest ? newest->secret : std::string();
}

void stopSos(App& app) {
  std::lock_guard lock(app.mu);
  stopSosLocked(app);
}

void stopSosLocked(App& app) {
  // Must be read before the map is cleared; afterwards only a ringing call can keep the sound on.
  const bool wasSounding = app.alarmSoundingLocked();
  for (auto& [key, a] : app.alarms) {
    stopTimerLocked(a.timer);
    closeAlertLocked(app, key);
  }
  app.alarms.clear();
  if (wasSounding) quietLocked(app);
}

void BalloonClicked(App& app) {
  std::string action;
  {
    std::lock_guard lock(app.mu);
    action = app.lastClick;
    // If the ring has ended meanwhile, the "ring:" action goes to Open unchanged.
    if (action.starts_with("ring:") && app.ring && app.ringOwner == "native") action = answerRingLocked(app);
    if (action == "page-answer") {
      shellTask(app, [](Platform& p) { p.RingStop(); });
      action = "answer";
    }
  }
  Open(app, action);
}

void AlertClicked(App& app, const std::string& key, bool stop) {
  std::string action;
  {
    std::lock_guard lock(app.mu);
    if (key == kRingAlert) {
      if (stop) return;  // a ring offers no stop; it ends by itself
      if (app.ring && app.ringOwner == "native") {
        action = answerRingLocked(app);
      } else if (app.pageRing) {
        // The page holds this call itself, so the action is a bare "answer" without the record.
        app.pageRing = false;
        shellTask(app, [](Platform& p) { p.RingStop(); });
        closeAlertLocked(app, kRingAlert);
        action = "answer";
      }
    } else {
      auto it = app.alarms.find(key);
      // Taken before ackAlarmLocked erases the entry. With no such alarm the action stays empty,
      // and a click still reaches Open.
      if (it != app.alarms.end()) action = it->second.secret;
      ackAlarmLocked(app, key);
      if (stop) return;
    }
  }
  Open(app, action);
}

}  // namespace vq
