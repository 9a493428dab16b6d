// The host's start and stop: one copy per user, asking a running copy to show itself or to
// quit, the start order of the background tasks, and the orderly stop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"

namespace vq {

// The broker list: three public MQTT-over-WebSocket brokers, the same as the page's.
extern const std::vector<std::string> kDefaultBrokers;

// VQ_BROKERS split at every comma (pieces kept as they are), else the defaults.
std::vector<std::string> brokersFromEnv();

// Told when the executable runs from an unextracted archive.
extern const char* const kExtractFirst;

// Whether two paths name the same executable, letter case ignored (Windows paths ignore it;
// a moved copy must not count as another program because of it).
bool samePathIgnoringCase(std::string a, std::string b);

// True when no README.txt sits beside the executable: it runs from an unextracted archive.
bool notExtracted(const std::string& self);

// Asks a running copy over its loopback service to perform path ("show" or "quit");
// true when one answered 200. Each attempt is limited to 2 s.
bool askRunning(const std::string& path);

// Holds the one-copy lock for the life of the process: a lock file in the data folder on
// Linux, the user's named mutex on Windows. Released when the last copy of it goes.
struct InstanceLock {
  std::shared_ptr<void> held;
};
// Nothing when another copy holds it.
std::optional<InstanceLock> takeInstanceLock();

// The one-copy rule at start: takes the lock, or, when another copy holds it, asks a copy
// from another folder to quit and tries once more 2 s later, else asks the running copy to
// show itself (unless background) and gives nothing: this process should end.
std::optional<InstanceLock> becomeTheOnlyCopy(const std::string& self, bool background);

// Runs setup with its question until the user accepts it once, and silently again when the
// executable has moved since; then records self as the executable's path.
void setUpOrFollowAMove(const std::string& self,
                        const std::function<bool(const std::string&, bool ask)>& setup);

// Says goodbye on every chat, ends the loops, stops sounds and ends the shell's loop.
void Quit(App& app);

// Starts the service and the background tasks, then runs the shell on this thread.
int runApp(App& app, bool background);

}  // namespace vq
