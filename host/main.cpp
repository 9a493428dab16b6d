// Velquin's host: the entry, one copy per user, setup, then the tray loop until quit.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <thread>

#include "alerts.h"
#include "app.h"
#include "icon_data.h"
#include "intake.h"
#include "lifecycle.h"
#include "log.h"
#include "platform/platform_linux.h"
#include "platform/setup_linux.h"

using namespace vq;

namespace {

bool sameFolderPath(std::string a, std::string b) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  };
  lower(a);
  lower(b);
  return a == b;
}

const char* const kExtractFirst =
    "Please extract Velquin first.\n\nIt looks like it was opened straight from the ZIP file. Keep "
    "README.txt "
    "next to Velquin.exe.\n\n1. Close this message.\n2. Right-click the ZIP file and choose \"Extract "
    "All...\".\n3. "
    "Open the extracted Velquin folder and start Velquin.exe.";

SetupOptions setupOptions() {
  SetupOptions o;
  o.iconPng = std::string(iconPNG());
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
  // A desktop without a tray still needs a way to stop the host: the menu entry's action.
  if (has("--quit")) return askRunning("quit") ? 0 : 1;

  std::string self = selfExe();
  if (notExtracted(self)) {
    std::cerr << kExtractFirst << "\n";
    return 0;
  }
  bool background = has("--background");

  std::optional<InstanceLock> instance;
  for (int attempt = 0;; ++attempt) {
    instance = takeInstanceLock();
    if (instance) break;
    Config running = loadConfig();
    if (attempt == 0 && !sameFolderPath(running.ExePath, self)) {
      askRunning("quit");  // a copy from another folder makes way for this one
      std::this_thread::sleep_for(std::chrono::seconds(2));
      continue;
    }
    if (!background) askRunning("show");
    return 0;
  }

  Config cfg = loadConfig();
  if (cfg.SetupDone && !sameFolderPath(cfg.ExePath, self)) {
    setup(self, false, setupOptions());
  } else if (!cfg.SetupDone && setup(self, true, setupOptions())) {
    cfg = loadConfig();
    cfg.SetupDone = true;
  }
  cfg.ExePath = self;
  saveConfigFile(cfg);

  auto app = newApp();
  LinuxShellOptions shellOptions;
  shellOptions.balloonClicked = [&] { BalloonClicked(*app); };
  shellOptions.quit = [&] { Quit(*app); };
  shellOptions.iconPng = std::string(iconPNG());
  shellOptions.exePath = self;
  linuxPlatform shell(shellOptions);
  app->platform = &shell;
  return runApp(*app, background);
}
