// Notifications through the real gdbus on a private session bus, against a small notification
// server, so that what the host writes is checked by the parser that reads it in the field.
#include <mutex>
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

// Each test gets its own bus. SetUp's order matters: the daemon must print its address before the
// variable is set, and the variable must be set before the server starts, because child processes
// inherit it. The server appends one JSON line per event to serverLog_, which the tests read back
// through served().
class LinuxNotifyBus : public test::StubShellTest {
 protected:
  void SetUp() override {
    StubShellTest::SetUp();
    auto python = proc::run({"/usr/bin/python3", "-c", "import dbus, gi"});
    if (!python || python->code != 0 || proc::findProgram("/usr/bin/dbus-daemon").empty() ||
        proc::findProgram("/usr/bin/gdbus").empty())
      GTEST_SKIP() << "needs dbus-daemon, gdbus and python3-dbus with python3-gi";
    // The real gdbus is linked in among the stub commands, where the shell under test looks its
    // programs up.
    std::filesystem::create_symlink("/usr/bin/gdbus", bin_ + "/gdbus");
    // With --nofork the daemon stays a direct child that TearDown can kill and reap; its address
    // is printed on descriptor 1, the captured output, where readLine picks it up.
    bus_ = proc::spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                       {.captureOutput = true});
    ASSERT_TRUE(bus_);
    auto address = bus_->readLine();
    ASSERT_TRUE(address && !address->empty());
    const char* old = getenv("DBUS_SESSION_BUS_ADDRESS");
    // The old value is copied into a string before setenv, since the pointer from getenv need not
    // survive the change; nullopt records that the variable was not set at all.
    saved_.push_back({"DBUS_SESSION_BUS_ADDRESS", old ? std::optional<std::string>(old) : std::nullopt});
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);

    serverLog_ = touch("server.log");
    server_ = proc::spawn(
        {"/usr/bin/python3", std::string(VQ_SOURCE_DIR) + "/host/test/harness/notify_server.py", serverLog_});
    ASSERT_TRUE(server_);
    // Starting the server process does not mean it is on the bus yet, so this blocks until its
    // name has an owner, at most 20 seconds. Without it a test's first notification could find no
    // server.
    auto ready = proc::run(
        {"/usr/bin/gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.Notifications"});
    ASSERT_TRUE(ready && ready->code == 0);
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when either pointer may still be null.
    // The server goes before the bus it is connected to, and wait reaps each killed child.
    for (auto* child : {server_.get(), bus_.get()})
      if (child) {
        child->kill();
        child->wait();
      }
    StubShellTest::TearDown();
  }
  // A user's doing on the server: test.Control's method with its GVariant arguments.
  void control(const std::vector<std::string>& call) {
    // call[0] must exist and names the method; the rest are passed on as separate arguments, so
    // {"Act", "uint32 7", "stop"} ends in test.Control.Act, uint32 7, stop.
    std::vector<std::string> args = {"/usr/bin/gdbus",
                                     "call",
                                     "--session",
                                     "--dest=org.freedesktop.Notifications",
                                     "--object-path=/org/freedesktop/Notifications",
                                     "--method=test.Control." + call[0]};
    args.insert(args.end(), call.begin() + 1, call.end());
    auto r = proc::run(args);
    ASSERT_TRUE(r && r->code == 0);
  }
  // The whole log is read again at each call, so the result is a snapshot in order of arrival and
  // its size counts the events so far.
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
    ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
    EXPECT_EQ(served()[0]["summary"], kFirstRunTitle);

    // The last byte, C3, begins a two-byte character that never ends, so the server must receive
    // U+FFFD (EF BF BD) in its place. The body has its markup characters escaped, while the title
    // keeps <x> as it is.
    shell.Notify("Ann \"A\" \\ <x>", "line1\nline2 & <b>caf\xC3\xA9</b> \xF0\x9F\x86\x98 \xC3", true);
    auto got = served();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(
        got[1],
        (json{{"m", "Notify"},
              {"id", 1},
              {"app", "Velquin"},
              {"replaces", 1},
              {"icon", path("Velquin.png")},
              {"summary", "Ann \"A\" \\ <x>"},
              {"body", "line1\nline2 &amp; &lt;b&gt;caf\xC3\xA9&lt;/b&gt; \xF0\x9F\x86\x98 \xEF\xBF\xBD"},
              {"actions", {"default", "Open"}},
              {"timeout", -1},
              {"hints", {{"desktop-entry", "velquin"}, {"suppress-sound", true}}}}));

    control({"Click"});
    ASSERT_TRUE(eventually([&] { return clicks == 1; }));
  }
  // Checked again after the shell is gone, when no late callback can raise the count any more.
  EXPECT_EQ(clicks, 1);  // the click on another notification did not count
  EXPECT_EQ(served().back(), (json{{"m", "Close"}, {"id", 1}}));
}

TEST_F(LinuxNotifyBus, AlertsKeepNotificationsOfTheirOwnUntilClosed) {
  std::mutex mu;
  std::vector<std::string> actions;  // "key" or "key stop", as the core hears them
  int clicks = 0;
  // The callbacks may run on a thread other than the test's, so the list is copied under the lock.
  auto heard = [&] {
    std::lock_guard lock(mu);
    return actions;
  };
  App app;
  app.cfg = loadConfig();
  app.cfg.Asked = true;
  {
    linuxPlatform shell({.balloonClicked =
                             [&] {
                               std::lock_guard lock(mu);
                               ++clicks;
                             },
                         .alertAction =
                             [&](const std::string& key, bool stop) {
                               std::lock_guard lock(mu);
                               actions.push_back(key + (stop ? " stop" : ""));
                             }});
    test::RunningShell running(shell, app);
    // The notifier is open once a balloon reaches the server.
    ASSERT_TRUE(eventually([&] {
      shell.Notify("Family", "Bob: hi", false);
      return !served().empty();
    }));
    // The loop above may have sent more than one balloon, so later positions count from here. The
    // five calls that follow land at before to before + 4, with Ann's repeated alarm last.
    const size_t before = served().size();
    shell.ShowAlert({"sos:a|ann", "🆘 SOS from Ann", "Park · Family · click to open", true});
    shell.Notify("Family", "Ann: 📍 Live location", false);
    shell.ShowAlert({"ring", "Bob · Incoming call", "Family · click to answer", false});
    shell.ShowAlert({"sos:a|bob", "🆘 SOS from Bob", "Station · Family · click to open", true});
    shell.ShowAlert({"sos:a|ann", "🆘 SOS from Ann", "Park · Family · click to open", true});
    auto got = served();
    ASSERT_EQ(got.size(), before + 5);
    const json ann = got[before], chat = got[before + 1], ring = got[before + 2], bob = got[before + 3];
    EXPECT_EQ(ann["replaces"], 0) << "an alarm replaces no balloon";
    EXPECT_EQ(ann["hints"]["urgency"], 2);
    EXPECT_EQ(ann["hints"]["category"], "x-velquin.alarm.sos");
    EXPECT_EQ(ann["timeout"], 0);
    EXPECT_EQ(ann["actions"], (json{"default", "Open chat", "stop", "Stop alarm"}));
    EXPECT_NE(chat["replaces"], ann["id"]) << "no balloon replaces the alarm";
    EXPECT_EQ(ring["replaces"], 0);
    EXPECT_EQ(ring["hints"]["urgency"], 1);
    EXPECT_EQ(ring["hints"]["category"], "call.incoming");
    EXPECT_EQ(bob["replaces"], 0) << "a second member's alarm is a notification of its own";
    EXPECT_EQ(got[before + 4]["replaces"], ann["id"]) << "Ann's alarm again: updated in place";

    // Clicks, stops and a dismissal come back by alert; another application's do not.
    control({"Act", "uint32 " + to_string(ann["id"]), "default"});
    // The id is a JSON number, and to_string gives its digits, so the argument reads like "uint32
    // 3".
    control({"Act", "uint32 " + to_string(bob["id"]), "stop"});
    control({"Act", "uint32 " + to_string(ring["id"]), "default"});
    control({"Dismiss", "uint32 " + to_string(chat["id"])});
    control({"Act", "uint32 999", "stop"});
    control({"Dismiss", "uint32 " + to_string(ann["id"])});
    // Six events give four actions: dismissing the chat balloon and acting on the unknown id 999
    // add nothing. Both come before Ann's dismissal, so a wrongly reported one would show up in
    // the list; the dismissal itself counts as a stop.
    ASSERT_TRUE(eventually([&] { return heard().size() == 4; }));
    EXPECT_EQ(heard(), (std::vector<std::string>{"sos:a|ann", "sos:a|bob stop", "ring", "sos:a|ann stop"}));

    // The five notifications plus this one Close make before + 6; the count stays there when the
    // same key is closed a second time.
    shell.CloseAlert("sos:a|bob");
    EXPECT_EQ(served().back(), (json{{"m", "Close"}, {"id", bob["id"]}}));
    shell.CloseAlert("sos:a|bob");  // closed already: nothing more
    EXPECT_EQ(served().size(), before + 6);
  }
  // Leaving takes away the last balloon and the alerts still open.
  std::vector<json> closes;
  for (const auto& r : served())
    if (r["m"] == "Close") closes.push_back(r["id"]);
  // One Close is Bob's from CloseAlert above. The other three come from leaving: the last balloon,
  // the ring and Ann's alarm, as a click or a dismissal alone does not close an alert.
  EXPECT_EQ(closes.size(), 4u);
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace vq
