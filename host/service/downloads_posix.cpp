#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "service/downloads.h"

namespace vq {

namespace fs = std::filesystem;

std::optional<std::string> xdgDownloadDir(std::string_view dirsFile, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  std::optional<std::string> found;
  while (!dirsFile.empty()) {
    size_t eol = dirsFile.find('\n');
    std::string_view line = dirsFile.substr(0, eol);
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
      found = home + std::string(value.substr(5));
    } else if (value.starts_with('/')) {
      found = std::string(value);
    }
  }
  return found;
}

std::string downloadsDir() {
  const char* homeEnv = std::getenv("HOME");
  std::string home = homeEnv && *homeEnv ? homeEnv : "";
  // The user's own Downloads folder, as the desktop's file manager names it.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path configDir = config && *config == '/' ? fs::path(config) : fs::path(home) / ".config";
  if (!home.empty() || (config && *config == '/')) {
    std::ifstream in(configDir / "user-dirs.dirs", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (auto dir = xdgDownloadDir(text.str(), home)) return *dir;
  }
  if (!home.empty()) return (fs::path(home) / "Downloads").string();
  std::error_code ec;
  return fs::temp_directory_path(ec).string();
}

FileHandle createNewFile(const std::string& path) {
  // O_EXCL also refuses a symbolic link planted under the name.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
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
