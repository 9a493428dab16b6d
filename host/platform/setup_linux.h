// First-start setup and removal on Linux: the application-menu entry (with an action that
// removes the program again) and the autostart entry stand in for shortcuts and the list of
// installed apps. Questions go to the terminal, else to a zenity or kdialog box.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/dialog_linux.h"

namespace vq {

// The running executable's path with symbolic links resolved; empty when the system cannot tell.
std::string selfExe();
// The folder of selfExe().
std::string installDir();
// selfExe() when that file can be examined, else the path as the system reports it.
std::string installedExe();

// The texts of the questions and the closing notice.
std::string setupQuestion(const std::string& folder);
extern const char* const kRemoveQuestion;
extern const char* const kDeleteDataQuestion;
std::string removedNotice(const std::string& folder);

struct SetupOptions {
  Terminal terminal = processTerminal();  // where the questions go
  std::string iconPng;                    // the host's icon, written to the data folder
  // Asks a running copy over its loopback service to perform "quit"; removal calls it.
  std::function<bool(const std::string&)> askRunning;
  std::chrono::milliseconds quitWait{1200};  // how long the running copy gets to end
};

// Whether dir may be deleted as Velquin's data: it holds Velquin's configuration and is neither
// a root, a folder right under one, the home folder nor a folder that holds it. Removal deletes
// nothing else, whatever VQ_DATA_DIR says.
bool isOwnDataFolder(const std::string& dir);

// Sets the program up for the current user, asking first when ask is true. False when the user
// said anything but yes (nothing changes then); true otherwise, also when some file failed.
bool setup(const std::string& self, bool ask, const SetupOptions& options);

// Removal after two questions; the executable and its folder are never deleted.
void uninstall(const SetupOptions& options);

}  // namespace vq
