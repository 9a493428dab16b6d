// The loopback HTTP service between the host and its page: the page document and its icon at
// "/", and the page's API under "/api/" (poll, inbox, goodbye, commands, log) together with
// "show" and "quit" for a second copy of the host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"

namespace vq {

class LoopbackServer;

// The fallback loopback ports, tried in this order after the configured one.
inline const std::vector<int> kPorts = {47821, 47822, 47823, 47824};

struct ServiceOptions {
  std::string_view page;       // the page document served at "/"; must outlive the service
  std::function<void()> quit;  // the orderly stop, for "/api/quit"
  std::vector<int> ports = kPorts;
};

struct Service {
  App& app;
  ServiceOptions opts;
  int port = 0;  // the bound port
  std::unique_ptr<LoopbackServer> http;

  Service(App& a, ServiceOptions o);
  ~Service();
};

struct Listening {
  std::unique_ptr<Service> service;  // none when no candidate port could be bound
  std::string error;                 // then: why the last candidate failed
};

// Binds 127.0.0.1 on the configured port (when not 0), else the first free one of
// opts.ports, and stores a changed port in the configuration.
Listening listen(App& app, ServiceOptions opts);

// Answers requests, one thread per connection, until the service fails or is stopped.
void serve(Service& s);

// Ends serve once the open connections are done; the host itself never stops its service.
void stop(Service& s);

// No request body may be longer than the largest command needs: a piece of a saved file, 768 KiB
// as 1 MiB of base64, in its JSON envelope. Longer ones are refused before they are read.
constexpr size_t kBodyMax = (1 << 20) + (16 << 10);
// What is kept of a poll's body; the rest is read and dropped, so a longer poll is cut and does
// not decode.
constexpr size_t kPollBodyMax = 1 << 20;

}  // namespace vq
