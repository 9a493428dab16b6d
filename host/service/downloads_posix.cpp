#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "service/downloads.h"

namespace vq {

namespace fs = std::filesystem;

std::string downloadsDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return (fs::path(home) / "Downloads").string();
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
