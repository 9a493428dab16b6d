// Desktop commands for tests: small shell scripts in a private bin folder, first and alone on
// PATH, that log the arguments they were given and answer as the test scripts them. HOME, the
// XDG folders and the data folder point into the same private tree.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test/test_support.h"

namespace vq::test {

using Call = std::vector<std::string>;  // the command's name, then its arguments
using Calls = std::vector<Call>;

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls cond until it holds or the limit passes; the limit only bounds a failing test.
inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class StubShellTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    bin_ = root_ + "/bin";
    home_ = root_ + "/home";
    log_ = root_ + "/calls.log";
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(home_);
    std::ofstream(log_).close();
    for (const char* var : {"PATH", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* v = getenv(var);
      saved_.push_back({var, v ? std::optional<std::string>(v) : std::nullopt});
    }
    setenv("PATH", bin_.c_str(), 1);
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_DATA_DIRS", (root_ + "/share").c_str(), 1);
  }
  void TearDown() override {
    for (auto& [var, value] : saved_) {
      if (value)
        setenv(var.c_str(), value->c_str(), 1);
      else
        unsetenv(var.c_str());
    }
    DataDirTest::TearDown();
  }

  // A stub named name: logs one record of its arguments, then runs body (shell text).
  void stub(const std::string& name, const std::string& body = "") {
    std::string path = bin_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "PATH=/usr/bin:/bin\n"
                        << "us=$(printf '\\037')\n"
                        << "rec='" << name << "'\n"
                        << "for a in \"$@\"; do rec=\"$rec$us$a\"; done\n"
                        << "printf '%s\\036\\n' \"$rec\" >> '" << log_ << "'\n"
                        << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  // The records so far, oldest first.
  Calls calls() const {
    Calls out;
    std::string text = readText(log_);
    size_t start = 0;
    for (size_t end; (end = text.find("\x1e\n", start)) != std::string::npos; start = end + 2) {
      Call call;
      std::string rec = text.substr(start, end - start);
      size_t from = 0;
      for (size_t sep; (sep = rec.find('\x1f', from)) != std::string::npos; from = sep + 1)
        call.push_back(rec.substr(from, sep - from));
      call.push_back(rec.substr(from));
      out.push_back(std::move(call));
    }
    return out;
  }
  Calls callsOf(const std::string& name) const {
    Calls out;
    for (auto& c : calls())
      if (c[0] == name) out.push_back(c);
    return out;
  }
  bool waitForCalls(const std::string& name, size_t count) {
    return eventually([&] { return callsOf(name).size() >= count; });
  }
  // An empty file at a path under the private tree.
  std::string touch(const std::string& rel) {
    std::string path = root_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path).close();
    return path;
  }

  std::string bin_, home_, log_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vq::test
