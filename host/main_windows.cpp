// Velquin.exe: the entry on Windows. One copy per user logon, setup on the first start (and a
// silent re-pointing when the folder moved), then the tray's message loop on this thread.
#include <windows.h>

#include "core/app.h"
#include "core/config.h"
#include "lifecycle.h"
#include "platform/platform_windows.h"
#include "platform/setup_windows.h"
#include "relay/alerts.h"
#include "relay/intake.h"
#include "service/open.h"

using namespace vq;

namespace {

SetupOptions setupOptions() {
  SetupOptions o;
  o.msgBox = msgBox;
  o.askRunning = askRunning;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  auto has = [&](const char* sw) { return args.find(sw) != std::string::npos; };

  if (has("--uninstall")) {
    uninstall(setupOptions());
    return 0;
  }

  std::string self = selfExe();
  if (notExtracted(self)) {
    msgBox(kExtractFirst, kBoxInfo);
    return 0;
  }
  bool background = has("--background");

  std::optional<InstanceLock> instance = becomeTheOnlyCopy(self, background);
  if (!instance) return 0;
  setUpOrFollowAMove(self, [](const std::string& exe, bool ask) { return setup(exe, ask, setupOptions()); });

  auto app = newApp();
  WinShellOptions shellOptions;
  shellOptions.open = [](App& a, const std::string& action) { Open(a, action); };
  shellOptions.balloonClicked = [](App& a) { BalloonClicked(a); };
  shellOptions.alertClicked = [](App& a, const std::string& key) { AlertClicked(a, key, false); };
  shellOptions.quit = [](App& a) { Quit(a); };
  winPlatform shell(shellOptions);
  app->platform = &shell;
  return runApp(*app, background);
}
