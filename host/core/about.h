// Facts about this installation that the page shows in its About box.
#pragma once

#include <string>

namespace vq {

// The build date shown to the user.
inline constexpr const char* kBuildDate = "28 Nov 2026";
inline constexpr const char* kVersion = "v1";

// The operating system's name and version, e.g. "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)".
std::string osVersion();

// Windows names itself by the major number, except that Windows 11 still says 10 and is told
// apart by its build number: "Windows 11 (build 22631)".
inline std::string windowsVersionText(unsigned long major, unsigned long build) {
  std::string name = (major == 10 && build >= 22000) ? "Windows 11" : "Windows " + std::to_string(major);
  return name + " (build " + std::to_string(build) + ")";
}

// The running executable's path as the system reports it; empty when it cannot tell.
std::string runningExe();

}  // namespace vq
