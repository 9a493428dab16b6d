#include "service/service.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/log.h"
#include "service/commands.h"
#include "service/http_lib.h"
#include "service/icon_data.h"
#include "service/jsqr_embed.h"
#include "service/open.h"
#include "service/peer_owner.h"
#include "service/service_checks.h"
#include "service/service_page.h"
#include "service/service_poll.h"
#include "service/service_requests.h"
#include "service/service_screen.h"
#include "service/service_server.h"
#include "service/service_stream.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace vq {

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr auto kHeadWait = std::chrono::seconds(10);
constexpr time_t kReadWaitSeconds = 10;
// Between requests a connection stays open; the page polls every 1.5 s.
constexpr time_t kIdleSeconds = 120;
// Enough for the page's polls and saves in a few windows, with room for the icon and the page.
constexpr size_t kMaxConnections = 64;
constexpr size_t kRequestsPerConnection = size_t{1} << 30;
constexpr auto kQuitDelay = std::chrono::milliseconds(200);

// SO_REUSEADDR lets the host bind again right after a restart; unlike the library's default
// it does not add SO_REUSEPORT, which would let a second process share the port. The listening
// socket stays out of the programs the host starts.
void socketOptions(socket_t sock) {
  keepFromChildren(sock);
#ifdef _WIN32
  BOOL yes = TRUE;
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

// A request's body as the handler may read it: once, or not at all (then it is drained after the
// answer, so the next request on the connection starts where it should).
struct Body {
  const httplib::ContentReader* reader = nullptr;
  bool taken = false;
};

// Reads up to max bytes of the body and drops the rest, so the connection stays in step.
std::string readBody(const httplib::Request& req, Body* in, size_t max) {
  std::string body;
  if (!in || !in->reader || req.is_multipart_form_data()) return body;  // no JSON there
  const httplib::ContentReader* reader = in->reader;
  in->taken = true;
  const std::string length = req.get_header_value("Content-Length");
  size_t announced = 0;
  if (std::from_chars(length.data(), length.data() + length.size(), announced).ec == std::errc{})
    body.reserve(std::min(announced, max));
  (*reader)([&](const char* data, size_t n) {
    if (body.size() < max) body.append(data, std::min(n, max - body.size()));
    return true;
  });
  return body;
}

void forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("forbidden\n", kPlainText);
}

struct Guard {
  long long port;
  std::string token;
};

Guard guardOf(App& app) {
  std::lock_guard lock(app.mu);
  return {app.cfg.Port, app.cfg.Token};
}

void servePage(const Service& s, const std::string& path, const std::string& token, httplib::Response& res) {
  if (path == "/") {
    const char* extra = std::getenv("VQ_TEST_INJECT");
    std::string html = pageWithRecord(s.opts.page, desktopRecord(token, extra ? extra : ""));
    res.set_header("Cache-Control", "no-store");
    // The page holds the token: no other site may frame it or learn its address.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(std::move(html), "text/html; charset=utf-8");
  } else if (path == "/icon.png") {
    std::string_view png = iconPNG();
    res.set_content(png.data(), png.size(), "image/png");
  } else if (path == "/jsqr.js") {
    // The QR decoder the page loads when the browser has none of its own; the page checks it
    // against its integrity digest. The page asks with the version in the query, so a browser
    // may keep this copy as long as it likes.
    std::string_view js = jsqrScript();
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(js.data(), js.size(), "text/javascript; charset=utf-8");
  } else {
    res.status = 404;
    res.set_content("404 page not found", kPlainText);
  }
}

void handle(Service& s, const httplib::Request& req, httplib::Response& res, Body* reader) {
  App& app = s.app;
  const Guard guard = guardOf(app);
  const std::string host = req.get_header_value("Host");
  const std::string& path = req.path;
  auto authorized = [&] {
    return okToken(host, req.get_header_value("X-VQ-Token"), req.get_param_value("t"), guard.port,
                   guard.token);
  };

  if (path == "/api/bye") {  // a beacon: always an empty 200
    if (authorized()) bye(app);
    return;
  }
  if (path == "/api/poll") {
    if (!authorized()) return forbid(res);
    res.set_content(poll(app, decodePoll(readBody(req, reader, kPollBodyMax))), kJson);
    return;
  }
  if (path == "/api/inbox") {
    if (!authorized()) return forbid(res);
    InboxRead read;
    read.since = parseSince(req.get_param_value("since"));
    if (req.has_param("after")) read.after = parseSince(req.get_param_value("after"));
    read.run = req.get_param_value("run").substr(0, 40);
    res.set_header("X-VQ-Run", app.inboxRun);  // set once at start, never changed
    res.set_content(inboxReply(app, read), kJson);
    return;
  }
  if (path == "/api/c") {
    if (!authorized()) return forbid(res);
    auto command = decodeCommand(readBody(req, reader, kBodyMax));
    if (!command) {
      res.status = 400;
      res.set_content("bad", kPlainText);
      return;
    }
    res.set_content(cmd(app, command->c, command->d), kPlainText);
    return;
  }
  if (path == "/api/diag") {
    if (!authorized()) return forbid(res);
    res.set_content(diagLog().text(), kPlainText);
    return;
  }
  if (path == "/api/show") {
    if (!authorized()) return forbid(res);
    app.scheduler->spawn([&app] { Open(app, ""); });
    res.set_content("ok", kPlainText);
    return;
  }
  if (path == "/api/quit") {
    if (!authorized()) return forbid(res);
    if (s.opts.quit) app.scheduler->after(kQuitDelay, s.opts.quit);
    res.set_content("ok", kPlainText);
    return;
  }
  if (!okHost(host, guard.port)) return forbid(res);
  servePage(s, path, guard.token, res);
}

std::optional<std::string_view> headerOf(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

// Runs once the head is read and before any of the body: a refused request is answered and its
// connection closed, so what its sender announced is never read.
bool refuseEarly(Service& s, const httplib::Request& req, httplib::Response& res) {
  const Guard guard = guardOf(s.app);
  const std::string token = req.get_header_value("X-VQ-Token"), query = req.get_param_value("t");
  const RequestHead head{req.method,
                         req.path,
                         headerOf(req, "Host").value_or(""),
                         token,
                         query,
                         headerOf(req, "Sec-Fetch-Site"),
                         headerOf(req, "Sec-Fetch-Dest"),
                         headerOf(req, "Content-Length")};
  auto refusal = screen(head, guard.port, guard.token, kBodyMax);
  if (!refusal) return false;
  res.status = refusal->status;
  res.set_content(std::string(refusal->body), std::string(refusal->contentType));
  res.set_header("Connection", "close");
  closeAfterThisAnswer();
  return true;
}

void route(Service& s) {
  LoopbackServer& http = *s.http;
  http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    return refuseEarly(s, req, res) ? httplib::Server::HandlerResponse::Handled
                                    : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" before its body learns of a refusal instead.
  http.set_expect_100_continue_handler([&s](const httplib::Request& req, httplib::Response& res) {
    return refuseEarly(s, req, res) ? res.status : 100;
  });
  // Every method is answered the same way on every path.
  auto plain = [&s](const httplib::Request& req, httplib::Response& res) { handle(s, req, res, nullptr); };
  auto withBody = [&s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
    Body body{&r};
    handle(s, req, res, &body);
    if (body.taken) return;
    // Drained, never kept: its length was checked before it was read.
    auto drop = [](const char*, size_t) { return true; };
    if (req.is_multipart_form_data())
      r([](const httplib::MultipartFormData&) { return true; }, drop);
    else
      r(drop);
  };
  const std::string any = ".*";
  http.Get(any, plain);
  http.Options(any, plain);
  http.Post(any, withBody);
  http.Put(any, withBody);
  http.Patch(any, withBody);
  http.Delete(any, withBody);
}

}  // namespace

Service::Service(App& a, ServiceOptions o)
    : app(a), opts(std::move(o)), http(std::make_unique<LoopbackServer>(kHeadWait, kMaxConnections)) {
  http->set_socket_options(socketOptions);
  http->admit = admitSameUser;  // loopback is shared by every account on the machine
  http->set_read_timeout(kReadWaitSeconds, 0);
  http->set_keep_alive_timeout(kIdleSeconds);
  http->set_keep_alive_max_count(kRequestsPerConnection);  // only named in the Keep-Alive header
  http->set_payload_max_length(kBodyMax);
  http->set_tcp_nodelay(true);
  route(*this);
}

Service::~Service() = default;

Listening listen(App& app, ServiceOptions opts) {
  std::vector<long long> candidates;
  {
    std::lock_guard lock(app.mu);
    if (app.cfg.Port != 0) candidates.push_back(app.cfg.Port);
  }
  candidates.insert(candidates.end(), opts.ports.begin(), opts.ports.end());

  Listening out;
  for (long long candidate : candidates) {
    const int port = candidate > 0 && candidate <= 65535 ? static_cast<int>(candidate) : 0;
    if (port == 0) {
      out.error = "listen tcp 127.0.0.1:" + std::to_string(candidate) + ": invalid port";
      continue;
    }
    auto service = std::make_unique<Service>(app, opts);
    errno = 0;
    if (!service->http->bind_to_port("127.0.0.1", port)) {
      int err = errno;
      out.error = "listen tcp 127.0.0.1:" + std::to_string(port) + ": " +
                  (err ? std::strerror(err) : "cannot bind the address");
      continue;
    }
    service->port = port;
    {
      std::lock_guard lock(app.mu);
      if (app.cfg.Port != port) {
        app.cfg.Port = port;
        app.saveConfigLocked();
      }
    }
    out.service = std::move(service);
    out.error.clear();
    return out;
  }
  return out;
}

void serve(Service& s) {
  logLine("local service on http://127.0.0.1:" + std::to_string(s.port) + "/");
  if (!s.http->listen_after_bind()) logLine("local service stopped: the listening socket failed");
}

void stop(Service& s) { s.http->stopAll(); }

}  // namespace vq
