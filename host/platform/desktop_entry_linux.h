// The two desktop entries that stand in for shortcuts on Linux: the application-menu entry and
// the XDG autostart entry that starts the host in the background at sign-in.
#pragma once

#include <string>

namespace vq {

// $XDG_CONFIG_HOME/autostart/velquin.desktop (default ~/.config).
std::string autostartEntryPath();
// $XDG_DATA_HOME/applications/velquin.desktop (default ~/.local/share).
std::string menuEntryPath();
// The icon the entries and notifications show: "Velquin.png" in the data folder.
std::string iconFilePath();

// One argument of an Exec line: quoted, with the characters the Exec rules reserve escaped.
std::string execArgument(const std::string& arg);

// The entry texts; exe is the executable's full path.
std::string autostartEntryText(const std::string& exe, const std::string& icon);
std::string menuEntryText(const std::string& exe, const std::string& icon);

// Writes or removes one entry file; failures are silent, as with shortcuts on other systems.
void writeEntry(const std::string& path, const std::string& text);
void removeEntry(const std::string& path);

// Turns start at sign-in on (the autostart entry, starting exe with "--background") or off.
void setAutostartEntry(bool on, const std::string& exe);
// Whether the autostart entry exists.
bool autostartEntryExists();

// Writes the icon file from the host's PNG bytes (nothing when empty).
void writeIconFile(const std::string& png);

}  // namespace vq
