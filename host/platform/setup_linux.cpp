#include "platform/setup_linux.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "core/config.h"
#include "core/files.h"
#include "platform/desktop_entry_linux.h"

namespace vq {

namespace fs = std::filesystem;

const char* const kRemoveQuestion = "Remove Velquin from this computer?";
const char* const kDeleteDataQuestion =
    "Also delete your chats, messages and settings from this computer?\n\n"
    "Choose No to keep them for a later reinstall.";

std::string setupQuestion(const std::string& folder) {
  return "Set up Velquin on this computer?\n\n"
         "It adds Velquin to the application menu and starts it when you sign in, so messages and calls "
         "reach you.\n\n"
         "The app runs from this folder - keep it:\n" +
         folder;
}

std::string removedNotice(const std::string& folder) {
  return "Velquin has been removed: the application menu entry and the start at sign-in are gone.\n\n"
         "You can now delete its folder:\n" +
         folder;
}

std::string selfExe() {
  std::error_code ec;
  fs::path reported = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path resolved = fs::canonical(reported, ec);
  return (ec ? reported : resolved).string();
}

std::string installDir() { return fs::path(selfExe()).parent_path().string(); }

std::string installedExe() {
  std::string self = selfExe();
  std::error_code ec;
  if (!self.empty() && fs::exists(self, ec)) return self;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

bool isOwnDataFolder(const std::string& dir) {
  std::error_code ec;
  fs::path real = fs::canonical(dir, ec);
  if (ec || !fs::is_regular_file(real / "config.json", ec)) return false;
  // a root or a folder right under one (/, /home, /tmp) is never only Velquin's
  if (real == real.root_path() || real.parent_path() == real.root_path()) return false;
  if (const char* home = std::getenv("HOME"); home && *home) {
    fs::path realHome = fs::canonical(home, ec);
    if (!ec && (real == realHome || realHome.string().starts_with(real.string() + "/"))) return false;
  }
  return true;
}

bool setup(const std::string& self, bool ask, const SetupOptions& options) {
  if (ask && !askYesNo(options.terminal, setupQuestion(fs::path(self).parent_path().string()))) return false;
  makePrivateDir(dataDir());
  writeIconFile(options.iconPng);
  writeEntry(menuEntryPath(), menuEntryText(self, iconFilePath()));
  // The first setup turns autostart on; a move keeps the user's choice.
  Config cfg = loadConfig();
  setAutostartEntry(cfg.Autostart || !cfg.SetupDone, self);
  return true;
}

void uninstall(const SetupOptions& options) {
  if (!askYesNo(options.terminal, kRemoveQuestion)) return;
  bool deleteData = askYesNo(options.terminal, kDeleteDataQuestion);
  if (options.askRunning) options.askRunning("quit");
  std::this_thread::sleep_for(options.quitWait);  // let the running copy finish its goodbye
  setAutostartEntry(false, {});
  removeEntry(menuEntryPath());
  if (deleteData && isOwnDataFolder(dataDir())) {
    std::error_code ec;
    fs::remove_all(dataDir(), ec);
  }
  std::string notice = removedNotice(installDir());
  if (!tellUser(options.terminal, notice, NoticeKind::Info)) std::cerr << notice << std::endl;
}

}  // namespace vq
