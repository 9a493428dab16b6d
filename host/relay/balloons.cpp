#include "relay/balloons.h"

#include "core/shell_task.h"
#include "relay/notify_text.h"

namespace vq {
namespace {

void showLocked(App& app, const std::string& title, const std::string& text) {
  shellTask(app, [title, text](Platform& p) { p.Notify(title, text, false); });
}

// The chat's window is over: its held balloon comes out, and a new window starts with it.
void releaseLocked(App& app, const std::string& secret) {
  auto it = app.balloons.find(secret);
  if (it == app.balloons.end() || it->second.held == 0) return;
  BalloonWindow& w = it->second;
  const int more = w.held - 1;
  w.held = 0;
  w.timer.reset();
  // Seen in the meantime: the page in front shows them, and an emptied count means the user looked.
  if (app.pageFocusedLocked() || app.unread <= 0) return;
  w.ends = app.steadyNow() + kBalloonGap;
  // This is now the latest balloon, and a click acts on the latest; a ringing call keeps the
  // click for itself (alarms have alerts of their own, with their own clicks).
  if (!app.ring) app.lastClick = secret;
  showLocked(app, w.title, withMoreCount(w.text, more));
}

}  // namespace

std::string withMoreCount(const std::string& text, int more) {
  if (more <= 0) return text;
  const std::string count = " +" + std::to_string(more) + " more";  // ASCII: bytes are characters
  return cutChars(text, kBalloonTextChars - count.size()) + count;
}

void messageBalloonLocked(App& app, const std::string& secret, std::string title, std::string text) {
  const SteadyPoint now = app.steadyNow();
  BalloonWindow& w = app.balloons[secret];
  if (w.held == 0 && now >= w.ends) {
    w.ends = now + kBalloonGap;
    showLocked(app, title, text);
    return;
  }
  // Held: only the newest message is kept, so a backlog costs one record per chat.
  w.title = std::move(title);
  w.text = std::move(text);
  if (w.held++ > 0) return;  // the window's timer is set already
  auto left = std::chrono::ceil<std::chrono::milliseconds>(w.ends - now);
  armTimerLocked(app, w.timer, left, [&app, secret] { releaseLocked(app, secret); });
}

}  // namespace vq
