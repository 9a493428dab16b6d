#include "lifecycle.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/files.h"
#include "core/log.h"
#include "core/task_group.h"
#include "relay/broker_link.h"
#include "relay/intake.h"
#include "relay/janitor.h"
#include "relay/presence.h"
#include "service/http_lib.h"
#include "service/open.h"
#include "service/page_embed.h"
#include "service/service.h"

namespace vq {

namespace fs = std::filesystem;

namespace {
// How long quitting gives the byes, and then the tasks to end.
constexpr auto kByeBudget = std::chrono::milliseconds(1500);
constexpr auto kJoinLimit = std::chrono::milliseconds(3000);
}  // namespace

const std::vector<std::string> kDefaultBrokers = {
    "wss://broker.emqx.io:8084/mqtt",
    "wss://broker.hivemq.com:8884/mqtt",
    "wss://test.mosquitto.org:8081",
};

std::vector<std::string> brokersFromEnv() {
  const char* env = std::getenv("VQ_BROKERS");
  if (!env || !*env) return kDefaultBrokers;
  std::vector<std::string> out;
  std::string_view rest = env;
  for (;;) {
    size_t comma = rest.find(',');
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

const char* const kExtractFirst =
    "Please extract Velquin first.\n\nIt looks like it was opened straight from the ZIP file. Keep "
    "README.txt "
    "next to Velquin.exe.\n\n1. Close this message.\n2. Right-click the ZIP file and choose \"Extract "
    "All...\".\n3. Open the extracted Velquin folder and start Velquin.exe.";

bool samePathIgnoringCase(std::string a, std::string b) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  };
  lower(a);
  lower(b);
  return a == b;
}

bool notExtracted(const std::string& self) {
  std::error_code ec;
  return !fs::exists(pathFromUtf8(self).parent_path() / "README.txt", ec);
}

bool askRunning(const std::string& path) {
  Config c = loadConfig();
  std::vector<int> ports;
  if (c.Port != 0) ports.push_back(static_cast<int>(c.Port));
  ports.insert(ports.end(), kPorts.begin(), kPorts.end());
  for (int port : ports) {
    if (port == 0) continue;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(2));
    client.set_write_timeout(std::chrono::seconds(2));
    auto res = client.Get("/api/" + path, {{"X-VQ-Token", c.Token}});
    if (res && res->status == 200) return true;
  }
  return false;
}

std::optional<InstanceLock> becomeTheOnlyCopy(const std::string& self, bool background) {
  for (int attempt = 0;; ++attempt) {
    if (auto lock = takeInstanceLock()) return lock;
    Config running = loadConfig();
    if (attempt == 0 && !samePathIgnoringCase(running.ExePath, self)) {
      askRunning("quit");  // a copy from another folder makes way for this one
      std::this_thread::sleep_for(std::chrono::seconds(2));
      continue;
    }
    if (!background) askRunning("show");
    return std::nullopt;
  }
}

void setUpOrFollowAMove(const std::string& self, const std::function<bool(const std::string&, bool)>& setup) {
  Config cfg = loadConfig();
  if (cfg.SetupDone && !samePathIgnoringCase(cfg.ExePath, self)) {
    setup(self, false);
  } else if (!cfg.SetupDone && setup(self, true)) {
    cfg = loadConfig();
    cfg.SetupDone = true;
  }
  cfg.ExePath = self;
  saveConfigFile(cfg);
}

void Quit(App& app) {
  // The menu and "/api/quit" may ask at the same moment, each on a thread of its own: only the
  // first stops the host. A second one must touch nothing, since the first one's stop soon
  // tears down the shell and the state.
  if (app.quitting.exchange(true)) return;
  sayBye(app, kByeBudget);
  app.quit.close();
  if (app.platform) {
    app.platform->RingStop();
    app.platform->Exit();
  }
}

int runApp(App& app, bool background) {
  std::vector<std::string> brokers = brokersFromEnv();
  ServiceOptions opts;
  opts.page = pageDocument();
  opts.quit = [&app] { Quit(app); };
  Listening bound = listen(app, std::move(opts));
  if (!bound.service) app.platform->Fatal("Velquin could not start its local service: " + bound.error);
  {
    std::lock_guard lock(app.mu);
    app.saveConfigLocked();
  }
  TaskGroup tasks;
  tasks.start([&] { serve(*bound.service); });
  tasks.start([&] { janitor(app); });
  tasks.start([&] { helloLoop(app); });
  BrokerLinkDeps deps;
  deps.deliver = deliver;
  for (const auto& url : brokers) tasks.start([&app, url, deps] { brokerLoop(app, url, deps); });
  if (!background) {
    std::thread([&app] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Open(app, "");
    }).detach();
  }
  app.platform->Run(app);
  // The shell has ended: every loop ends on the quit signal, the service on its stop. The state
  // they share goes only after all of them have ended; a task still stuck then (a broker that
  // takes its time to refuse a connection) is not waited for: the process ends around it.
  app.quit.close();
  stop(*bound.service);
  if (!tasks.joinWithin(kJoinLimit)) {
    logLine("quit: " + std::to_string(tasks.running()) + " tasks still busy; ending without them");
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace vq
