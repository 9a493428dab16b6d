// Velquin's host: the entry, one copy per user, setup, then the tray loop until quit.
#include <iostream>

#include "core/app.h"
#include "core/log.h"
#include "lifecycle.h"
#include "platform/platform_linux.h"
#include "platform/setup_linux.h"
#include "relay/alerts.h"
#include "relay/intake.h"
#include "service/icon_data.h"
#include "service/open.h"

using namespace vq;

namespace {

SetupOptions setupOptions() {
  SetupOptions o;
  o.iconPng = std::string(iconPNG());
  o.askRunning = askRunning;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::string args;
  // Arguments after the program name are joined with single spaces, so "--background" and "--quit"
  // become "--background --quit"; has() then looks for a switch as a substring, in any position.
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  auto has = [&](const char* sw) { return args.find(sw) != std::string::npos; };

  // Handled before the instance lock is taken, so it also runs while another copy holds that lock.
  if (has("--uninstall")) {
    uninstall(setupOptions());
    return 0;
  }
  // A desktop without a tray still needs a way to stop the host: the menu entry's action.
  if (has("--quit")) return askRunning("quit") ? 0 : 1;

  std::string self = selfExe();
  if (notExtracted(self)) {
    std::cerr << kExtractFirst << "\n";
    return 0;
  }
  bool background = has("--background");

  // Must stay in scope until main returns: destroying the last copy of the lock closes its
  // descriptor and lets another copy start.
  std::optional<InstanceLock> instance = becomeTheOnlyCopy(self, background);
  if (!instance) return 0;
  setUpOrFollowAMove(self, [](const std::string& exe, bool ask) { return setup(exe, ask, setupOptions()); });

  auto app = newApp();
  LinuxShellOptions shellOptions;
  // The callbacks hold app by reference; app is declared before shell and so outlives it.
  shellOptions.balloonClicked = [&] { BalloonClicked(*app); };
  shellOptions.alertAction = [&](const std::string& key, bool stop) { AlertClicked(*app, key, stop); };
  shellOptions.quit = [&] { Quit(*app); };
  shellOptions.open = [&](const std::string& action) { Open(*app, action); };
  shellOptions.iconPng = std::string(iconPNG());
  shellOptions.iconIco = std::string(iconICO());
  shellOptions.exePath = self;
  linuxPlatform shell(shellOptions);
  // Set before runApp, which receives only app and the background flag.
  app->platform = &shell;
  return runApp(*app, background);
}
