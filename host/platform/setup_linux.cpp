/*
 * Sets the program up for the signed-in user and takes it away again, asking first through a
 * terminal or a dialog. setup creates the data folder, icon, menu entry and autostart entry;
 * uninstall asks a running copy to quit, then removes both entries and, if wanted, the data. A
 * question that could not be asked counts as neither yes nor no: nothing is changed and the user
 * is told why. The program's own folder is never deleted here, only named in the closing notice.
 */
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

const char* const kNotSetUpTitle = "Velquin is not set up";
const char* const kNotSetUpText =
    "Velquin could not ask whether to set itself up: it was not started from a terminal, and neither "
    "zenity nor kdialog is installed. It runs for now, but has no menu entry and does not start when you "
    "sign in. Install zenity or kdialog, or start Velquin once from a terminal, to set it up.";
const char* const kNotRemovedTitle = "Velquin was not removed";

namespace {

// One word for a POSIX shell, whatever the path holds.
std::string shellWord(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Tells the user in a notification, else on standard error.
void notifyOrPrint(const SetupOptions& options, const std::string& title, const std::string& text) {
  // An unset notify and one that returns false both lead to standard error.
  if (!options.notify || !options.notify(title, text)) std::cerr << title << "\n" << text << std::endl;
}

}  // namespace

std::string notRemovedText(const std::string& exe) {
  return "Velquin could not ask whether to remove it: it was not started from a terminal, and neither zenity "
         "nor kdialog is installed. Nothing was removed. Install zenity or kdialog and try again, or run "
         "this "
         "in a terminal:\n" +
         shellWord(exe) + " --uninstall";
}

std::string selfExe() {
  std::error_code ec;
  fs::path reported = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Resolving fails when the file has been moved or deleted since the start; the path the kernel
  // reports is then returned as it is.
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

// Guards the recursive delete in uninstall: the folder must hold a config.json and must not be a
// root, sit directly under one, or be or contain the home folder. Links are resolved first, so the
// real location is judged.
bool isOwnDataFolder(const std::string& dir) {
  std::error_code ec;
  fs::path real = fs::canonical(dir, ec);
  if (ec || !fs::is_regular_file(real / "config.json", ec)) return false;
  // a root or a folder right under one (/, /home, /tmp) is never only Velquin's
  if (real == real.root_path() || real.parent_path() == real.root_path()) return false;
  if (const char* home = std::getenv("HOME"); home && *home) {
    fs::path realHome = fs::canonical(home, ec);
    // The added slash makes this a test for a parent folder: with the home /data/home/ann,
    // /data/home is refused, while /data/home/an is not mistaken for a parent.
    if (!ec && (real == realHome || realHome.string().starts_with(real.string() + "/"))) return false;
  }
  return true;
}

bool setup(const std::string& self, bool ask, const SetupOptions& options) {
  if (ask) {
    Answer answer = vq::ask(options.terminal, setupQuestion(fs::path(self).parent_path().string()));
    // Not asked is not a no: the user learns why nothing was set up.
    if (answer == Answer::NoWayToAsk) notifyOrPrint(options, kNotSetUpTitle, kNotSetUpText);
    // Closing or declining the question leaves the computer as it was, because nothing has been
    // written yet.
    if (answer != Answer::Yes) return false;
  }
  makePrivateDir(dataDir());
  writeIconFile(options.iconPng);
  writeEntry(menuEntryPath(), menuEntryText(self, iconFilePath()));
  // The first setup turns autostart on; a move keeps the user's choice.
  Config cfg = loadConfig();
  // With SetupDone false the entry is turned on whatever Autostart says; with SetupDone true and
  // Autostart false it stays off.
  setAutostartEntry(cfg.Autostart || !cfg.SetupDone, self);
  return true;
}

void uninstall(const SetupOptions& options) {
  Answer answer = ask(options.terminal, kRemoveQuestion);
  if (answer == Answer::NoWayToAsk) notifyOrPrint(options, kNotRemovedTitle, notRemovedText(installedExe()));
  if (answer != Answer::Yes) return;
  // Both questions come before the first change, so the removal then runs through without waiting
  // for an answer.
  bool deleteData = askYesNo(options.terminal, kDeleteDataQuestion);
  // The running copy has to stop before its entries and data go, or it could write to the folder
  // while it is being deleted. The pause is a fixed time; nothing checks that the copy has ended.
  if (options.askRunning) options.askRunning("quit");
  std::this_thread::sleep_for(options.quitWait);  // let the running copy finish its goodbye
  setAutostartEntry(false, {});
  removeEntry(menuEntryPath());
  // A yes alone is not enough: a folder that fails the check is left in place.
  if (deleteData && isOwnDataFolder(dataDir())) {
    std::error_code ec;
    // With the error code a failed delete does not throw, so the closing notice is still shown.
    fs::remove_all(dataDir(), ec);
  }
  std::string notice = removedNotice(installDir());
  if (!tellUser(options.terminal, notice, NoticeKind::Info)) std::cerr << notice << std::endl;
}

}  // namespace vq
