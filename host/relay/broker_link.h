// One MQTT session per broker over the WebSocket client, and the loop that keeps it up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "net/stream.h"
#include "relay/ws.h"

namespace vq {

// What a broker link needs from outside; tests replace the parts they drive.
struct BrokerLinkDeps {
  std::function<net::Result<std::shared_ptr<wsConn>>(const std::string& url)> dial;  // empty: dialWS
  // Hands on every PUBLISH payload (intake: reassembly, opening, handling).
  std::function<void(App&, const std::string& topic, ByteView payload)> deliver;
  std::chrono::milliseconds pingEvery{std::chrono::seconds(25)};
  std::chrono::milliseconds noChatsWait{std::chrono::seconds(2)};
  // Waits up to d; true when the host is quitting. Empty: the quit signal.
  std::function<bool(std::chrono::milliseconds)> wait;
  // Runs one session; empty: session() below.
  std::function<net::Error(const std::string& url, const std::vector<std::string>& topics, long long gen)>
      runSession;
};

// One connection from dial to close. No error when it closed because the rooms changed.
net::Error session(App& app, const std::string& url, const std::vector<std::string>& topics, long long gen,
                   const BrokerLinkDeps& deps);

// Retry delay after a session. A broker that comes back after a short outage (all of them
// down for a minute, say) is found again within 4 s: for the first five minutes of failing
// the delay grows 1, 2, 4 and stays at 4 s. A broker down longer is asked less and less
// often, the delay doubling up to 96 s. A session that lasted over a minute starts again
// from 1 s.
struct RetryDelay {
  std::chrono::seconds next{1};
  std::chrono::seconds failing{0};  // how long this broker has been failing, as waited so far
  std::chrono::seconds afterSession(std::chrono::steady_clock::duration lasted);
};

// Runs sessions against one broker until the host quits.
void brokerLoop(App& app, const std::string& url, BrokerLinkDeps deps);

}  // namespace vq
