// The real loopback service on a free port, driven by real HTTP requests, with a recording
// desktop shell, a hand-moved clock and a temporary home folder for downloads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/json_text.h"
#include "service/http_lib.h"
#include "service/service.h"
#include "test/fake_scheduler.h"
#include "test/recording_platform.h"
#include "test/test_support.h"

namespace vq::test {

// A loopback port nobody listens on right now.
inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Holds a loopback port busy for its lifetime, as another program would.
struct BusyPort {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  BusyPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~BusyPort() { ::close(fd); }
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
};

inline constexpr const char* kTestPage =
    "<!doctype html><html><head><title>Velquin</title></head><body><head></head></body></html>";

class ServiceTest : public DataDirTest {
 protected:
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

  void SetUp() override {
    DataDirTest::SetUp();
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    home_ = root_ + "/home";
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);

    app = std::make_unique<App>();
    app->now = clock.fn();
    app->steadyNow = clock.steadyFn();
    app->scheduler = &sched;
    app->platform = &shell;
    app->cfg.Token = kToken;
    app->cfg.Port = freePort();
    start();
  }

  void TearDown() override {
    finish();
    if (oldHome_.empty())
      unsetenv("HOME");
    else
      setenv("HOME", oldHome_.c_str(), 1);
    DataDirTest::TearDown();
  }

  void start() {
    ServiceOptions opts;
    opts.page = kTestPage;
    opts.quit = [this] { ++quitCalls; };
    opts.ports = {};
    Listening l = listen(*app, opts);
    ASSERT_TRUE(l.service) << l.error;
    svc = std::move(l.service);
    server = std::thread([s = svc.get()] { serve(*s); });
    // Requests wait in the listen queue until serve accepts them, so no start-up wait is needed.
  }

  void finish() {
    if (!svc) return;
    stop(*svc);
    server.join();
    svc.reset();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", svc->port);
    c.set_read_timeout(60, 0);
    return c;
  }
  httplib::Headers auth() const { return {{"X-VQ-Token", kToken}}; }

  httplib::Result get(const std::string& path, const httplib::Headers& h = {}) {
    return client().Get(path, h);
  }
  httplib::Result post(const std::string& path, const std::string& body, const httplib::Headers& h = {}) {
    return client().Post(path, h, body, "application/json");
  }

  // One command through "/api/c"; its answer (status 200 expected).
  std::string command(const std::string& c, const std::string& d = "") {
    auto res = post("/api/c", dumpJson(ojson{{"c", c}, {"d", d}}), auth());
    EXPECT_TRUE(res) << "no answer for " << c;
    if (!res) return "<no answer>";
    EXPECT_EQ(res->status, 200) << c;
    sched.run();  // the shell calls the command started
    return res->body;
  }

  // The poll with this JSON body; its reply text.
  std::string pollWith(const std::string& body) {
    auto res = post("/api/poll", body, auth());
    EXPECT_TRUE(res);
    if (!res) return "<no answer>";
    EXPECT_EQ(res->status, 200);
    sched.run();
    return res->body;
  }

  std::string downloads() const { return home_ + "/Downloads/Velquin"; }

  FakeClock clock;
  FakeScheduler sched{clock};
  RecordingPlatform shell;
  std::unique_ptr<App> app;
  std::unique_ptr<Service> svc;
  std::thread server;
  std::atomic<int> quitCalls{0};
  std::string home_, oldHome_;
};

}  // namespace vq::test
