// File-system steps whose safe form differs per system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vq {

// Texts in the host are UTF-8. A path made from a plain std::string is read in the ANSI code
// page on Windows, which garbles every name outside it; these two convert explicitly.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8Of(const std::filesystem::path& path);

// An environment variable's value as UTF-8; empty when it is not set.
std::string envText(const char* name);

// The user's configuration folder: $XDG_CONFIG_HOME or ~/.config on Linux, the roaming
// application-data folder on Windows; empty when the system cannot say.
std::string userConfigDir();

// Creates the folder and its missing parents, owner-only.
void makePrivateDir(const std::string& dir);

// Creates the folder and its missing parents readable by everyone (0755).
void makePublicDir(const std::string& dir);

// Writes text to dir/tmpName (owner read/write only unless mode says otherwise), flushes it to
// disk, then renames it over dir/name in one step. False, with the old file untouched, when any
// step fails.
bool replaceFile(const std::string& dir, const std::string& name, const std::string& tmpName,
                 const std::string& text, unsigned mode = 0600);

}  // namespace vq
