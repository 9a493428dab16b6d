/*
 * Checks the Linux desktop shell in two layers: pure functions that build or parse text, and the
 * whole shell run against stub scripts. The stubs stand in for desktop programs and log their
 * arguments, so a test acts on the shell and then compares the logged calls. Programs started in
 * the background are waited for with eventually or waitForCalls before the comparison. Signals
 * travel the other way: a test appends a line to a feed file, the stubbed gdbus monitor prints it,
 * and the shell turns it into a callback. Notifications need Run under way, so tests of them run
 * the shell on a second thread.
 */
#include "platform/platform_linux.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/app.h"
#include "core/config.h"
#include "core/log.h"
#include "platform/browser_linux.h"
#include "platform/desktop_entry_linux.h"
#include "platform/notify_linux.h"
#include "platform/sound_linux.h"
#include "test/running_shell.h"
#include "test/stub_commands.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::Call;
using test::Calls;
using test::eventually;
using test::RunningShell;

// ------------------------------------------------------------------ pure parts

TEST(LinuxNotifyText, ArgumentsCarryAnyTextAsOnePlainValue) {
  // An empty literal means that only the UTF-8 repair is checked for that row.
  struct Case {
    std::string in, utf8, literal;
  };
  const Case cases[] = {
      {"plain", "plain", "\"plain\""},
      {"say \"hi\" \\o/", "say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"a\nb\tc\x7f", "a\nb\tc\x7f", "\"a\\u000ab\\u0009c\\u007f\""},
      {std::string("nul\0byte", 8), "nulbyte", "\"nulbyte\""},
      {"caf\xC3\xA9 \xF0\x9F\x86\x98", "caf\xC3\xA9 \xF0\x9F\x86\x98", "\"caf\xC3\xA9 \xF0\x9F\x86\x98\""},
      {"cut \xC3", "cut \xEF\xBF\xBD", "\"cut \xEF\xBF\xBD\""},
      {"overlong \xE0\x80\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},
      {"'single' @as []", "'single' @as []", "\"'single' @as []\""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.in);
    EXPECT_EQ(validUtf8(tc.in), tc.utf8);
    if (!tc.literal.empty()) {
      EXPECT_EQ(gvariantString(tc.in), tc.literal);
    }
  }
  EXPECT_EQ(markupEscape("a < b && c > d"), "a &lt; b &amp;&amp; c &gt; d");
}

// Title and text begin with dashes on purpose. For gdbus the quotes around each value keep it from
// looking like an option; for notify-send the "--" ends the options first. The id to replace, 7,
// appears only in the gdbus command.
TEST(LinuxNotifyText, NotifyCommandsForGdbusAndNotifySend) {
  NotifyRequest req{"-Ann", "--help me", true, 7, "/d/Velquin.png"};
  EXPECT_EQ(gdbusNotifyArgs("/bin/gdbus", req),
            (Call{"/bin/gdbus", "call", "--session", "--dest=org.freedesktop.Notifications",
                  "--object-path=/org/freedesktop/Notifications",
                  "--method=org.freedesktop.Notifications.Notify", "\"Velquin\"", "uint32 7",
                  "\"/d/Velquin.png\"", "\"-Ann\"", "\"--help me\"", "[\"default\", \"Open\"]",
                  "{\"desktop-entry\": <\"velquin\">, \"suppress-sound\": <true>}", "int32 -1"}));
  EXPECT_EQ(notifySendArgs("/bin/notify-send", req),
            (Call{"/bin/notify-send", "--app-name=Velquin", "--icon=/d/Velquin.png",
                  "--hint=string:desktop-entry:velquin", "--hint=boolean:suppress-sound:true",
                  "--action=default=Open", "--wait", "--", "-Ann", "--help me"}));
  // Without an icon the --icon argument disappears altogether, so the desktop-entry hint moves
  // from position 3 to 2. In the gdbus call each value keeps its position, and 12 is still the
  // hints.
  req.call = false;
  req.icon.clear();
  auto plain = notifySendArgs("/bin/notify-send", req);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "--hint=boolean:suppress-sound:true"), 0);
  EXPECT_EQ(plain[2], "--hint=string:desktop-entry:velquin");
  EXPECT_EQ(gdbusNotifyArgs("/bin/gdbus", req)[12], "{\"desktop-entry\": <\"velquin\">}");
}

TEST(LinuxNotifyText, AlertsStayUntilClosedWithTheirUrgencyCategoryAndActions) {
  // sendArgs holds only what differs between the kinds; the test puts the common notify-send
  // arguments before and after it.
  struct Case {
    NotifyKind kind;
    std::string actions, hints;
    Call sendArgs;
  };
  const Case cases[] = {
      {NotifyKind::Ring,
       "[\"default\", \"Answer\"]",
       "{\"desktop-entry\": <\"velquin\">, \"suppress-sound\": <true>, \"urgency\": <byte 1>, \"category\": "
       "<\"call.incoming\">}",
       {"--urgency=normal", "--category=call.incoming", "--expire-time=0", "--action=default=Answer"}},
      {NotifyKind::Alarm,
       "[\"default\", \"Open chat\", \"stop\", \"Stop alarm\"]",
       "{\"desktop-entry\": <\"velquin\">, \"suppress-sound\": <true>, \"urgency\": <byte 2>, \"category\": "
       "<\"x-velquin.alarm.sos\">}",
       {"--urgency=critical", "--category=x-velquin.alarm.sos", "--expire-time=0",
        "--action=default=Open chat", "--action=stop=Stop alarm"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.actions);
    NotifyRequest req{"🆘 SOS from Ann", "Park", true, 9, "", tc.kind};
    auto args = gdbusNotifyArgs("/bin/gdbus", req);
    // The fixed positions below are valid only for the full list: six words that address the
    // method, then its eight arguments, the last at 13.
    ASSERT_EQ(args.size(), 14u);
    EXPECT_EQ(args[7], "uint32 9");
    EXPECT_EQ(args[11], tc.actions);
    EXPECT_EQ(args[12], tc.hints);
    // An ordinary notification sends -1, which leaves the expiry to the server; an alert sends 0.
    EXPECT_EQ(args[13], "int32 0") << "never expires";
    Call send{"/bin/notify-send", "--app-name=Velquin", "--hint=string:desktop-entry:velquin",
              "--hint=boolean:suppress-sound:true"};
    send.insert(send.end(), tc.sendArgs.begin(), tc.sendArgs.end());
    send.insert(send.end(), {"--wait", "--", "🆘 SOS from Ann", "Park"});
    EXPECT_EQ(notifySendArgs("/bin/notify-send", req), send);
  }
}

// A reply must hold a number that fits 32 bits. 4294967296 is one more than the largest, and it is
// refused instead of wrapping round to 0. Refused input gives nullopt, so a caller can tell it
// from a real id.
TEST(LinuxNotifyText, ServerAnswersAreParsedOrRefused) {
  EXPECT_EQ(parseNotifyReply("(uint32 7,)\n"), 7u);
  EXPECT_EQ(parseNotifyReply(""), std::nullopt);
  EXPECT_EQ(parseNotifyReply("(uint32 ,)"), std::nullopt);
  EXPECT_EQ(parseNotifyReply("(uint32 4294967296,)"), std::nullopt);

  const std::string sig = "/org/freedesktop/Notifications: org.freedesktop.Notifications.";
  struct Case {
    std::string line;
    std::optional<std::pair<std::uint32_t, std::string>> want;
  };
  // The key may come in either kind of quotes, because gdbus prints text that holds a single quote
  // in double ones. Another signal, a missing key, an unclosed quote and a bare word are all
  // refused.
  const Case cases[] = {
      {sig + "ActionInvoked (uint32 7, 'default')", std::pair<std::uint32_t, std::string>{7, "default"}},
      {sig + "ActionInvoked (uint32 12, \"it's\")", std::pair<std::uint32_t, std::string>{12, "it's"}},
      {sig + "NotificationClosed (uint32 7, uint32 2)", std::nullopt},
      {sig + "ActionInvoked (uint32 x, 'default')", std::nullopt},
      {sig + "ActionInvoked (uint32 7)", std::nullopt},
      {sig + "ActionInvoked (uint32 7, '", std::nullopt},
      {sig + "ActionInvoked (uint32 7, default)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    auto ev = parseActionInvoked(tc.line);
    // Stops here on a mismatch, since the lines below dereference both optionals on the strength
    // of just one check.
    ASSERT_EQ(ev.has_value(), tc.want.has_value());
    if (ev) {
      EXPECT_EQ(ev->id, tc.want->first);
      EXPECT_EQ(ev->key, tc.want->second);
    }
  }

  auto closed = parseNotificationClosed(sig + "NotificationClosed (uint32 7, uint32 2)");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->id, 7u);
  EXPECT_EQ(closed->reason, 2u);
  // The reason is required: a line with the id alone, or with uint32 and no number, is no closing
  // at all.
  for (const std::string line :
       {sig + "NotificationClosed (uint32 7)", sig + "NotificationClosed (uint32 7, uint32 )",
        sig + "ActionInvoked (uint32 7, 'default')"})
    EXPECT_FALSE(parseNotificationClosed(line)) << line;
}

TEST(LinuxAppWindow, FindsTheWindowWhoseTitleEndsWithTheProductName) {
  struct Case {
    const char* listing;
    std::optional<std::string> id;
  };
  // The columns are id, desktop, host and title. The first fitting line wins, so 0x02 is taken
  // although 0x03 fits too. Blanks and a carriage return after the title are ignored. A title that
  // goes on after the name belongs to an ordinary browser window, and a line without a title or
  // without a 0x id is passed over.
  const Case cases[] = {
      {"0x03a00003  0 host Velquin\n", "0x03a00003"},
      {"0x01 0 host Inbox - Mail\n0x02 0 N/A (3) Velquin\n0x03 0 host Velquin\n", "0x02"},
      {"0x01 0 host Velquin - Chromium\n", std::nullopt},
      {"0x05 -1 host  Velquin  \r\n", "0x05"},
      {"Velquin\n0x06 0 host\n", std::nullopt},
      {"zz 0 host Velquin\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.listing);
    EXPECT_EQ(findAppWindow(tc.listing), tc.id);
  }
  EXPECT_EQ(appWindowCommand("/usr/bin/chromium", "http://127.0.0.1:47821/", "/d/window"),
            (Call{"/usr/bin/chromium", "--app=http://127.0.0.1:47821/", "--user-data-dir=/d/window",
                  "--no-first-run", "--no-default-browser-check"}));
}

// Two layers of escaping meet in an Exec line. The argument layer puts a backslash before quotes,
// dollars, backticks and backslashes, and doubles a percent sign, which would otherwise begin a
// field code. The value layer then escapes backslashes and line breaks again, so one backslash in
// a path becomes two and then four in the entry file.
TEST(LinuxDesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  struct Case {
    std::string path, quoted;
  };
  const Case cases[] = {
      {"/opt/velquin/velquin", "\"/opt/velquin/velquin\""},
      {"/home/a b/velquin", "\"/home/a b/velquin\""},
      {"/x/\"q\"/$HOME/`id`", "\"/x/\\\"q\\\"/\\$HOME/\\`id\\`\""},
      {"/x/100%/v", "\"/x/100%%/v\""},
      {"/x\\y", "\"/x\\\\y\""},
  };
  for (const auto& tc : cases) EXPECT_EQ(execArgument(tc.path), tc.quoted) << tc.path;

  // A line break in a folder name stays inside the value: it cannot start a key of its own.
  EXPECT_EQ(autostartEntryText("/a\\b/new\nExec=evil", "/d/Velquin.png"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Velquin\n"
            "Comment=Velquin (starts in the background)\n"
            "Exec=\"/a\\\\\\\\b/new\\nExec=evil\" --background\n"
            "Icon=/d/Velquin.png\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The menu entry starts the program without --background, unlike the autostart entry; its two
  // actions call the same executable with --quit and --uninstall.
  EXPECT_EQ(menuEntryText("/opt/Vel quin/velquin", "/d/Velquin.png"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Velquin\n"
            "Exec=\"/opt/Vel quin/velquin\"\n"
            "Icon=/d/Velquin.png\n"
            "Terminal=false\n"
            "Categories=Network;InstantMessaging;\n"
            "Actions=Quit;Remove;\n"
            "\n"
            "[Desktop Action Quit]\n"
            "Name=Quit Velquin\n"
            "Exec=\"/opt/Vel quin/velquin\" --quit\n"
            "\n"
            "[Desktop Action Remove]\n"
            "Name=Remove Velquin\n"
            "Exec=\"/opt/Vel quin/velquin\" --uninstall\n");
}

// ------------------------------------------------------------------ the shell through stub commands

class LinuxShell : public test::StubShellTest {
 protected:
  void SetUp() override {
    StubShellTest::SetUp();
    // The feed must exist before the monitor stub starts, since tail would end at once on a
    // missing file.
    feed_ = touch("monitor.feed");
  }

  // A notification server that supports markup, answers every Notify with id 7 and reports the
  // lines the test appends to the feed as signals.
  void stubNotificationServer() {
    // tail prints from the first line, so a signal written before the monitor is up still arrives,
    // and exec makes tail the very process the shell started, so ending that process ends it. The
    // blank after Notify in the pattern keeps the match to that method with arguments. Other
    // methods print nothing and succeed.
    stub("gdbus", "case \"$1\" in monitor) exec tail -n +1 -f '" + feed_ +
                      "';; esac\n"
                      "case \"$*\" in\n"
                      "  *GetCapabilities*) echo \"(['actions', 'body', 'body-markup'],)\";;\n"
                      "  *Notifications.Notify\\ *) echo '(uint32 7,)';;\n"
                      "esac");
  }
  // The stream is a temporary that closes at the end of the statement, so the complete line is in
  // the file when this returns.
  void signal(const std::string& body) {
    std::ofstream(feed_, std::ios::app)
        << "/org/freedesktop/Notifications: org.freedesktop.Notifications." << body << "\n";
  }
  const Call kMonitorCall = {"gdbus", "monitor", "--session", "--dest=org.freedesktop.Notifications",
                             "--object-path=/org/freedesktop/Notifications"};
  // The method lands at position 5, which notifications() relies on; arguments of the method are
  // appended by the caller.
  static Call gdbusCall(const std::string& method) {
    return {"gdbus",
            "call",
            "--session",
            "--dest=org.freedesktop.Notifications",
            "--object-path=/org/freedesktop/Notifications",
            "--method=org.freedesktop.Notifications." + method};
  }
  // Expects the text as it goes over the bus: the caller passes it with markup already escaped,
  // and only the quoting is added here.
  static Call notifyCall(const std::string& replaces, const std::string& icon, const std::string& title,
                         const std::string& text, bool call) {
    Call c = gdbusCall("Notify");
    c.insert(c.end(), {"\"Velquin\"", "uint32 " + replaces, gvariantString(icon), gvariantString(title),
                       gvariantString(text), "[\"default\", \"Open\"]",
                       call ? "{\"desktop-entry\": <\"velquin\">, \"suppress-sound\": <true>}"
                            : "{\"desktop-entry\": <\"velquin\">}",
                       "int32 -1"});
    return c;
  }
  // The monitor call has just five words, so the size is checked before position 5 is read.
  // Comparing the whole word leaves out GetCapabilities and CloseNotification.
  Calls notifications() {
    Calls out;
    for (auto& c : callsOf("gdbus"))
      if (c.size() > 5 && c[5] == "--method=org.freedesktop.Notifications.Notify") out.push_back(c);
    return out;
  }
  // Removing the folder makes each program count as not installed, and emptying the log lets the
  // next comparison of calls start from nothing.
  void clearStubs() {
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    std::ofstream(log_, std::ios::trunc).close();
  }

  std::string feed_;
};

TEST_F(LinuxShell, RunShowsTheFirstRunNotificationOnceAndItsClicksComeBack) {
  stubNotificationServer();
  std::atomic<int> clicks = 0;
  App app;
  app.cfg = loadConfig();
  {
    linuxPlatform shell({.balloonClicked = [&] { ++clicks; }, .iconPng = "PNG bytes"});
    // Dropped, not queued: the first notification recorded below is the first-run one, and it
    // replaces id 0, that is, nothing.
    shell.Notify("before", "the tray exists", false);  // nothing yet
    RunningShell running(shell, app);
    ASSERT_TRUE(eventually([&] { return notifications().size() == 1; }));
    std::string icon = path("Velquin.png");
    EXPECT_EQ(read("Velquin.png"), "PNG bytes");
    // The monitor runs alongside, so its record may come before or after the notification's.
    ASSERT_TRUE(waitForCalls("gdbus", 3));
    // The capabilities are asked for first, as the answer says whether the server reads markup in
    // the text. The third call waited for is the monitor.
    Calls got = callsOf("gdbus");
    EXPECT_EQ(got[0], gdbusCall("GetCapabilities"));
    EXPECT_EQ(std::count(got.begin(), got.end(), kMonitorCall), 1);
    EXPECT_EQ(notifications(), (Calls{notifyCall("0", icon, kFirstRunTitle, kFirstRunText, false)}));
    // Read back from disk, which is what keeps a later start from showing the notification again.
    EXPECT_TRUE(loadConfig().Asked);

    // A call replaces the last notification, plays no server sound, and its text is markup-safe.
    shell.Notify("Ann · Incoming call", "Team & <friends> · click to answer", true);
    EXPECT_EQ(notifications().back(), notifyCall("7", icon, "Ann · Incoming call",
                                                 "Team &amp; &lt;friends&gt; · click to answer", true));

    // Clicks on other applications' notifications and other actions are not ours.
    signal("ActionInvoked (uint32 99, 'default')");
    // The events to be ignored are written ahead of the real click. They are read in that order,
    // so once the count is 1 they have been dealt with. The closing of id 7 does not stop the
    // later click on it from counting.
    signal("ActionInvoked (uint32 7, 'other')");
    signal("NotificationClosed (uint32 7, uint32 2)");
    signal("ActionInvoked (uint32 7, 'default')");
    ASSERT_TRUE(eventually([&] { return clicks == 1; }));
  }
  EXPECT_EQ(clicks, 1);
  Calls got = callsOf("gdbus");
  Call close = gdbusCall("CloseNotification");
  close.push_back("uint32 7");
  EXPECT_EQ(got.back(), close);  // leaving takes the last notification away
  // The first-run notification and the call; taking the last one away is a different method and is
  // not counted.
  EXPECT_EQ(notifications().size(), 2u);

  // The next start shows no first-run notification.
  std::ofstream(log_, std::ios::trunc).close();
  App again;
  again.cfg = loadConfig();
  {
    linuxPlatform shell;
    RunningShell running(shell, again);
    // The capabilities query and the monitor are the two calls a start makes without a
    // notification. The check for none comes after the shell has ended, so that a late one would
    // be seen too.
    ASSERT_TRUE(waitForCalls("gdbus", 2));
  }
  EXPECT_TRUE(notifications().empty());
}

TEST_F(LinuxShell, NotifySendCarriesNotificationsWhenGdbusIsMissing) {
  // notify-send --wait prints the action the user picked, then ends.
  stub("notify-send", "case \"$*\" in *clicked*) echo default;; esac");
  std::atomic<int> clicks = 0;
  App app;
  app.cfg = loadConfig();
  app.cfg.Asked = true;
  linuxPlatform shell({.balloonClicked = [&] { ++clicks; }});
  RunningShell running(shell, app);
  // A notification sent before Run has opened the notifier is dropped, so it is sent again until
  // one is logged.
  ASSERT_TRUE(eventually([&] {
    shell.Notify("-t", "ignored <b>", false);
    return !callsOf("notify-send").empty();
  }));
  EXPECT_EQ(callsOf("notify-send")[0],
            (Call{"notify-send", "--app-name=Velquin", "--hint=string:desktop-entry:velquin",
                  "--action=default=Open", "--wait", "--", "-t", "ignored &lt;b&gt;"}));
  // The stub prints the action only when its arguments contain "clicked", so the earlier
  // notifications end without a click.
  shell.Notify("Bob", "clicked", true);
  ASSERT_TRUE(eventually([&] { return clicks == 1; }));
  // The loop above may have sent several notifications, so this one is found by its text and not
  // by its position. With no icon, position 3 holds the sound hint.
  Calls sent = callsOf("notify-send");
  auto clicked = std::find_if(sent.begin(), sent.end(), [](const Call& c) { return c.back() == "clicked"; });
  ASSERT_NE(clicked, sent.end());
  EXPECT_EQ((*clicked)[3], "--hint=boolean:suppress-sound:true");
}

// The signal must lead to one quit callback, which calls Exit, which makes Run return. In the
// second round it arrives when the shell is built but Run has not started: it must neither kill
// the process nor get lost, or the join below would never end.
TEST_F(LinuxShell, SigtermDuringOrBeforeRunQuitsInOrderOnce) {
  stubNotificationServer();
  // during Run first: only the first Run of a configuration shows the first-run notification
  for (bool beforeRun : {false, true}) {
    SCOPED_TRACE(beforeRun ? "TERM before Run" : "TERM during Run");
    std::atomic<int> quits = 0;
    App app;
    app.cfg = loadConfig();
    // The callback needs the shell it is being passed to, so it goes through a pointer that is set
    // right after construction and before a signal is sent.
    linuxPlatform* self = nullptr;
    linuxPlatform shell({.quit = [&] {
      ++quits;
      self->Exit();
    }});
    self = &shell;
    // before Run: the host has saved its port and answers on it, but the tray loop has not begun
    if (beforeRun) ::kill(::getpid(), SIGTERM);
    std::thread run([&] { shell.Run(app); });
    if (!beforeRun) {
      // The first-run notification comes after the signal handlers are in place.
      ASSERT_TRUE(eventually([&] { return notifications().size() == 1; }));
      ::kill(::getpid(), SIGTERM);
    }
    run.join();  // Run returned: the quit callback ended it
    EXPECT_EQ(quits, 1);
  }
}

// Each row installs several browsers and names the one that must win, so the rows together fix the
// order of preference. A -stable name goes before the plain one for microsoft-edge.
TEST_F(LinuxShell, OpenWindowStartsTheFirstBrowserInOrderWithoutTheToken) {
  struct Case {
    std::vector<std::string> installed;
    std::string used;
  };
  const Case cases[] = {
      {{"chromium", "google-chrome", "microsoft-edge"}, "chromium"},
      {{"chromium-browser", "google-chrome-stable"}, "chromium-browser"},
      {{"google-chrome", "microsoft-edge"}, "google-chrome"},
      {{"microsoft-edge-stable", "microsoft-edge"}, "microsoft-edge-stable"},
      {{"microsoft-edge"}, "microsoft-edge"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.used);
    clearStubs();
    for (const auto& b : tc.installed) stub(b);
    linuxPlatform shell;
    shell.OpenWindow("http://127.0.0.1:47821/", "secret-token");
    ASSERT_TRUE(eventually([&] { return !calls().empty(); }));
    // The complete argument list is compared, so a token in any argument would fail the test.
    EXPECT_EQ(calls(), (Calls{{tc.used, "--app=http://127.0.0.1:47821/", "--user-data-dir=" + path("window"),
                               "--no-first-run", "--no-default-browser-check"}}));
  }
  // The browser's profile folder was created by OpenWindow and must be open to its owner alone;
  // the mask drops the file type bits.
  struct stat st {};
  ASSERT_EQ(::stat(path("window").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The fallbacks are tried in order: zenity, kdialog, then a notification. The calls of the two
// boxes are compared without waiting, so OpenWindow must not return before the box command has
// run.
TEST_F(LinuxShell, NoBrowserIsToldInABoxOrElseInANotification) {
  linuxPlatform shell;
  stub("zenity");
  stub("kdialog");
  shell.OpenWindow("http://127.0.0.1:47821/", "t");
  EXPECT_EQ(calls(), (Calls{{"zenity", "--error", "--no-markup", "--title=Velquin",
                             std::string("--text=") + kNoBrowserText}}));

  clearStubs();
  stub("kdialog");
  shell.OpenWindow("http://127.0.0.1:47821/", "t");
  EXPECT_EQ(calls(), (Calls{{"kdialog", "--title", "Velquin", "--error", kNoBrowserText}}));

  // With both boxes gone only a notification is left, and that needs a running shell, hence the
  // second one. OpenWindow is repeated until the notifier is open.
  clearStubs();
  stubNotificationServer();
  App app;
  app.cfg = loadConfig();
  app.cfg.Asked = true;
  linuxPlatform running;
  RunningShell run(running, app);
  ASSERT_TRUE(eventually([&] {
    running.OpenWindow("http://127.0.0.1:47821/", "t");
    return !notifications().empty();
  }));
  EXPECT_EQ(notifications()[0], notifyCall("0", "", "Velquin", kNoBrowserText, false));
}

// Two tools are covered. wmctrl lists windows and then raises one by its id, while xdotool
// searches by a title pattern and activates what it finds. False tells the caller that no window
// came forward.
TEST_F(LinuxShell, FocusWindowRaisesTheAppWindowThroughTheWindowManager) {
  linuxPlatform shell;
  EXPECT_FALSE(shell.FocusWindow());  // neither tool installed

  stub("wmctrl", "[ \"$1\" = -l ] && printf '0x01 0 host Inbox - Mail\\n0x02 0 host (2) Velquin\\n'; exit 0");
  EXPECT_TRUE(shell.FocusWindow());
  EXPECT_EQ(calls(), (Calls{{"wmctrl", "-l"}, {"wmctrl", "-i", "-a", "0x02"}}));

  // The title does not end with the name, so no attempt to raise it may follow the listing.
  clearStubs();
  stub("wmctrl", "[ \"$1\" = -l ] && printf '0x01 0 host Velquin - Chromium\\n'; exit 0");
  EXPECT_FALSE(shell.FocusWindow());
  EXPECT_EQ(calls(), (Calls{{"wmctrl", "-l"}}));

  clearStubs();
  // The search finds two windows and activating 123 fails, so the next id must be tried before
  // giving up.
  stub("xdotool",
       "case \"$1 $2\" in 'search --name') printf '123\\n456\\n';; 'windowactivate 456') exit 0;; *) exit "
       "1;; esac");
  EXPECT_TRUE(shell.FocusWindow());
  EXPECT_EQ(calls(), (Calls{{"xdotool", "search", "--name", "Velquin$"},
                            {"xdotool", "windowactivate", "123"},
                            {"xdotool", "windowactivate", "456"}}));

  clearStubs();
  stub("xdotool", "exit 1");  // no window found
  EXPECT_FALSE(shell.FocusWindow());
}

// When no tool can raise the window, the request is queued for the page, provided a page has
// polled recently. Both session variables are cleared first, because the answer differs between
// X11 and Wayland and must not depend on the desktop the test runs on.
TEST_F(LinuxShell, AnOpenPageNoToolCanRaiseIsAskedToComeForwardOnce) {
  const char* keep[] = {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
  for (const char* var : keep) {
    const char* v = getenv(var);
    saved_.push_back({var, v ? std::optional<std::string>(v) : std::nullopt});
    unsetenv(var);
  }
  App app;
  app.cfg = loadConfig();
  app.cfg.Asked = true;
  linuxPlatform shell;
  {
    // A poll at the present moment makes the page count as open. The action queued beforehand
    // shows that the focus request goes behind what is waiting and replaces nothing.
    std::lock_guard lock(app.mu);
    app.lastPoll = app.steadyNow();
    app.pushActionLocked("settings");
  }
  RunningShell running(shell, app);
  // No window tool: the page is asked (once Run is under way), once however often the user clicks.
  ASSERT_TRUE(eventually([&] { return shell.FocusWindow(); }));
  EXPECT_TRUE(shell.FocusWindow());
  {
    std::lock_guard lock(app.mu);
    EXPECT_EQ(app.actions, (std::deque<std::string>{"settings", kFocusAction}));
    app.actions.clear();
    app.lastPoll.reset();  // the page said goodbye
  }
  // No page: nothing to ask, and the caller opens a window.
  EXPECT_FALSE(shell.FocusWindow());
  {
    std::lock_guard lock(app.mu);
    EXPECT_TRUE(app.actions.empty());
    app.lastPoll = app.steadyNow();
  }
  EXPECT_EQ(std::string(kFocusAction), "focus");

  // On X11 a window wmctrl does not list is not open; on Wayland it may be.
  stub("wmctrl", "[ \"$1\" = -l ] && printf '0x01 0 host Inbox - Mail\\n'; exit 0");
  EXPECT_FALSE(shell.FocusWindow());
  // Either variable alone is enough to count as Wayland, where the list from wmctrl may lack an
  // open window. Each is therefore tried without the other.
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  EXPECT_TRUE(shell.FocusWindow());
  unsetenv("XDG_SESSION_TYPE");
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_TRUE(shell.FocusWindow());
  {
    std::lock_guard lock(app.mu);
    // Two successful calls, one entry: a request still waiting in the queue is not added again.
    EXPECT_EQ(app.actions, (std::deque<std::string>{kFocusAction}));
  }

  // A tool that lists the window but cannot raise it: the page is asked too.
  unsetenv("WAYLAND_DISPLAY");
  clearStubs();
  // Listing prints the window and succeeds, while the call to raise it reaches the final exit 1.
  stub("wmctrl", "[ \"$1\" = -l ] && printf '0x02 0 host Velquin\\n' && exit 0; exit 1");
  EXPECT_TRUE(shell.FocusWindow());
  EXPECT_EQ(calls(), (Calls{{"wmctrl", "-l"}, {"wmctrl", "-i", "-a", "0x02"}}));
}

TEST_F(LinuxShell, SettingsAndSavedFilesOpenInTheDesktopsOwnPrograms) {
  struct Case {
    std::vector<std::string> installed;
    Calls want;
  };
  // In each row the first program named is the one to be used, and each gets its own argument for
  // the notifications page, or none.
  const Case cases[] = {
      {{"gnome-control-center", "systemsettings"}, {{"gnome-control-center", "notifications"}}},
      {{"systemsettings", "xfce4-notifyd-config"}, {{"systemsettings", "kcm_notifications"}}},
      {{"xfce4-notifyd-config"}, {{"xfce4-notifyd-config"}}},
  };
  linuxPlatform shell;
  for (const auto& tc : cases) {
    clearStubs();
    for (const auto& p : tc.installed) stub(p);
    shell.OpenSettings();
    ASSERT_TRUE(eventually([&] { return !calls().empty(); }));
    EXPECT_EQ(calls(), tc.want);
  }

  clearStubs();
  stub("xdg-open");
  std::string saved = touch("Downloads/Velquin/photo.jpg");
  shell.ShowSaved("Downloads/Velquin/photo.jpg");        // relative: dropped
  shell.ShowSaved(root_ + "/Downloads/Gone/photo.jpg");  // no such folder: dropped
  shell.ShowSaved(saved);
  // Programs are started in order, so if one of the two dropped paths had been opened, its call
  // would appear in the comparison below. What is opened is the folder that holds the file, not
  // the file.
  ASSERT_TRUE(eventually([&] { return !calls().empty(); }));
  EXPECT_EQ(calls(), (Calls{{"xdg-open", root_ + "/Downloads/Velquin"}}));
}

// The entry file is itself the setting: AutostartEnabled has to follow the file at the path the
// environment gives at that moment, which is why changing XDG_CONFIG_HOME changes its answer.
TEST_F(LinuxShell, AutostartIsTheXdgAutostartEntry) {
  linuxPlatform shell({.exePath = "/opt/velquin/velquin"});
  std::string entry = home_ + "/.config/autostart/velquin.desktop";
  EXPECT_FALSE(shell.AutostartEnabled());
  shell.SetAutostart(true);
  EXPECT_TRUE(shell.AutostartEnabled());
  EXPECT_EQ(test::readText(entry), autostartEntryText("/opt/velquin/velquin", path("Velquin.png")));
  shell.SetAutostart(false);
  EXPECT_FALSE(shell.AutostartEnabled());
  EXPECT_FALSE(fs::exists(entry));
  shell.SetAutostart(false);  // already off: nothing to remove, no failure

  // An absolute XDG_CONFIG_HOME is honoured; a relative one is not.
  setenv("XDG_CONFIG_HOME", (root_ + "/cfg").c_str(), 1);
  shell.SetAutostart(true);
  EXPECT_TRUE(fs::exists(root_ + "/cfg/autostart/velquin.desktop"));
  // The relative value is ignored, so the lookup goes back to the .config folder in the home
  // directory, where the entry was removed above. It does not see the one still lying in cfg.
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  EXPECT_FALSE(shell.AutostartEnabled());
  shell.SetAutostart(true);
  EXPECT_TRUE(fs::exists(entry));
}

TEST_F(LinuxShell, TipIsRememberedOnly) {
  linuxPlatform shell;
  EXPECT_EQ(shell.tipText(), "Velquin · online");
  shell.SetTip("Velquin · 3 new");
  EXPECT_EQ(shell.tipText(), "Velquin · 3 new");
  EXPECT_TRUE(calls().empty());
}

// ------------------------------------------------------------------ sounds

class LinuxSounds : public LinuxShell {
 protected:
  // Creates the file in the theme folder the lookup searches and returns its path; base is the
  // data folder, relative to the test's root.
  std::string sound(const std::string& base, const std::string& name) {
    return touch(base + "/sounds/freedesktop/stereo/" + name);
  }
  // True once the process has ended and been reaped (or is only a zombie of another parent).
  static bool gone(pid_t pid) {
    std::string stat = test::readText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The command name stands in brackets and may itself contain blanks or brackets, so the search
    // is for the last one. In "1234 (sleep) S" it is at 11, and the state letter is two further
    // on, at 13.
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  }
  // The player stubs append their process ids here, one per start, so the position tells which
  // start a process belongs to.
  std::vector<pid_t> players() {
    std::vector<pid_t> out;
    std::istringstream in(test::readText(root_ + "/players"));
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }
};

TEST_F(LinuxSounds, TheFirstThemeSoundFoundIsPlayed) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the case's folder
    std::string want;
  };
  // The user's folder wins even with a .wav against an .oga in the system folder. In the second
  // row the alarm sound lies ready but is no ring sound, so it is not taken.
  const Case cases[] = {
      {"the preferred sound",
       {"sys/sounds/freedesktop/stereo/phone-incoming-call.oga"},
       "sys/sounds/freedesktop/stereo/phone-incoming-call.oga"},
      {"the next name when the first is missing",
       {"sys/sounds/freedesktop/stereo/alarm-clock-elapsed.oga",
        "sys/sounds/freedesktop/stereo/phone-outgoing-calling.ogg"},
       "sys/sounds/freedesktop/stereo/phone-outgoing-calling.ogg"},
      {"the user's own folder first",
       {"sys/sounds/freedesktop/stereo/phone-incoming-call.oga",
        "user/sounds/freedesktop/stereo/phone-incoming-call.wav"},
       "user/sounds/freedesktop/stereo/phone-incoming-call.wav"},
      {"another theme does not count", {"sys/sounds/ocean/stereo/phone-incoming-call.oga"}, ""},
      {"nothing installed", {}, ""},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each row has a folder of its own, so files from an earlier row cannot be found by a later
    // one.
    std::string base = "case" + std::to_string(n++);
    for (const auto& f : tc.files) touch(base + "/" + f);
    setenv("XDG_DATA_HOME", (root_ + "/" + base + "/user").c_str(), 1);
    // The first folder in the list does not exist, which must not end the search before the
    // second.
    setenv("XDG_DATA_DIRS", (root_ + "/nowhere:" + root_ + "/" + base + "/sys").c_str(), 1);
    EXPECT_EQ(findSound(kRingSounds), tc.want.empty() ? "" : root_ + "/" + base + "/" + tc.want);
  }
}

TEST_F(LinuxSounds, EveryInstalledPlayerIsAWayToPlayAndSayWhatIsMissing) {
  struct Case {
    std::vector<std::string> players;
    std::vector<std::string> sounds;
    size_t ways;
    std::string hint;
  };
  // A way is one player with one file it can play. In the first row paplay and pw-play take both
  // files, 2 x 2 = 4, and aplay adds none because it is given only .wav files. For the same reason
  // aplay with just an .oga file counts as having no player.
  const Case cases[] = {
      {{"paplay", "pw-play", "aplay"}, {"alarm-clock-elapsed.oga", "bell.oga"}, 4, ""},
      {{"aplay"}, {"alarm-clock-elapsed.oga", "bell.wav"}, 1, ""},
      {{"aplay"}, {"alarm-clock-elapsed.oga"}, 0, kNoPlayerHint},
      {{}, {"alarm-clock-elapsed.oga"}, 0, kNoPlayerHint},
      {{"paplay"}, {}, 0, kNoSoundHint},
      {{}, {}, 0, kNoPlayerNorSoundHint},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(n);
    clearStubs();
    for (const auto& p : tc.players) stub(p);
    std::string base = "ways" + std::to_string(n++);
    for (const auto& f : tc.sounds) sound(base, f);
    setenv("XDG_DATA_DIRS", (root_ + "/" + base).c_str(), 1);
    EXPECT_EQ(soundCommands(kAlarmSounds).size(), tc.ways);
    EXPECT_EQ(alarmSoundHint(), tc.hint);
  }
}

TEST_F(LinuxSounds, AFailingPlayerGivesWayToTheNextAndIsTriedAgain) {
  std::string alarm = sound("share", "alarm-clock-elapsed.oga");
  // paplay fails its first run (no sound server yet); pw-play always fails.
  stub("paplay", "[ -e '" + root_ + "/ran' ] || { touch '" + root_ + "/ran'; exit 1; }");
  // With this player failing each time, the first round has no success at all, which forces the
  // pause and the second round.
  stub("pw-play", "exit 3");
  // Marks where this test begins in a log that earlier tests in the process may have written to.
  logLine("sound test starts");
  linuxPlatform shell;
  shell.AlarmStart();
  ASSERT_TRUE(waitForCalls("paplay", 3));
  // Ends the alarm as well as a ring, so no further player starts while the calls are examined. At
  // least four have been logged by now: three of paplay and one of pw-play.
  shell.RingStop();
  Calls all = calls();
  EXPECT_EQ(all[0], (Call{"paplay", alarm}));
  EXPECT_EQ(all[1], (Call{"pw-play", alarm})) << "the next player at once";
  EXPECT_EQ(all[2], (Call{"paplay", alarm})) << "all failed: the first again, after a pause";
  EXPECT_EQ(all[3], (Call{"paplay", alarm})) << "it plays now, and again";
  std::string log = diagLog().text();  // newest first
  // With the newest lines first, what stands before the marker was written after it.
  log = log.substr(0, log.find("sound test starts"));
  for (const char* line : {"alarm: paplay on alarm-clock-elapsed.oga failed (exit code 1)",
                           "alarm: pw-play on alarm-clock-elapsed.oga failed (exit code 3)",
                           "alarm: no player could play a sound; trying again every 2 s",
                           "alarm: played paplay on alarm-clock-elapsed.oga"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
    // Finding the same position from both ends means that the line occurs once, although paplay
    // ran more than once: repeats are not logged.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "once: " << line;
  }
}

TEST_F(LinuxSounds, TheFirstPlayerInstalledPlaysIt) {
  struct Case {
    std::vector<std::string> installed;
    Call want;
  };
  const Case cases[] = {
      {{"paplay", "pw-play", "canberra-gtk-play"}, {"/paplay", "/x.oga"}},
      {{"pw-play", "canberra-gtk-play"}, {"/pw-play", "/x.oga"}},
      {{"canberra-gtk-play"}, {"/canberra-gtk-play", "-f", "/x.oga"}},
      {{}, {}},
  };
  for (const auto& tc : cases) {
    clearStubs();
    for (const auto& p : tc.installed) stub(p);
    Call want = tc.want;
    // The command names the player by its full path, as found in the stub folder. An empty command
    // means that no player is installed.
    if (!want.empty()) want[0] = bin_ + want[0];
    EXPECT_EQ(playerCommand("/x.oga"), want);
  }
}

TEST_F(LinuxSounds, RingRepeatsUntilStoppedAndAnAlarmReplacesIt) {
  std::string ring = sound("share", "phone-incoming-call.oga");
  std::string alarm = sound("share", "alarm-clock-elapsed.oga");
  linuxPlatform shell;

  // A player that finishes is started again.
  stub("paplay");
  shell.RingStart();
  // One start request and two runs: the second shows that a sound which has ended is played again.
  ASSERT_TRUE(waitForCalls("paplay", 2));
  shell.RingStop();
  for (const auto& c : callsOf("paplay")) EXPECT_EQ(c, (Call{"paplay", ring}));

  // A player still playing is ended at once by the next start and by the stop.
  clearStubs();
  // The shell script writes its own process id and then becomes sleep through exec, keeping that
  // id. The id in the file is therefore the process that has to be ended, not a parent of it.
  stub("paplay", "echo $$ >> '" + root_ + "/players'; exec sleep 1000");
  shell.RingStart();
  ASSERT_TRUE(eventually([&] { return players().size() == 1; }));
  shell.AlarmStart();
  // Not waited for: the old player must be gone by the time AlarmStart returns, so two sounds
  // never overlap.
  EXPECT_TRUE(gone(players()[0]));
  ASSERT_TRUE(eventually([&] { return players().size() == 2; }));
  EXPECT_EQ(callsOf("paplay"), (Calls{{"paplay", ring}, {"paplay", alarm}}));
  shell.RingStop();
  EXPECT_TRUE(gone(players()[1]));
  shell.RingStop();  // nothing sounds: nothing happens
  EXPECT_EQ(callsOf("paplay").size(), 2u);
}

// Each half is missing in turn: first a player without a sound file, then a file without a player.
// Neither may start a command or fail.
TEST_F(LinuxSounds, MissingSoundsOrPlayersGiveSilence) {
  linuxPlatform shell;
  stub("paplay");
  shell.RingStart();  // no sound file installed
  shell.RingStop();
  fs::remove(bin_ + "/paplay");
  sound("share", "alarm-clock-elapsed.oga");
  shell.AlarmStart();  // no player installed
  shell.RingStop();
  EXPECT_TRUE(calls().empty());
}

// ------------------------------------------------------------------ ending the process

TEST_F(LinuxShell, ExitBeforeRunEndsTheProcessAndFatalShowsTheError) {
  // The default death-test style forks this process, so the child's stub calls land in this test's log.
  EXPECT_EXIT(
      {
        linuxPlatform shell;
        shell.Exit();
      },
      ::testing::ExitedWithCode(0), "");

  // Fatal must do three things: show the error box, write the same text to standard error, which
  // is what the pattern is matched against, and end the process with code 1.
  stub("zenity");
  EXPECT_EXIT(
      {
        linuxPlatform shell;
        shell.Fatal("Velquin could not start its local service: address in use");
      },
      ::testing::ExitedWithCode(1), "Velquin could not start its local service: address in use");
  // The box was called from the forked child; it is visible here because the stubs write to a file
  // and not to memory.
  EXPECT_EQ(calls(), (Calls{{"zenity", "--error", "--no-markup", "--title=Velquin",
                             "--text=Velquin could not start its local service: address in use"}}));
}

// Exit depends on the phase: before Run it ends the process, during Run it ends the loop, and
// afterwards it must do neither. Treating "not running" as one case would make the second call
// below end the test program.
TEST_F(LinuxShell, ExitAfterRunEndedDoesNothing) {
  stubNotificationServer();
  App app;
  app.cfg = loadConfig();
  linuxPlatform shell;
  std::thread run([&] { shell.Run(app); });
  ASSERT_TRUE(eventually([&] { return notifications().size() == 1; }));  // Run is under way
  shell.Exit();
  run.join();
  shell.Exit();  // Quit twice: the second finds the loop ended, and the test process lives on
  SUCCEED();
}

}  // namespace
}  // namespace vq
