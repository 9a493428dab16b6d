// File steps on Windows. Paths are UTF-8 throughout the host and widened only here, at the
// system's edge. The user's profile folders are private to the user already, so folders get
// no extra access rules.
#include <shlobj.h>
#include <windows.h>

#include <filesystem>

#include "core/files.h"
#include "platform/wide_windows.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using FileHandleW = std::unique_ptr<void, HandleCloser>;

std::wstring joinW(const std::string& dir, const std::string& name) {
  return (fs::path(widen(dir)) / fs::path(widen(name))).wstring();
}

}  // namespace

std::string envText(const char* name) {
  const wchar_t* v = _wgetenv(widen(name).c_str());
  return v ? narrow(v) : "";
}

std::string userConfigDir() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path) out = narrow(path);
  CoTaskMemFree(path);
  if (out.empty()) {
    out = envText("APPDATA");
  }
  return out;
}

void makePrivateDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(fs::path(widen(dir)), ec);
}

void makePublicDir(const std::string& dir) { makePrivateDir(dir); }

bool replaceFile(const std::string& dir, const std::string& name, const std::string& tmpName,
                 const std::string& text, unsigned /*mode*/) {
  std::wstring tmp = joinW(dir, tmpName);
  bool ok = true;
  {
    FileHandleW f(
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (f.get() == INVALID_HANDLE_VALUE) return false;
    for (size_t done = 0; ok && done < text.size();) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 30));
      DWORD wrote = 0;
      if (!WriteFile(f.get(), text.data() + done, chunk, &wrote, nullptr) || wrote == 0)
        ok = false;
      else
        done += wrote;
    }
    ok = FlushFileBuffers(f.get()) && ok;
  }
  if (!ok) {
    DeleteFileW(tmp.c_str());  // a half-written file never replaces the good one
    return false;
  }
  return MoveFileExW(tmp.c_str(), joinW(dir, name).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace vq
