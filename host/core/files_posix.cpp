#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/files.h"

namespace vq {

namespace fs = std::filesystem;

std::string userConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return (fs::path(home) / ".config").string();
  return {};
}

void makePrivateDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
}

void makePublicDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0755);
}

bool replaceFile(const std::string& dir, const std::string& name, const std::string& tmpName,
                 const std::string& text, unsigned mode) {
  std::string tmp = (fs::path(dir) / tmpName).string();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, static_cast<mode_t>(mode));  // also resets what an older temporary file had
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());  // a half-written file never replaces the good one
    return false;
  }
  return ::rename(tmp.c_str(), (fs::path(dir) / name).c_str()) == 0;
}

}  // namespace vq
