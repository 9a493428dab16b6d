// Saving the page's files: the folder, safe and unique names, and exclusive creation, so that
// no save ever writes into a file that was there before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/file_handle.h"

namespace vq {

// The user's Downloads folder: on Linux the one the XDG user folders name (user-dirs.dirs),
// else the home folder joined with "Downloads"; the system's temporary folder when there is no
// home folder.
std::string downloadsDir();

#ifndef _WIN32
// XDG_DOWNLOAD_DIR from the text of user-dirs.dirs: "$HOME/..." made absolute with home, or an
// absolute path; the last valid line counts; nothing when there is none.
std::optional<std::string> xdgDownloadDir(std::string_view dirsFile, const std::string& home);
#endif

// A name that is safe as a file name: invisible formatting characters (zero-width, bidi
// controls, byte order mark) dropped, control characters and \ / : * ? " < > | made "_",
// white space trimmed, leading dots removed, at most 120 characters and 240 bytes, "file"
// when nothing is left. With the Windows rules also no trailing dots or spaces, and device
// names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) get a leading "_". The text
// is valid UTF-8. safeName applies the rules of the system it runs on.
std::string safeNameFor(std::string_view n, bool windowsRules);
std::string safeName(std::string_view n);

// The first of dir/name, dir/"stem (1).ext", dir/"stem (2).ext", ... that does not exist.
// Anything that cannot be examined counts as taken; nothing after kMaxCandidates tries.
std::optional<std::string> uniquePath(const std::string& dir, const std::string& name);
constexpr int kMaxCandidates = 10000;

// Creates a new file for reading and writing; null (with errno set) when it exists already or
// cannot be made. Unbuffered, so a failed write is seen at once.
FileHandle createNewFile(const std::string& path);

struct NewFile {
  FileHandle file;
  std::string path;
};
// Makes the folder and a new file under a unique form of name in it; nothing on failure.
std::optional<NewFile> createUniqueFile(const std::string& dir, const std::string& name);

}  // namespace vq
