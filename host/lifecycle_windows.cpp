// One copy per user logon: a named mutex in the logon's own namespace. Its handle stays open for
// the life of the process; the system drops it when the process ends however it ends.
#include <windows.h>

#include "lifecycle.h"

namespace vq {

std::optional<InstanceLock> takeInstanceLock() {
  HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\VelquinDesktop");
  DWORD err = GetLastError();
  if (!h) return InstanceLock{};  // no mutex possible: run rather than refuse
  InstanceLock lock{std::shared_ptr<void>(h, [](void* p) { CloseHandle(p); })};
  if (err == ERROR_ALREADY_EXISTS) return std::nullopt;
  return lock;
}

}  // namespace vq
