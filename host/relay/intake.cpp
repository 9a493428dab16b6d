#include "relay/intake.h"

#include "relay/alerts.h"
#include "relay/balloons.h"
#include "relay/kinds.h"
#include "relay/notify_text.h"
#include "relay/presence.h"
#include "relay/tray_tip.h"
#include "relay/wire_obj.h"

namespace vq {
namespace {

// A message counted and shown as a balloon, unless it is the user's own or the page shows it.
void notifyMessageLocked(App& app, const Room& room, const wireObj& o) {
  const std::string& me = app.cfg.MeID;
  if ((!me.empty() && o.From == me) || app.pageFocusedLocked()) return;
  ++app.unread;
  std::string sender = senderName(o.Name);
  app.lastClick = room.Secret;
  if (o.Card && o.Card->Type == "sos") {
    // Shown with its own texts even when too old to sound (or when balloons are discreet).
    if (auto age = sosAge(o, app.nowMs()))
      sosAlarmLocked(app, room, o.From, sender, o.Card->Label, *age);
    else
      staleSosLocked(app, room, sender, o.Card->Label);
    return;
  }
  std::string title = "Velquin";
  std::string text = "New message";
  if (!app.cfg.Hide) {
    title = cutChars(room.Name, 60);
    text = cutChars(sender + ": " + messageBody(o), kBalloonTextChars);
  }
  messageBalloonLocked(app, room.Secret, std::move(title), std::move(text));
  showTipLocked(app);
}

void handleLocked(App& app, const Room& room, const std::string& head, const Bytes& bytes, const wireObj& o) {
  // A call comes in live only (it is never replayed), so it rings whatever the caller's clock
  // says, and its end still ends the ring; the ring's own 45 s bound the rest.
  if (o.T != "call" && isLate(o.T, o.Sts, app.nowMs())) return;
  if (o.T == "msg" && !o.Mid.empty()) {
    // Other brokers, copies held over a reconnect and catch-up replays bring the same message
    // again under new frame ids; it is kept and shown once.
    std::string key = "m:" + room.Secret + "|" + o.Mid;
    if (app.done.contains(key)) return;
    app.done[key] = app.steadyNow();
  }
  if (isStoredKind(o.T)) storeLocked(app, room.Secret, head, bytes);
  if (o.T == "hello") {
    onHelloLocked(app, room, o.ID, o.Re);
  } else if (o.T == "msg") {
    notifyMessageLocked(app, room, o);
  } else if (o.T == "call") {
    onCallLocked(app, room, o);
  }
}

}  // namespace

void deliver(App& app, const std::string& topic, ByteView payload) {
  auto d = app.onPublish(topic, payload);
  if (d) handle(app, d->room, d->opened.head, d->opened.bytes);
}

void handle(App& app, const Room& room, const std::string& head, const Bytes& bytes) {
  // A text cut inside an emoji carries a lone surrogate escape that browsers accept but a strict
  // JSON reader refuses. The inbox keeps the mended text, so that what is accepted and notified
  // here is also what the page can replay.
  const std::string mended = replaceLoneSurrogates(head);
  auto o = decodeWireObj(mended);
  if (!o) return;
  std::lock_guard lock(app.mu);
  handleLocked(app, room, mended, bytes, *o);
}

void storeLocked(App& app, const std::string& secret, const std::string& head, const Bytes& bytes,
                 const InboxLimits& limits) {
  const std::int64_t now = app.nowMs();
  ++app.inboxSeq;
  app.inbox.push_back(InboxItem{secret, now, head, bytes, app.inboxSeq});
  app.inboxSize += static_cast<std::int64_t>(head.size() + bytes.size());
  const std::int64_t oldest = now - limits.age.count();
  while (!app.inbox.empty() &&
         (app.inbox.size() > limits.items || app.inboxSize > limits.bytes || app.inbox.front().T < oldest)) {
    const InboxItem& gone = app.inbox.front();
    app.inboxSize -= static_cast<std::int64_t>(gone.O.size() + gone.B.size());
    app.inbox.pop_front();
  }
}

}  // namespace vq
