// Notifications through the real gdbus on a private session bus, against a small notification
// server, so that what the host writes is checked by the parser that reads it in the field.
#include <nlohmann/json.hpp>

#include "core/config.h"
#include "platform/platform_linux.h"
#include "platform/process_linux.h"
#include "test/running_shell.h"
#include "test/stub_commands.h"

namespace vq {
namespace {

using nlohmann::json;
using test::eventually;

// Logs every call as one JSON line; the method test.Control.Click clicks the latest notification.
const char* const kServer = R"PY(
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
log = open(sys.argv[1], 'a')
def note(rec):
    log.write(json.dumps(rec, ensure_ascii=False) + '\n'); log.flush()
class Server(dbus.service.Object):
    last = 0
    @dbus.service.method('org.freedesktop.Notifications', in_signature='', out_signature='as')
    def GetCapabilities(self): return ['actions', 'body', 'body-markup']
    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last = replaces or self.last + 1
        note({'m': 'Notify', 'app': app, 'replaces': int(replaces), 'icon': icon, 'summary': summary,
              'body': body, 'actions': list(actions), 'timeout': int(timeout),
              'hints': {k: (bool(v) if isinstance(v, dbus.Boolean) else str(v)) for k, v in hints.items()}})
        return self.last
    @dbus.service.method('org.freedesktop.Notifications', in_signature='u', out_signature='')
    def CloseNotification(self, id): note({'m': 'Close', 'id': int(id)})
    @dbus.service.signal('org.freedesktop.Notifications', signature='us')
    def ActionInvoked(self, id, key): pass
    @dbus.service.method('test.Control', in_signature='', out_signature='')
    def Click(self):
        self.ActionInvoked(self.last + 100, 'default')  # someone else's notification
        self.ActionInvoked(self.last, 'default')
bus = dbus.SessionBus()
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
Server(bus, '/org/freedesktop/Notifications')
GLib.MainLoop().run()
)PY";

// Runs two helper processes for each test: a private dbus-daemon and, on it, the Python
// notification server. The shell under test reaches both through the real gdbus and
// DBUS_SESSION_BUS_ADDRESS.
class LinuxNotifyBus : public test::StubShellTest {
 protected:
  void SetUp() override {
    StubShellTest::SetUp();
    auto python = proc::run({"/usr/bin/python3", "-c", "import dbus, gi"});
    // Skipping here leaves both children null, and TearDown still runs, which is why it tests each
    // pointer.
    if (!python || python->code != 0 || proc::findProgram("/usr/bin/dbus-daemon").empty() ||
        proc::findProgram("/usr/bin/gdbus").empty())
      GTEST_SKIP() << "needs dbus-daemon, gdbus and python3-dbus with python3-gi";
    // Puts the real gdbus in the folder where other tests place their stubs, so the shell picks it
    // up the same way.
    std::filesystem::create_symlink("/usr/bin/gdbus", bin_ + "/gdbus");
    // The daemon prints its address on standard output once it listens. Without --nofork it would
    // go to the background and the child held here would no longer be the daemon.
    bus_ = proc::spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                       {.captureOutput = true});
    ASSERT_TRUE(bus_);
    auto address = bus_->readLine();
    ASSERT_TRUE(address && !address->empty());
    const char* old = getenv("DBUS_SESSION_BUS_ADDRESS");
    // The old value is copied before setenv replaces it; nullopt records that the variable was not
    // set at all.
    saved_.push_back({"DBUS_SESSION_BUS_ADDRESS", old ? std::optional<std::string>(old) : std::nullopt});
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);

    std::ofstream(root_ + "/server.py") << kServer;
    serverLog_ = touch("server.log");
    server_ = proc::spawn({"/usr/bin/python3", root_ + "/server.py", serverLog_});
    ASSERT_TRUE(server_);
    // Blocks until the server owns the notification name, 20 seconds at most. Without this the
    // first notification could be sent while nobody is there to take it.
    auto ready = proc::run(
        {"/usr/bin/gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.Notifications"});
    ASSERT_TRUE(ready && ready->code == 0);
  }
  void TearDown() override {
    for (auto* child : {server_.get(), bus_.get()})
      if (child) {
        child->kill();
        child->wait();
      }
    StubShellTest::TearDown();
  }
  // Reads the whole log again on each call and returns one object per line, oldest first. The
  // server flushes after every record, so an answered call is already in the file.
  std::vector<json> served() {
    std::vector<json> out;
    std::istringstream in(test::readText(serverLog_));
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  std::unique_ptr<proc::Child> bus_, server_;
  std::string serverLog_;
};

TEST_F(LinuxNotifyBus, TextsArriveIntactAndClicksComeBack) {
  std::atomic<int> clicks = 0;
  App app;
  app.cfg = loadConfig();
  {
    linuxPlatform shell({.balloonClicked = [&] { ++clicks; }, .iconPng = "PNG bytes"});
    test::RunningShell running(shell, app);
    // The first-run notification comes first and gets id 1 from the server (0 + 1), which the next
    // one must name in "replaces".
    ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
    EXPECT_EQ(served()[0]["summary"], kFirstRunTitle);

    // The text mixes quotes, a backslash, a line break, markup, a four-byte character and a
    // cut-off byte. The title must arrive unescaped, the body with &, < and > escaped, and the
    // lone \xC3 as the replacement character.
    shell.Notify("Ann \"A\" \\ <x>", "line1\nline2 & <b>caf\xC3\xA9</b> \xF0\x9F\x86\x98 \xC3", true);
    // Read without waiting: Notify must not return before the server has taken the call.
    auto got = served();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(
        got[1],
        (json{{"m", "Notify"},
              {"app", "Velquin"},
              {"replaces", 1},
              {"icon", path("Velquin.png")},
              {"summary", "Ann \"A\" \\ <x>"},
              {"body", "line1\nline2 &amp; &lt;b&gt;caf\xC3\xA9&lt;/b&gt; \xF0\x9F\x86\x98 \xEF\xBF\xBD"},
              {"actions", {"default", "Open"}},
              {"timeout", -1},
              {"hints", {{"desktop-entry", "velquin"}, {"suppress-sound", true}}}}));

    // The server first signals a click on id 101, which is not ours, and then one on id 1. The
    // count must therefore stop at one.
    auto click = proc::run({"/usr/bin/gdbus", "call", "--session", "--dest=org.freedesktop.Notifications",
                            "--object-path=/org/freedesktop/Notifications", "--method=test.Control.Click"});
    ASSERT_TRUE(click && click->code == 0);
    ASSERT_TRUE(eventually([&] { return clicks == 1; }));
  }
  EXPECT_EQ(clicks, 1);  // the click on another notification did not count
  // Leaving the block ended Run and destroyed the shell, and its last act on the bus must be to
  // close notification 1.
  EXPECT_EQ(served().back(), (json{{"m", "Close"}, {"id", 1}}));
}

}  // namespace
}  // namespace vq
