/*
 * Turns incoming calls and SOS cards into a sound, a notification and a time limit, and takes them
 * back when the call ends, the limit passes or the user clicks. The state lives in App under its
 * mutex: functions ending in Locked expect it held, while endRing, stopSos and BalloonClicked take
 * it themselves. Platform work is handed to shellTask. Ring and alarm share one sound, so ending
 * either has to take account of the other.
 */
#include "relay/alerts.h"

#include "core/json_text.h"
#include "core/shell_task.h"
#include "relay/notify_text.h"
#include "relay/tray_tip.h"
#include "service/open.h"

namespace vq {
namespace {

constexpr size_t kCidChars = 30;
constexpr size_t kIdChars = 40;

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
  shellTask(app, [title, text](Platform& p) { p.Notify(title, text, true); });
  // The timer carries the call id, so if it fires for an earlier call, endRingLocked finds another
  // id and does nothing.
  armTimerLocked(app, app.ringTimer, kRingTimeout, [&app, cid = r.Cid] { endRingLocked(app, cid, true); });
}

}  // namespace

std::string ringJson(const RingInfo& r) {
  ojson j{{"secret", r.Secret}, {"cid", r.Cid}, {"from", r.From}, {"name", r.Name},
          {"video", r.Video},   {"t", r.T},     {"chat", r.Chat}};
  return dumpJson(j);
}

void onCallLocked(App& app, const Room& room, const wireObj& o) {
  const std::string& me = app.cfg.MeID;
  if ((!me.empty() && o.From == me) || o.Cid.empty()) return;
  // While MeID is empty, a call addressed to any member is dropped here.
  if (!o.To.empty() && o.To != me) return;  // meant for another member
  if (o.K == "ring") {
    ringLocked(app, room, o);
    return;
  }
  if (o.K == "end" || o.K == "taken" || o.K == "decline") {
    std::string cid = cutChars(o.Cid, kCidChars);  // the ring keeps the cut id
    if (!app.ring || app.ring->Cid != cid || app.ringOwner != "native") return;
    // Only "end" counts as missed; "taken" and "decline" stop the ring without a balloon.
    bool missed = o.K == "end";
    // The mutex is held here and endRing locks it, so the work goes to a task of its own. By then
    // the ring may have changed, which is why the id is compared again.
    app.scheduler->spawn([&app, cid, missed] { endRing(app, cid, missed); });
  }
}

void endRing(App& app, const std::string& cid, bool missed) {
  std::lock_guard lock(app.mu);
  endRingLocked(app, cid, missed);
}

void endRingLocked(App& app, const std::string& cid, bool missed) {
  if (!app.ring || app.ring->Cid != cid) return;
  // Copied before the reset because the missed-call balloon still needs the name, chat and secret.
  RingInfo r = *app.ring;
  app.ring.reset();
  stopTimerLocked(app.ringTimer);
  // One sound plays at a time and the ring took over from a sounding alarm: hand the sound back.
  if (app.sosOn)
    shellTask(app, [](Platform& p) { p.AlarmStart(); });
  else
    shellTask(app, [](Platform& p) { p.RingStop(); });
  if (!missed || app.pageFocusedLocked()) return;
  // Replaces the "ring:" action, so a click on this balloon leads to the room and not to a call
  // that is over.
  app.lastClick = r.Secret;
  std::string title = cutChars(r.Chat, 60);
  std::string text = "Missed call from " + r.Name;
  shellTask(app, [title, text](Platform& p) { p.Notify(title, text, false); });
}

void sosAlarmLocked(App& app, const Room& room, const std::string& sender, const std::string& label) {
  std::string place = label.empty() ? "location in the chat" : cutChars(label, 60);
  app.sosOn = true;
  app.sosRoom = room.Secret;
  std::string title = "🆘 SOS from " + sender;
  std::string text = place + " · " + cutChars(room.Name, 40) + " · click to open";
  shellTask(app, [](Platform& p) { p.AlarmStart(); });
  shellTask(app, [title, text](Platform& p) { p.Notify(title, text, true); });
  armTimerLocked(app, app.sosTimer, kSosAlarm, [&app] { stopSosLocked(app); });
  showTipLocked(app);
}

void stopSos(App& app) {
  std::lock_guard lock(app.mu);
  stopSosLocked(app);
}

void stopSosLocked(App& app) {
  if (!app.sosOn) return;
  app.sosOn = false;
  stopTimerLocked(app.sosTimer);
  // While a call rings, the sound belongs to it and is left for endRingLocked or the click to
  // stop.
  if (!app.ring) shellTask(app, [](Platform& p) { p.RingStop(); });
}

void BalloonClicked(App& app) {
  std::string action;
  {
    std::lock_guard lock(app.mu);
    action = app.lastClick;
    if (action.starts_with("ring:") && app.ring && app.ringOwner == "native") {
      app.ring.reset();
      stopTimerLocked(app.ringTimer);
      shellTask(app, [](Platform& p) { p.RingStop(); });
      // Skips the five characters of "ring:" and keeps the JSON record: "ring:{...}" becomes
      // "answer:{...}". If the ring has already ended, the "ring:" action goes to Open unchanged.
      action = "answer:" + action.substr(5);
    }
    // Comes after the ring is cleared, since stopSosLocked leaves the sound on while app.ring is
    // set.
    if (app.sosOn) stopSosLocked(app);
    if (action == "page-answer") {
      shellTask(app, [](Platform& p) { p.RingStop(); });
      action = "answer";
    }
  }
  // Works on the copied action, after the block above has released the mutex.
  Open(app, action);
}

}  // namespace vq
