#include "service/service_poll.h"

#include <charconv>
#include <vector>

#include "core/shell_task.h"
#include "relay/alerts.h"
#include "relay/presence.h"
#include "service/service_json.h"

namespace vq {

namespace {

// Profile and chat list as the page reports them; the rooms follow the chat list.
void takeProfileLocked(App& app, const PollRequest& r) {
  Config& cfg = app.cfg;
  if (r.meId != cfg.MeID || r.meName != cfg.MeName || !sameChats(r.chats, cfg.Chats)) {
    cfg.MeID = r.meId;
    cfg.MeName = r.meName;
    cfg.Chats = r.chats;
    app.rebuildRoomsLocked();
    app.saveConfigLocked();
  }
  if (r.meColor != cfg.MeColor || r.ek != cfg.MeEK || r.ph != cfg.MePh) {
    cfg.MeColor = r.meColor;
    cfg.MeEK = r.ek;
    cfg.MePh = r.ph;
    app.saveConfigLocked();
  }
}

}  // namespace

std::string poll(App& app, const PollRequest& r) {
  std::string act, tip;
  {
    std::lock_guard lock(app.mu);
    app.lastPoll = app.steadyNow();
    app.visible = r.visible;
    if (r.hide != app.cfg.Hide) {
      app.cfg.Hide = r.hide;
      app.saveConfigLocked();
    }
    if (r.visible) app.unread = 0;
    if (!r.meId.empty()) takeProfileLocked(app, r);
    // The alarms sound only until a page looks: it shows the SOS itself (each one it received),
    // and opens the chat of the newest.
    if (!app.alarms.empty()) {
      app.pushActionLocked(newestAlarmChatLocked(app));
      stopSosLocked(app);
    }
    // A page in front of the user takes over the call the host rings for.
    if (r.visible && app.ring && app.ringOwner == "native") {
      app.pushActionLocked("ring:" + ringJson(*app.ring));
      app.ring.reset();
      stopTimerLocked(app.ringTimer);
      shellTask(app, [](Platform& p) { p.RingStop(); });
      shellTask(app, [](Platform& p) { p.CloseAlert(kRingAlert); });
    }
    if (!app.actions.empty()) {
      act = std::move(app.actions.front());
      app.actions.pop_front();
    }
    tip = app.tipLocked();
  }
  if (app.platform) app.platform->SetTip(tip);
  std::int64_t seq;
  {
    std::lock_guard lock(app.mu);
    seq = app.inboxSeq;
  }
  return pollReplyJson(act, seq);
}

std::int64_t parseSince(std::string_view text) {
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);  // either sign is fine
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return 0;
  return v;
}

std::string inboxReply(App& app, const InboxRead& read) {
  std::vector<InboxItem> items;
  {
    std::lock_guard lock(app.mu);
    // by sequence when the page read this run's inbox before (a wall clock set back would
    // hide what was stored meanwhile); by time for a page that asks by time
    const bool bySeq = read.after.has_value();
    const std::int64_t after = bySeq && read.run == app.inboxRun ? *read.after : 0;
    for (const auto& item : app.inbox)
      if (bySeq ? item.Q > after : item.T >= read.since) items.push_back(item);
  }
  return inboxJson(items);
}

void bye(App& app) {
  std::lock_guard lock(app.mu);
  pageClosingLocked(app);
}

}  // namespace vq
