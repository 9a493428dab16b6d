/*
 * Locates the user's Downloads folder on POSIX systems and creates new files by exclusive open.
 * downloadsDir passes the text of user-dirs.dirs to xdgDownloadDir, then falls back to the home
 * folder and last to the temporary one. createNewFile reports failure through errno, which
 * createUniqueFile reads to choose between trying another name and giving up.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/files.h"
#include "service/downloads.h"

namespace vq {

namespace fs = std::filesystem;

std::optional<std::string> xdgDownloadDir(std::string_view dirsFile, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  std::optional<std::string> found;
  while (!dirsFile.empty()) {
    size_t eol = dirsFile.find('\n');
    std::string_view line = dirsFile.substr(0, eol);
    // The line is taken off before any check, so every continue below still moves forward and the
    // loop ends.
    dirsFile.remove_prefix(eol == std::string_view::npos ? dirsFile.size() : eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    std::string_view value = line.substr(1, line.size() - 2);
    if (value.find('"') != std::string_view::npos || value.find('\\') != std::string_view::npos) continue;
    // the format allows a path relative to the home folder or an absolute one, nothing else
    if (value.starts_with("$HOME/") || value == "$HOME") {
      if (home.empty()) continue;
      // Dropping the five characters of "$HOME" keeps the slash: with home "/home/a",
      // "$HOME/Files" becomes "/home/a/Files".
      found = home + std::string(value.substr(5));
    } else if (value.starts_with('/')) {
      found = std::string(value);
    }
  }
  return found;
}

std::string downloadsDir() {
  std::string home = envText("HOME");
  // The user's own Downloads folder, as the desktop's file manager names it.
  std::string config = envText("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, so the lookup uses .config under the home folder.
  bool configSet = config.starts_with('/');
  fs::path configDir = configSet ? pathFromUtf8(config) : pathFromUtf8(home) / ".config";
  if (!home.empty() || configSet) {
    std::ifstream in(configDir / "user-dirs.dirs", std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened leaves the text empty, which leads to the fallbacks below.
    text << in.rdbuf();
    if (auto dir = xdgDownloadDir(text.str(), home)) return *dir;
  }
  if (!home.empty()) return utf8Of(pathFromUtf8(home) / "Downloads");
  std::error_code ec;
  return utf8Of(fs::temp_directory_path(ec));
}

FileHandle createNewFile(const std::string& path) {
  // O_EXCL also refuses a symbolic link planted under the name.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    // Closing and unlinking may change errno, so the cause is kept for the caller.
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = err;
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  return FileHandle(f);
}

}  // namespace vq
