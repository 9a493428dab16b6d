#include "relay/janitor.h"

namespace vq {

void janitorPass(App& app) {
  std::lock_guard lock(app.mu);
  app.sweepLocked(app.steadyNow());
}

void janitor(App& app) {
  while (!app.quit.waitFor(kJanitorEvery)) janitorPass(app);
}

}  // namespace vq
