/*
 * Queues the action and reads the page's state under one lock, then raises the existing window or
 * opens a new one.
 */
#include "service/open.h"

namespace vq {

void Open(App& app, const std::string& action) {
  bool alive = false;
  long long port = 0;
  std::string token;
  {
    std::lock_guard lock(app.mu);
    if (!action.empty()) app.pushActionLocked(action);
    alive = app.pageAliveLocked();
    app.unread = 0;
    port = app.cfg.Port;
    token = app.cfg.Token;
  }
  if (!app.platform) return;
  app.platform->SetTip("Velquin · online");
  // If focusing fails, a window is opened even for a live page.
  if (alive && app.platform->FocusWindow()) return;
  app.platform->OpenWindow("http://127.0.0.1:" + std::to_string(port) + "/", token);
}

}  // namespace vq
