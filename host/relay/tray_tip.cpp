#include "relay/tray_tip.h"

#include "core/shell_task.h"

namespace vq {

void showTipLocked(App& app) {
  if (!app.platform || app.tipQueued) return;
  app.tipQueued = true;
  shellTask(app, [&app](Platform& p) {
    std::string tip;
    {
      std::lock_guard lock(app.mu);
      app.tipQueued = false;
      tip = app.tipLocked();
    }
    p.SetTip(tip);  // outside the state mutex, like every shell call
  });
}

}  // namespace vq
