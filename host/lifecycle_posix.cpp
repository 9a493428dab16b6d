// One copy per data folder: an exclusive lock on a file there, dropped by the system when the
// process ends however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "core/config.h"
#include "core/files.h"
#include "lifecycle.h"

namespace vq {

std::optional<InstanceLock> takeInstanceLock() {
  std::string dir = dataDir();
  makePrivateDir(dir);
  std::string path = (std::filesystem::path(dir) / "VelquinDesktop.lock").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock{};  // no lock file possible: run rather than refuse
  InstanceLock lock{std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); })};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return lock;
}

}  // namespace vq
