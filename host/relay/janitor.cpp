#include "relay/janitor.h"

namespace vq {

void janitorPass(App& app) {
  std::lock_guard lock(app.mu);
  app.sweepLocked(app.steadyNow());
  dropIdleSlots(app.saves, app.steadyNow());  // a save its window gave up on leaves no partial file
}

void janitor(App& app) {
  while (!app.quit.waitFor(kJanitorEvery)) janitorPass(app);
}

}  // namespace vq
