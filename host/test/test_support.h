// Shared helpers for the host's unit tests: a private data folder and a settable clock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "wire.h"

namespace vq::test {

// A fresh data folder named by VQ_DATA_DIR for the life of the fixture.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vq-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ + "/data";
    setenv("VQ_DATA_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VQ_DATA_DIR");
    std::filesystem::remove_all(root_);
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

// A clock the test moves by hand.
struct FakeClock {
  TimePoint t = TimePoint{} + std::chrono::hours(24 * 365 * 50);
  auto fn() {
    return [this] { return t; };
  }
  void advance(std::chrono::milliseconds d) { t += d; }
};

inline std::string readSourceFile(const std::string& rel) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vq::test
