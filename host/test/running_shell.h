// The Linux shell's Run on a thread of its own, ended by Exit when the test is done. Wait for a
// sign that Run is under way before leaving: Exit before Run ends the whole process.
#pragma once

#include <thread>

#include "core/app.h"
#include "platform/platform_linux.h"

namespace vq::test {

struct RunningShell {
  linuxPlatform& shell;
  std::thread thread;
  RunningShell(linuxPlatform& s, App& app) : shell(s), thread([&s, &app] { s.Run(app); }) {}
  ~RunningShell() {
    shell.Exit();
    thread.join();
  }
  RunningShell(const RunningShell&) = delete;
  RunningShell& operator=(const RunningShell&) = delete;
};

}  // namespace vq::test
