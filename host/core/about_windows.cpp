// The Windows version as the page's About box shows it. RtlGetVersion tells the true version;
// GetVersionEx would answer what the compatibility settings pretend.
#include <windows.h>

#include <string>

#include "core/about.h"
#include "platform/wide_windows.h"

namespace vq {

std::string osVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);  // 276 bytes
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn =
      ntdll
          ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
          : nullptr;
  if (!fn || fn(&info) != 0) return windowsVersionText(0, 0);
  return windowsVersionText(info.dwMajorVersion, info.dwBuildNumber);
}

std::string runningExe() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return narrow(buf);
}

}  // namespace vq
