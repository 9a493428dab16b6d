// Shared helpers for the host's unit tests: a private data folder and a settable clock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "relay/wire.h"

namespace vq::test {

// Sets (or, with an empty value, removes) an environment variable of this process.
inline void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  if (value.empty())
    unsetenv(name.c_str());
  else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

// A new, empty folder of this test's own under the system's temporary folder.
inline std::string makeTempDir() {
#ifdef _WIN32
  static int seq = 0;
  for (;;) {
    auto p = std::filesystem::temp_directory_path() /
             ("vq-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++seq));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) return p.generic_string();
  }
#else
  char tmpl[] = "/tmp/vq-test-XXXXXX";
  return mkdtemp(tmpl);
#endif
}

// A fresh data folder named by VQ_DATA_DIR for the life of the fixture.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempDir();
    dir_ = root_ + "/data";
    setEnv("VQ_DATA_DIR", dir_);
  }
  void TearDown() override {
    setEnv("VQ_DATA_DIR", "");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir_);
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string root_, dir_;
};

// The host's two clocks, moved by hand: advance() is time passing, moveWall() is the user or
// the network setting the wall clock.
struct FakeClock {
  TimePoint t = TimePoint{} + std::chrono::hours(24 * 365 * 50);
  SteadyPoint steady = SteadyPoint{} + std::chrono::hours(1000);
  auto fn() {
    return [this] { return t; };
  }
  auto steadyFn() {
    return [this] { return steady; };
  }
  void advance(std::chrono::milliseconds d) {
    t += d;
    steady += d;
  }
  void moveWall(std::chrono::milliseconds d) { t += d; }
};

inline std::string readSourceFile(const std::string& rel) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vq::test
