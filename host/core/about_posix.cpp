/*
 * Builds the system's name with its kernel release and finds the executable's path through /proc.
 * Failures shorten the answer instead of raising errors: a missing distribution name becomes
 * "Linux", and a missing kernel release drops the bracketed part.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/about.h"

namespace vq {

namespace {

// PRETTY_NAME from os-release, without its quotes; empty when there is none.
std::string distributionName() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      std::string v = line.substr(12);
      // The length check keeps a lone quote from counting as both the opening and the closing one.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

}  // namespace

std::string osVersion() {
  utsname u{};
  std::string kernel = ::uname(&u) == 0 ? u.release : "";
  std::string name = distributionName();
  if (name.empty()) name = "Linux";
  return kernel.empty() ? name : name + " (kernel " + kernel + ")";
}

std::string runningExe() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no terminator and does not report truncation, so a completely filled buffer
  // counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace vq
