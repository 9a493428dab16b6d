// File-system steps whose safe form differs per system.
#pragma once

#include <string>

namespace vq {

// Creates the folder and its missing parents, owner-only.
void makePrivateDir(const std::string& dir);

// Writes text to dir/tmpName (owner read/write only), flushes it to disk, then renames it
// over dir/name in one step. False, with the old file untouched, when any step fails.
bool replaceFile(const std::string& dir, const std::string& name, const std::string& tmpName,
                 const std::string& text);

}  // namespace vq
