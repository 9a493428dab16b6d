// The host's start and stop: one copy per user, asking a running copy to show itself or to
// quit, the start order of the background tasks, and the orderly stop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app.h"

namespace vq {

// The broker list: three public MQTT-over-WebSocket brokers, the same as the page's.
extern const std::vector<std::string> kDefaultBrokers;

// VQ_BROKERS split at every comma (pieces kept as they are), else the defaults.
std::vector<std::string> brokersFromEnv();

// True when no README.txt sits beside the executable: it runs from an unextracted archive.
bool notExtracted(const std::string& self);

// Asks a running copy over its loopback service to perform path ("show" or "quit");
// true when one answered 200. Each attempt is limited to 2 s.
bool askRunning(const std::string& path);

// Holds the one-copy lock of this user's data folder for the life of the process.
struct InstanceLock {
  int fd = -1;
  InstanceLock() = default;
  InstanceLock(InstanceLock&& o) noexcept : fd(o.fd) { o.fd = -1; }
  InstanceLock& operator=(InstanceLock&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~InstanceLock();
};
// Nothing when another copy holds it.
std::optional<InstanceLock> takeInstanceLock();

// Says goodbye on every chat, ends the loops, stops sounds and ends the shell's loop.
void Quit(App& app);

// Starts the service and the background tasks, then runs the shell on this thread.
int runApp(App& app, bool background);

}  // namespace vq
