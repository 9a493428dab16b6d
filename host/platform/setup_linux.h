// First-start setup and removal on Linux: the application-menu entry (with an action that
// removes the program again) and the autostart entry stand in for shortcuts and the list of
// installed apps. Questions go to the terminal, else to a zenity or kdialog box; with neither, a
// notification says why nothing happened.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/desktop_notice_linux.h"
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
// Told in a notification when the question could not be asked (no terminal, no box program).
extern const char* const kNotSetUpTitle;
extern const char* const kNotSetUpText;
extern const char* const kNotRemovedTitle;
std::string notRemovedText(const std::string& exe);

struct SetupOptions {
  Terminal terminal = processTerminal();  // where the questions go
  std::string iconPng;                    // the host's icon, written to the data folder
  // Asks a running copy over its loopback service to perform "quit"; removal calls it.
  std::function<bool(const std::string&)> askRunning;
  std::chrono::milliseconds quitWait{1200};  // how long the running copy gets to end
  // Shows a desktop notification (title, text); false when none could be shown.
  std::function<bool(const std::string&, const std::string&)> notify = notifyOnce;
};

// Whether dir may be deleted as Velquin's data: it holds Velquin's configuration and is neither
// a root, a folder right under one, the home folder nor a folder that holds it. Removal deletes
// nothing else, whatever VQ_DATA_DIR says.
bool isOwnDataFolder(const std::string& dir);

// Sets the program up for the current user, asking first when ask is true. False when the user
// said anything but yes, or could not be asked, which a notification explains (nothing changes
// then); true otherwise, also when some file failed.
bool setup(const std::string& self, bool ask, const SetupOptions& options);

// Removal after two questions; the executable and its folder are never deleted. When the
// questions cannot be asked, a notification says so and nothing is removed.
void uninstall(const SetupOptions& options);

}  // namespace vq
