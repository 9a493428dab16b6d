// Velquin.exe: the entry on Windows. One copy per user logon, setup on the first start (and a
// silent re-pointing when the folder moved), then the tray's message loop on this thread.
#include <windows.h>

#include <thread>

#include "alerts.h"
#include "app.h"
#include "config.h"
#include "intake.h"
#include "lifecycle.h"
#include "open.h"
#include "platform/platform_windows.h"
#include "platform/setup_windows.h"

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

  std::optional<InstanceLock> instance;
  for (int attempt = 0;; ++attempt) {
    instance = takeInstanceLock();
    if (instance) break;
    Config running = loadConfig();
    if (attempt == 0 && !samePathIgnoringCase(running.ExePath, self)) {
      askRunning("quit");  // a copy from another folder makes way for this one
      std::this_thread::sleep_for(std::chrono::seconds(2));
      continue;
    }
    if (!background) askRunning("show");
    return 0;
  }

  Config cfg = loadConfig();
  if (cfg.SetupDone && !samePathIgnoringCase(cfg.ExePath, self)) {
    setup(self, false, setupOptions());
  } else if (!cfg.SetupDone && setup(self, true, setupOptions())) {
    cfg = loadConfig();
    cfg.SetupDone = true;
  }
  cfg.ExePath = self;
  saveConfigFile(cfg);

  auto app = newApp();
  WinShellOptions shellOptions;
  shellOptions.open = [](App& a, const std::string& action) { Open(a, action); };
  shellOptions.balloonClicked = [](App& a) { BalloonClicked(a); };
  shellOptions.quit = [](App& a) { Quit(a); };
  winPlatform shell(shellOptions);
  app->platform = &shell;
  return runApp(*app, background);
}
