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

namespace httplib {
class Server;
}

namespace vq {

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
  std::unique_ptr<httplib::Server> http;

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

// Answers requests, one task per connection, until the service fails or is stopped.
void serve(Service& s);

// Ends serve once the open connections are done; the host itself never stops its service.
void stop(Service& s);

// Upper bounds on what is read of a body; the rest is read and dropped, so what is kept of a
// longer body is cut and does not decode.
constexpr size_t kPollBodyMax = 1 << 20;
constexpr size_t kCommandBodyMax = 64 << 20;

}  // namespace vq
