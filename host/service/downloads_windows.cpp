// Saving on Windows: the profile's Downloads folder and exclusive creation with CreateFileW,
// whose CREATE_NEW refuses any name that is there already, links included.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/wide_windows.h"
#include "service/downloads.h"

namespace vq {

namespace fs = std::filesystem;

std::string downloadsDir() {
  if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home && *home)
    return narrow((fs::path(home) / L"Downloads").wstring());
  std::error_code ec;
  return narrow(fs::temp_directory_path(ec).wstring());
}

FileHandle createNewFile(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    errno = (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) ? EEXIST : EACCES;
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(widen(path).c_str());
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "w+b");
  if (!f) {
    _close(fd);  // also closes the handle
    DeleteFileW(widen(path).c_str());
    errno = EMFILE;
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  return FileHandle(f);
}

}  // namespace vq
