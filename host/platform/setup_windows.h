// First-start setup and removal on Windows, for the current user and without administrator
// rights: shortcuts on the desktop and in the Start menu, a startup-folder shortcut that is the
// whole of autostart, and an entry among the installed apps whose removal runs the executable
// with "--uninstall". Questions and notices are message boxes.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vq {

// The known folders the shortcuts go to (the system's published identifiers).
inline constexpr GUID folderDesktop = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
inline constexpr GUID folderPrograms = {
    0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
inline constexpr GUID folderStartup = {
    0xB97D20BB, 0xF46A, 0x4C97, {0xBA, 0x10, 0x5E, 0x36, 0x08, 0x43, 0x08, 0x54}};

// Every shortcut's file name, and the uninstall entry's key under HKEY_CURRENT_USER.
inline constexpr const char* kLinkName = "Velquin.lnk";
inline constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velquin";
inline constexpr const char* kShortcutDescription = "Velquin";
inline constexpr const char* kAutostartDescription = "Velquin (starts in the tray)";

// The running executable's path with symbolic links resolved; the unresolved path when resolving
// fails; empty when the system cannot tell.
std::string selfExe();
// The folder of selfExe().
std::string installDir();
// selfExe() when that file can be examined, else the path as the system reports it.
std::string installedExe();
// "Velquin.ico" in the data folder.
std::string iconPath();

// dir and name joined with one "\", every "/" turned into "\".
std::string joinPath(std::string dir, std::string_view name);
// The folder part of a Windows path ("C:\a\b.exe" gives "C:\a").
std::string parentFolder(const std::string& path);
// Whether the path can be examined.
bool fileExists(const std::string& path);
// The known folder's path; the system's temporary folder when the system cannot tell.
std::string knownFolder(const GUID& id);
// The autostart shortcut: "Velquin.lnk" in the startup folder.
std::string startupLink();

// Creates the data folder (owner-only) and writes the icon file there, replacing it.
void writeIconFile();

// Autostart is nothing but the startup shortcut, which starts installedExe() with "--background".
bool autostartEnabled();
void setAutostart(bool on);

// The desktop and Start-menu shortcuts: target exe, no arguments, icon from ico. Failures are
// silent, here and in removeShortcuts().
void makeShortcuts(const std::string& exe, const std::string& ico);
// Deletes the desktop, Start-menu and startup shortcuts.
void removeShortcuts();

// Writes one REG_SZ value, creating the key when missing. Empty on success, else
// "RegCreateKeyEx <code>" or "RegSetValueEx <code>".
std::string regSetString(HKEY root, const std::string& path, const std::string& name,
                         const std::string& value);
// Writes one REG_DWORD value, creating the key when missing; failures are ignored.
void regSetDword(HKEY root, const std::string& path, const std::string& name, DWORD value);

// Deletes a folder and everything in it. Links inside (junctions, symbolic links) are removed
// themselves and never followed, so nothing outside the folder is touched; a drive root or an
// empty path is refused. False when something could not be deleted.
bool removeFolder(const std::string& path);

// The texts of the questions and the closing notice.
std::string setupQuestion(const std::string& folder);
extern const char* const kRemoveQuestion;
extern const char* const kDeleteDataQuestion;
std::string removedNotice(const std::string& folder);

struct SetupOptions {
  // Shows a message box and gives the button pressed; the shell's msgBox when empty.
  std::function<int(const std::string& text, unsigned flags)> msgBox;
  // Asks a running copy over its loopback service to perform "quit"; removal calls it.
  std::function<bool(const std::string&)> askRunning;
  std::chrono::milliseconds quitWait{1200};  // how long the running copy gets to end
  // Waits on this thread; a plain sleep when empty.
  std::function<void(std::chrono::milliseconds)> wait;
};

// Sets the program up for the current user, asking first when ask is true. False when the user
// said anything but Yes (nothing changes then); true otherwise, also when some step failed.
bool setup(const std::string& self, bool ask, const SetupOptions& options);

// Removal after two questions; the executable and its folder are never deleted.
void uninstall(const SetupOptions& options);

}  // namespace vq
