/*
 * Runs setup and uninstall with scripted answers, then checks the desktop entries, icon and data
 * folder they leave under the test's home folder. The fixture builds SetupOptions whose streams
 * and callbacks write into its own members, so a test calls the code and then compares out_,
 * asked_, notified_ and the logged stub calls with exact expected values. Commands such as zenity,
 * kdialog and gdbus are stubs in bin_, so which of them exist there decides which way of asking or
 * telling is taken. Tests that loop over cases must reset what the previous case left behind.
 */
#include "platform/setup_linux.h"

#include <fstream>
#include <sstream>

#include "core/config.h"
#include "platform/desktop_entry_linux.h"
#include "platform/notify_linux.h"
#include "test/stub_commands.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::Calls;

// Setup writes this path into the entries, and its parent, /opt/velquin, is the folder the
// question tells the user to keep.
const std::string kExe = "/opt/velquin/velquin";

class LinuxSetup : public test::StubShellTest {
 protected:
  // The entry paths are built from home_, so the base set-up has to run first.
  void SetUp() override {
    StubShellTest::SetUp();
    menu_ = home_ + "/.local/share/applications/velquin.desktop";
    autostart_ = home_ + "/.config/autostart/velquin.desktop";
  }
  // Options whose questions are answered in a terminal with the given lines.
  SetupOptions terminal(const std::string& answers) {
    // str() swaps the text but leaves the stream's state alone. After a run that read to the end,
    // clear() is needed or the next answers could not be read.
    in_.str(answers);
    in_.clear();
    out_.str("");
    // The options point at the fixture's own streams, so calling terminal() again also changes
    // what earlier options read and write. Use one set of options at a time.
    SetupOptions o{{true, &in_, &out_},
                   "PNG bytes",
                   [this](const std::string& path) {
                     // Records what was asked for and answers false; the removal test expects
                     // exactly "quit" here.
                     asked_.push_back(path);
                     return false;
                   },
                   std::chrono::milliseconds(0)};
    // Returning true counts the notice as delivered. A notifier that returns false makes setup
    // write the notice to standard error instead.
    o.notify = [this](const std::string& title, const std::string& text) {
      notified_.push_back({title, text});
      return true;
    };
    return o;
  }
  // Options for a program started without a terminal.
  SetupOptions noTerminal() {
    // Going through terminal("") also empties out_ and in_, so no text of an earlier run is left.
    auto o = terminal("");
    o.terminal.interactive = false;
    return o;
  }
  // Starts from the stored configuration, so only these two fields change, and writes a
  // config.json, which also marks the folder as Velquin's own data folder.
  void saveConfig(bool autostart, bool setupDone) {
    Config c = loadConfig();
    c.Autostart = autostart;
    c.SetupDone = setupDone;
    saveConfigFile(c);
  }
  // Looks at the menu entry alone; the autostart entry can be absent in an installed program and
  // is checked separately.
  bool installed() const { return fs::exists(menu_); }

  std::istringstream in_;
  std::ostringstream out_;
  // terminal() resets the streams but not these two lists, so a test that runs several cases
  // clears them itself.
  std::vector<std::string> asked_;
  std::vector<std::pair<std::string, std::string>> notified_;  // title, text
  std::string menu_, autostart_;
};

TEST_F(LinuxSetup, AcceptedSetupWritesTheMenuEntryAutostartAndIcon) {
  // The spaces and the capital letter show that the answer is trimmed and compared without regard
  // to case.
  EXPECT_TRUE(setup(kExe, true, terminal(" Yes \n")));
  EXPECT_EQ(out_.str(), setupQuestion("/opt/velquin") + "\n[y/N] ");
  // The wording is spelled out here once; the other tests compare with setupQuestion() and would
  // not notice a changed text.
  EXPECT_EQ(setupQuestion("/opt/velquin"),
            "Set up Velquin on this computer?\n\nIt adds Velquin to the application menu and starts it when "
            "you sign in, so messages and calls reach you.\n\nThe app runs from this folder - keep it:\n"
            "/opt/velquin");
  EXPECT_EQ(test::readText(menu_), menuEntryText(kExe, path("Velquin.png")));
  EXPECT_EQ(test::readText(autostart_), autostartEntryText(kExe, path("Velquin.png")));
  EXPECT_EQ(read("Velquin.png"), "PNG bytes");
  EXPECT_TRUE(calls().empty());  // the terminal was asked, no box
}

// Each case checks four things together: the returned answer, whether the menu entry exists, the
// exact commands run and the notices sent.
TEST_F(LinuxSetup, TheQuestionGoesToTheTerminalElseABoxElseANotificationSaysWhyNothingHappened) {
  using Notices = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stubs;  // name, body
    bool interactive;
    std::string answer;
    bool agreed;
    // The full list of stub calls in order, so an empty list means that no box was opened.
    Calls want;
    Notices notices = {};
  };
  const std::string q = setupQuestion("/opt/velquin");
  // Only y agrees in the terminal cases; an empty line, closed input or another word counts as no.
  // With boxes, exit status 0 is yes and 1 is no. "zenity yes" stubs both programs but expects one
  // call, which pins zenity as the first choice.
  const Case cases[] = {
      {"terminal y", {}, true, "y\n", true, {}},
      {"terminal n", {}, true, "n\n", false, {}},
      {"terminal empty line", {}, true, "\n", false, {}},
      {"terminal closed", {}, true, "", false, {}},
      {"terminal other word", {}, true, "sure\n", false, {}},
      {"zenity yes",
       {{"zenity", "exit 0"}, {"kdialog", "exit 0"}},
       false,
       "",
       true,
       {{"zenity", "--question", "--no-markup", "--title=Velquin", "--text=" + q}}},
      {"zenity no",
       {{"zenity", "exit 1"}},
       false,
       "",
       false,
       {{"zenity", "--question", "--no-markup", "--title=Velquin", "--text=" + q}}},
      {"kdialog yes",
       {{"kdialog", "exit 0"}},
       false,
       "",
       true,
       {{"kdialog", "--title", "Velquin", "--yesno", q}}},
      {"kdialog no",
       {{"kdialog", "exit 1"}},
       false,
       "",
       false,
       {{"kdialog", "--title", "Velquin", "--yesno", q}}},
      {"no way to ask", {}, false, "", false, {}, {{kNotSetUpTitle, kNotSetUpText}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Without a fresh folder, a stub from the previous case could answer this one.
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    // Empties the call log, so calls() returns this case's commands only.
    std::ofstream(log_, std::ios::trunc).close();
    // An entry left by an agreed case would make installed() true in the declined case after it.
    removeEntry(menu_);
    for (const auto& [name, body] : tc.stubs) stub(name, body);
    notified_.clear();
    auto options = terminal(tc.answer);
    options.terminal.interactive = tc.interactive;
    EXPECT_EQ(setup(kExe, true, options), tc.agreed);
    EXPECT_EQ(installed(), tc.agreed);
    EXPECT_EQ(calls(), tc.want);
    EXPECT_EQ(notified_, tc.notices);
  }
  EXPECT_NE(std::string(kNotSetUpText).find("neither zenity nor kdialog is installed"), std::string::npos);
}

// Not even an empty folder may appear: the parents of both entries and the data folder must still
// be missing after a no.
TEST_F(LinuxSetup, DeclinedSetupChangesNothing) {
  EXPECT_FALSE(setup(kExe, true, terminal("no\n")));
  EXPECT_FALSE(fs::exists(home_ + "/.local"));
  EXPECT_FALSE(fs::exists(home_ + "/.config"));
  EXPECT_FALSE(fs::exists(dir_));
}

// A stored Autostart of false counts only once SetupDone is true; before that, setup turns
// autostart on regardless.
TEST_F(LinuxSetup, AMovedProgramIsSetUpWithoutAskingAndKeepsTheAutostartChoice) {
  struct Case {
    const char* name;
    bool autostart, setupDone, wantAutostart;
  };
  const Case cases[] = {
      {"moved, autostart on", true, true, true},
      {"moved, autostart turned off", false, true, false},
      {"never set up: on whatever the file says", false, false, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Installs from the old place first, so the second call has entries to rewrite. In the second
    // case an autostart entry is already there, and setup has to delete it, not just skip writing
    // it.
    setup("/old/place/velquin", false, noTerminal());
    saveConfig(tc.autostart, tc.setupDone);
    EXPECT_TRUE(setup("/new/place/velquin", false, noTerminal()));
    EXPECT_TRUE(calls().empty());  // no question
    EXPECT_EQ(test::readText(menu_), menuEntryText("/new/place/velquin", path("Velquin.png")));
    EXPECT_EQ(fs::exists(autostart_), tc.wantAutostart);
    if (tc.wantAutostart) {
      EXPECT_EQ(test::readText(autostart_), autostartEntryText("/new/place/velquin", path("Velquin.png")));
    }
  }
}

// The second question, about the data, comes only after a yes to the first, so "n" leaves
// everything in place and asks nothing more.
TEST_F(LinuxSetup, RemovalAsksTwiceAndKeepsOrDeletesTheData) {
  struct Case {
    const char* name;
    std::string answers;
    bool removed, dataKept;
  };
  const Case cases[] = {
      {"no", "n\n", false, true},
      {"yes, keep the data", "y\nn\n", true, true},
      {"yes, delete the data", "y\ny\n", true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    asked_.clear();
    // The previous case may have removed both entries and the data, so each case installs again
    // and writes a new config.json.
    setup(kExe, false, noTerminal());
    saveConfig(true, true);
    auto options = terminal(tc.answers);
    uninstall(options);
    EXPECT_EQ(installed(), !tc.removed);
    EXPECT_EQ(fs::exists(autostart_), !tc.removed);
    EXPECT_EQ(fs::exists(path("config.json")), tc.dataKept);
    // The quit request goes out only once removal was agreed to; a no must leave a running program
    // alone.
    EXPECT_EQ(asked_, tc.removed ? std::vector<std::string>{"quit"} : std::vector<std::string>{});
    // Builds the whole expected dialogue. The notice names installDir(), the folder of the running
    // test program, because uninstall is given no path.
    std::string want = std::string(kRemoveQuestion) + "\n[y/N] ";
    if (tc.removed) {
      want += std::string(kDeleteDataQuestion) + "\n[y/N] " + removedNotice(installDir()) + "\n";
    }
    EXPECT_EQ(out_.str(), want);
  }
  EXPECT_EQ(removedNotice("/opt/velquin"),
            "Velquin has been removed: the application menu entry and the start at sign-in are gone.\n\n"
            "You can now delete its folder:\n/opt/velquin");
}

TEST_F(LinuxSetup, RemovalWithoutATerminalUsesBoxes) {
  setup(kExe, false, noTerminal());
  saveConfig(true, true);
  // This stub says yes to every box, so both questions are agreed to and the data folder goes too.
  stub("zenity", "exit 0");
  uninstall(noTerminal());
  EXPECT_FALSE(installed());
  EXPECT_FALSE(fs::exists(dir_));
  auto box = [](const char* kind, const std::string& text) {
    return test::Call{"zenity", kind, "--no-markup", "--title=Velquin", "--text=" + text};
  };
  EXPECT_EQ(calls(), (Calls{box("--question", kRemoveQuestion), box("--question", kDeleteDataQuestion),
                            box("--info", removedNotice(installDir()))}));

  // Without any box the removal does not happen, as it was never agreed to, and a notification
  // says why and how to remove the program anyway.
  setup(kExe, false, noTerminal());
  // Takes away the last program that could ask; bin_ then holds neither zenity nor kdialog.
  fs::remove(bin_ + "/zenity");
  notified_.clear();
  uninstall(noTerminal());
  EXPECT_TRUE(installed());
  EXPECT_TRUE(fs::exists(autostart_));
  EXPECT_EQ(
      notified_,
      (std::vector<std::pair<std::string, std::string>>{{kNotRemovedTitle, notRemovedText(installedExe())}}));
  // The path has an apostrophe to check the shell quoting: the quoted text is closed, an escaped
  // apostrophe added and the quotes opened again, so it's becomes 'it'\''s' and the command can be
  // pasted as it stands.
  EXPECT_EQ(
      notRemovedText("/opt/it's here/velquin"),
      "Velquin could not ask whether to remove it: it was not started from a terminal, and neither zenity "
      "nor kdialog is installed. Nothing was removed. Install zenity or kdialog and try again, or run this "
      "in a terminal:\n'/opt/it'\\''s here/velquin' --uninstall");
}

TEST_F(LinuxSetup, TheNoticeGoesToTheNotificationServiceElseToStandardError) {
  // gdbus: the server's capabilities first, then the notification, left on screen.
  stub("gdbus", "case \"$*\" in *GetCapabilities*) echo \"(['body', 'body-markup'],)\";; esac");
  EXPECT_TRUE(notifyOnce("Velquin is not set up", "a <b> & c"));
  // The stub reports body-markup, so the body must be escaped or a server would read <b> as a tag.
  // The title is expected unchanged.
  NotifyRequest req{"Velquin is not set up", "a &lt;b&gt; &amp; c"};
  Calls want = {{"gdbus", "call", "--session", "--dest=org.freedesktop.Notifications",
                 "--object-path=/org/freedesktop/Notifications",
                 "--method=org.freedesktop.Notifications.GetCapabilities"},
                gdbusNotifyArgs("gdbus", req)};
  EXPECT_EQ(calls(), want);

  // notify-send: nothing waits for a click that the ended process could not take.
  fs::remove(bin_ + "/gdbus");
  std::ofstream(log_, std::ios::trunc).close();
  stub("notify-send");
  // The -- in the expected call ends the options, so a title starting with a dash is still taken
  // as text.
  EXPECT_TRUE(notifyOnce("T", "x"));
  EXPECT_EQ(
      calls(),
      (Calls{{"notify-send", "--app-name=Velquin", "--hint=string:desktop-entry:velquin", "--", "T", "x"}}));

  // Neither: setup tells on standard error.
  fs::remove(bin_ + "/notify-send");
  EXPECT_FALSE(notifyOnce("T", "x"));
  auto options = noTerminal();
  // Uses the real notifier instead of the recording one. With bin_ empty it returns false, which
  // leads setup to its last resort, standard error.
  options.notify = notifyOnce;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(setup(kExe, true, options));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(kNotSetUpTitle) + "\n" + kNotSetUpText + "\n");
}

TEST_F(LinuxSetup, RemovalDeletesOnlyVelquinsOwnDataFolder) {
  // a folder without Velquin's configuration, the home folder and a root are never deleted
  fs::create_directories(dir_);
  EXPECT_FALSE(isOwnDataFolder(dir_)) << "no configuration in it";
  saveConfig(true, true);
  EXPECT_TRUE(isOwnDataFolder(dir_));
  // Both folders get a config.json, so they can be refused only for their place, not for a missing
  // configuration.
  std::ofstream(fs::path(home_) / "config.json") << "{}";
  std::ofstream(fs::path(home_).parent_path() / "config.json") << "{}";
  EXPECT_FALSE(isOwnDataFolder(home_)) << "the home folder, even with a configuration in it";
  EXPECT_FALSE(isOwnDataFolder(fs::path(home_).parent_path().string()))
      << "a folder that holds the home folder";
  EXPECT_FALSE(isOwnDataFolder("/"));

  // VQ_DATA_DIR pointing at the home folder: removal keeps it, whatever the answers
  setup(kExe, false, noTerminal());
  // home_ still holds the config.json from above, so only the rule about the home folder protects
  // this file when both questions are answered yes.
  std::ofstream(fs::path(home_) / "precious.txt") << "mine";
  setenv("VQ_DATA_DIR", home_.c_str(), 1);
  uninstall(terminal("y\ny\n"));
  EXPECT_TRUE(fs::exists(fs::path(home_) / "precious.txt"));
}

TEST_F(LinuxSetup, SelfExeIsThisProgram) {
  std::string self = selfExe();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(fs::path(self).is_absolute());
  // Compares the files themselves, not the path texts, as /proc/self/exe is a link to the program.
  EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe"));
  EXPECT_EQ(installDir(), fs::path(self).parent_path().string());
  EXPECT_EQ(installedExe(), self);
}

}  // namespace
}  // namespace vq
