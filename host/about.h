// Facts about this installation that the page shows in its About box.
#pragma once

#include <string>

namespace vq {

// The build date shown to the user.
inline constexpr const char* kBuildDate = "28 Nov 2026";
inline constexpr const char* kVersion = "v1";

// The operating system's name and version, e.g. "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)".
std::string osVersion();

// The running executable's path as the system reports it; empty when it cannot tell.
std::string runningExe();

}  // namespace vq
