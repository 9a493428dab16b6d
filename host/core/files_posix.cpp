/*
 * Looks up environment texts and the configuration folder, makes folders with a fixed mode, and
 * replaces a file in one step. The folder makers ignore errors, while replaceFile reports them: it
 * writes a temporary file, flushes and closes it, and renames it once all of that has succeeded.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/files.h"

namespace vq {

namespace fs = std::filesystem;

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string userConfigDir() {
  // A relative path is passed over, as the XDG base directory rules ask, and HOME is tried next.
  if (std::string xdg = envText("XDG_CONFIG_HOME"); !xdg.empty() && pathFromUtf8(xdg).is_absolute())
    return xdg;
  if (std::string home = envText("HOME"); !home.empty()) return utf8Of(pathFromUtf8(home) / ".config");
  return {};
}

void makePrivateDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(pathFromUtf8(dir), ec);
  ::chmod(dir.c_str(), 0700);
}

void makePublicDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(pathFromUtf8(dir), ec);
  ::chmod(dir.c_str(), 0755);
}

bool replaceFile(const std::string& dir, const std::string& name, const std::string& tmpName,
                 const std::string& text, unsigned mode) {
  std::string tmp = utf8Of(pathFromUtf8(dir) / tmpName);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, static_cast<mode_t>(mode));  // also resets what an older temporary file had
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
  // repeated.
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The call stands before ok so that it runs even after a failed write; the same order below
  // makes sure fd gets closed.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());  // a half-written file never replaces the good one
    return false;
  }
  return ::rename(tmp.c_str(), utf8Of(pathFromUtf8(dir) / name).c_str()) == 0;
}

}  // namespace vq
