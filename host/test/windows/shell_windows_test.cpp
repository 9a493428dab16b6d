// The Windows desktop shell: the tray record's texts, the sound and browser choices, the app
// window's command line and recognition, and the tray window itself with its real message loop.
// Tray calls, message boxes and sounds go to recording doubles; windows, files and the
// configuration are real. Tests that need a window skip when wine has no display driver.
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/config.h"
#include "platform/browser_windows.h"
#include "platform/platform_windows.h"
#include "platform/setup_windows.h"
#include "platform/sound_windows.h"
#include "platform/wide_windows.h"
#include "test/test_support.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both come back as an empty string, so callers can't tell them
// apart. Reading the wide environment and narrowing the result keeps characters outside the ANSI
// code page intact.
std::string envText(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  return value ? narrow(value) : std::string();
}

// Sets environment variables for one scope and puts the old values back after.
class ScopedEnv {
 public:
  // The old value is read before the new one is set; the other way round, the destructor would put
  // back the test's own value. A variable that was unset is remembered as an empty string.
  explicit ScopedEnv(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      saved_.emplace_back(name, envText(name.c_str()));
      test::setEnv(name, value);
    }
  }
  // Names come from a map, so no variable is saved twice and the order of putting them back
  // doesn't matter.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) test::setEnv(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Makes the parent folders first, since an ofstream does not create them. The stream is a
// temporary, so the file is written and closed before the function returns and can be looked up at
// once.
void touch(const std::string& path) {
  fs::create_directories(fs::path(widen(path)).parent_path());
  std::ofstream(fs::path(widen(path)), std::ios::binary) << "x";
}

// The tests compare paths as text, so the separators must match the backslashes that the expected
// strings are built with.
std::string backslashed(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Whether this desktop can make windows at all (wine without a display driver cannot).
bool windowsWork() {
  // STATIC is a system class and needs no registration. The window has no size and is not shown,
  // so the probe leaves nothing on the screen.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!probe) return false;
  DestroyWindow(probe);
  return true;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on.
#define SKIP_WITHOUT_WINDOWS()                                                                   \
  if (!windowsWork())                                                                            \
  GTEST_SKIP() << "no window can be made here (under wine without X, set the prefix's graphics " \
                  "driver to \"null\")"

// ------------------------------------------------------------------ the tray record's texts

TEST(TrayText, TextsAreCutToTheirFieldsInUtf16Units) {
  // Longer than the tip and title limits, so one string serves both cases: 200 units are cut to
  // 127 and to 63.
  const std::string a200(200, 'a');
  const std::string pair = "\xF0\x9F\x86\x98";  // U+1F198, two units
  struct Case {
    const char* name;
    std::string in;
    size_t max;
    std::wstring want;
  };
  // The limits are in UTF-16 units while the input is UTF-8, so byte counts mislead. With 61 x's a
  // two-unit pair ends at 61 + 2 = 63 and stays; with 62 it would end at 64, and the whole pair is
  // dropped, leaving 62 units rather than half a character.
  const Case cases[] = {
      {"short ascii tip", "Velquin \xC2\xB7 online", 127, L"Velquin \u00B7 online"},
      {"long ascii tip", a200, 127, std::wstring(127, L'a')},
      {"tip exactly at the limit", std::string(127, 'b'), 127, std::wstring(127, L'b')},
      {"tip one over", std::string(128, 'b'), 127, std::wstring(127, L'b')},
      {"title", a200, 63, std::wstring(63, L'a')},
      {"balloon text", std::string(300, 'c'), 255, std::wstring(255, L'c')},
      {"balloon text at the limit", std::string(255, 'c'), 255, std::wstring(255, L'c')},
      {"pair ends exactly at the limit", std::string(61, 'x') + pair, 63,
       std::wstring(61, L'x') + L"\U0001F198"},
      {"pair would be split: left out", std::string(62, 'x') + pair, 63, std::wstring(62, L'x')},
      {"pairs only",
       [&] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += pair;
         return s;
       }(),
       127,
       [] {
         std::wstring s;
         // 63 pairs take 126 units. A 64th would need 128, over the limit of 127, so the result
         // ends one unit short of it.
         for (int i = 0; i < 63; ++i) s += L"\U0001F198";
         return s;
       }()},
      {"non-ASCII counts one unit each", std::string(126, 'x') + "\xC3\xBC\xC3\xBC", 127,
       std::wstring(126, L'x') + L"\u00FC"},
      {"empty", "", 127, L""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::wstring got = cutUnits(tc.in, tc.max);
    EXPECT_EQ(got, tc.want);
    EXPECT_LE(got.size(), tc.max);
  }
  // The field sizes count the terminating null, so each is one more than the limit used in the
  // cases above: 127 + 1, 63 + 1 and 255 + 1.
  EXPECT_EQ(kTipUnits, 128u);
  EXPECT_EQ(kBalloonTitleUnits, 64u);
  EXPECT_EQ(kBalloonTextUnits, 256u);
}

// ------------------------------------------------------------------ sounds

class WinSound : public ::testing::Test {
 protected:
  void SetUp() override { root_ = backslashed(test::makeTempDir()); }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code doesn't throw, so a file that is still in use cannot make
    // the teardown fail.
    fs::remove_all(fs::path(widen(root_)), ec);
  }
  std::string root_;
};

// The list order is the preference, so the lists themselves are pinned before the choices made
// from them. The ring list ends with an alarm file and the alarm list with ring files, so either
// purpose can fall back on the other's sounds.
TEST_F(WinSound, TheFirstSoundFileThatExistsIsChosen) {
  EXPECT_EQ(kRingSounds,
            (std::vector<std::string>{"Ring01.wav", "Ring05.wav", "Windows Ringin.wav", "Alarm01.wav"}));
  EXPECT_EQ(kAlarmSounds, (std::vector<std::string>{"Alarm03.wav", "Alarm01.wav", "Alarm02.wav", "Ring05.wav",
                                                    "Windows Ringin.wav"}));
  struct Case {
    const char* name;
    std::vector<std::string> present;
    std::string ring, alarm;  // the chosen file names, empty for none
  };
  // Alarm02.wav is in the alarm list but not in the ring list, so with that file alone the alarm
  // has a sound and the ring has none. With Ring05.wav and Alarm01.wav present, the ring skips its
  // missing first choice and takes the second.
  const Case cases[] = {
      {"all there",
       {"Ring01.wav", "Ring05.wav", "Windows Ringin.wav", "Alarm01.wav", "Alarm02.wav", "Alarm03.wav"},
       "Ring01.wav",
       "Alarm03.wav"},
      {"Ring01 missing", {"Ring05.wav", "Alarm01.wav"}, "Ring05.wav", "Alarm01.wav"},
      {"only the old ones", {"Windows Ringin.wav"}, "Windows Ringin.wav", "Windows Ringin.wav"},
      {"only an alarm", {"Alarm01.wav"}, "Alarm01.wav", "Alarm01.wav"},
      {"only Alarm02", {"Alarm02.wav"}, "", "Alarm02.wav"},
      {"none", {}, "", ""},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A folder per case keeps files of an earlier case from being picked in a later one. It is
    // made even for the case without files, which tests an empty folder rather than a missing one.
    std::string folder = root_ + "\\case" + std::to_string(++n);
    fs::create_directories(fs::path(widen(folder)));
    for (const auto& f : tc.present) touch(folder + "\\" + f);
    EXPECT_EQ(pickSound(folder, kRingSounds), tc.ring.empty() ? "" : folder + "\\" + tc.ring);
    EXPECT_EQ(pickSound(folder, kAlarmSounds), tc.alarm.empty() ? "" : folder + "\\" + tc.alarm);
  }
  EXPECT_EQ(pickSound("", kRingSounds), "");  // no WINDIR, no folder
}

// A single shell goes through several values of WINDIR. The later scopes expect other results from
// the same object, so the folder has to be looked up when a sound starts, not when the shell is
// built.
TEST_F(WinSound, RingAlarmAndStopDriveOneLoopingSound) {
  struct Played {
    std::optional<std::string> file;  // none: the stop call
    DWORD flags;
    bool operator==(const Played&) const = default;
  };
  std::vector<Played> played;
  WinShellOptions o;
  o.playSound = [&](const wchar_t* file, DWORD flags) {
    // The name is copied into a string because the pointer belongs to the caller. A null pointer
    // becomes nullopt, which keeps a stop apart from an empty file name.
    played.push_back({file ? std::optional(narrow(file)) : std::nullopt, flags});
    return TRUE;
  };
  winPlatform shell(o);
  std::string media = root_ + "\\Media";
  // The first choices, Ring01.wav and Alarm03.wav, are left out, so the expected calls also show
  // the fallback at work inside the shell.
  touch(media + "\\Ring05.wav");
  touch(media + "\\Alarm01.wav");
  {
    ScopedEnv env(std::map<std::string, std::string>{{"WINDIR", root_}});
    EXPECT_EQ(mediaFolder(), media);
    shell.RingStart();
    shell.AlarmStart();  // replaces the ringtone
    shell.RingStop();
    shell.RingStop();  // silent already: the system is not called
  }
  // Five calls to the shell give three to the system: ring, alarm, one stop. The alarm takes over
  // with no stop in between, and the second RingStop adds nothing because the first already ended
  // the sound.
  EXPECT_EQ(played,
            (std::vector<Played>{
                {media + "\\Ring05.wav", 0x2000B}, {media + "\\Alarm01.wav", 0x2000B}, {std::nullopt, 0}}));

  {
    ScopedEnv env(std::map<std::string, std::string>{{"WINDIR", root_}});
    EXPECT_EQ(shell.AlarmSoundHint(), "") << "an alarm sound is there";
  }

  // No sound file: silence, but the stop still goes out since a ring was started; Settings is told.
  played.clear();
  {
    ScopedEnv env(std::map<std::string, std::string>{{"WINDIR", root_ + "\\nowhere"}});
    shell.RingStart();
    shell.RingStop();
    EXPECT_EQ(shell.AlarmSoundHint(),
              "Restore the Windows sound files (Alarm01.wav in " + root_ + "\\nowhere\\Media)");
  }
  // A missing file makes no play call at all, so the stop is the single entry.
  EXPECT_EQ(played, (std::vector<Played>{{std::nullopt, 0}}));
  {
    ScopedEnv env(std::map<std::string, std::string>{{"WINDIR", ""}});
    EXPECT_EQ(mediaFolder(), "");
  }
}

// ------------------------------------------------------------------ the app window

TEST(WinBrowser, EdgeComesFirstThirtyTwoBitFolderFirstThenChrome) {
  std::string root = backslashed(test::makeTempDir());
  const std::map<std::string, std::string> env = {{"ProgramFiles(x86)", root + "\\x86"},
                                                  {"ProgramFiles", root + "\\x64"},
                                                  {"LOCALAPPDATA", root + "\\local"}};
  // The reader stands in for the process environment, so this test needs no ScopedEnv and browsers
  // installed on the machine can't change its result. Names outside the map read as empty, like an
  // unset variable.
  EnvReader reader = [&](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  const std::string edge = "\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string chrome = "\\Google\\Chrome\\Application\\chrome.exe";
  // Edge and Chrome differ in folder order: Edge looks in the x86 folder first, Chrome in the x64
  // one. In both, the user's own folder comes last.
  EXPECT_EQ(browserCandidates(reader),
            (std::vector<std::string>{root + "\\x86" + edge, root + "\\x64" + edge, root + "\\local" + edge,
                                      root + "\\x64" + chrome, root + "\\x86" + chrome,
                                      root + "\\local" + chrome}));

  struct Case {
    const char* name;
    std::vector<std::string> installed;  // below root
    std::string want;                    // below root, empty for none
  };
  // The last case shows that the browser outranks the folder: an Edge for one user is taken before
  // a Chrome for the whole machine, because the three Edge candidates come before the first Chrome
  // one.
  const Case cases[] = {
      {"nothing installed", {}, ""},
      {"only Chrome", {"\\x64" + chrome}, "\\x64" + chrome},
      {"only a 32-bit Chrome", {"\\x86" + chrome}, "\\x86" + chrome},
      {"Chrome for the user only", {"\\local" + chrome}, "\\local" + chrome},
      {"Edge and Chrome", {"\\x64" + chrome, "\\x64" + edge}, "\\x64" + edge},
      {"Edge in both program folders", {"\\x64" + edge, "\\x86" + edge}, "\\x86" + edge},
      {"Edge for the user only, Chrome for all", {"\\x64" + chrome, "\\local" + edge}, "\\local" + edge},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Clears what the case before installed. The root goes too, and touch makes it again together
    // with the folders below it.
    fs::remove_all(fs::path(widen(root)));
    for (const auto& f : tc.installed) touch(root + f);
    EXPECT_EQ(browserPath(reader), tc.want.empty() ? "" : root + tc.want);
  }

  // A variable that is missing or empty gives no candidate (never a relative path).
  EnvReader partial = [&](const char* name) { return std::string(name) == "LOCALAPPDATA" ? root : ""; };
  // One variable with a value gives two candidates, one per browser. Joining an empty folder to
  // the suffix would give a path that starts with a backslash and has no drive.
  EXPECT_EQ(browserCandidates(partial), (std::vector<std::string>{root + edge, root + chrome}));
  fs::remove_all(fs::path(widen(root)));
}

TEST(WinBrowser, TheAppWindowGetsExactlyFourArgumentsThatSurviveTheCommandLine) {
  const std::string url = "http://127.0.0.1:47821/";
  const std::string profile = "C:\\Users\\Jo Doe\\AppData\\Roaming\\Velquin\\window";
  auto args = appWindowArgs(url, profile);
  EXPECT_EQ(args, (std::vector<std::string>{"--app=http://127.0.0.1:47821/", "--user-data-dir=" + profile,
                                            "--no-first-run", "--no-default-browser-check"}));

  const std::string exe = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  // These are the inputs where quoting goes wrong: blanks and tabs, quotes, backslashes before a
  // quote or at the end, text outside ASCII, and an empty argument, which would vanish from the
  // line unless it is written as a pair of quotes.
  const std::vector<std::vector<std::string>> lists = {
      args,
      {"plain"},
      {"with blank", "tab\there"},
      {"say \"hi\"", "\"", "a\\\"b"},
      {"C:\\ends in slash\\", "C:\\noblank\\", "two\\\\\\\\"},
      {"", "after empty"},
      {"caf\xC3\xA9 \xF0\x9F\x86\x98"},
  };
  for (const auto& list : lists) {
    std::wstring line = commandLine(exe, list);
    SCOPED_TRACE(narrow(line));
    int argc = 0;
    // Windows' own parser is the judge here: the line is right if it splits back into the same
    // list, whatever quoting was used to build it.
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> parsed;
    for (int i = 0; i < argc; ++i) parsed.push_back(narrow(argv[i]));
    // The array and its strings are one block from the system, freed once with LocalFree. The
    // texts were copied into parsed before this.
    LocalFree(argv);
    // The program's path is the first item on the line. It contains blanks, so it has to be quoted
    // too, or it would split into several arguments.
    std::vector<std::string> want = {exe};
    want.insert(want.end(), list.begin(), list.end());
    EXPECT_EQ(parsed, want);
  }
  EXPECT_EQ(quoteArgument(L"--no-first-run"), L"--no-first-run");  // nothing to quote
  // The trailing backslash is doubled. A single one before the closing quote would escape that
  // quote, and the argument would run on into the rest of the line.
  EXPECT_EQ(quoteArgument(L"a b\\"), L"\"a b\\\\\"");
}

TEST(WinBrowser, AppWindowsAreKnownByClassAndTitle) {
  struct Case {
    std::wstring cls, title;
    bool want;
  };
  // Both parts must match: the class by its beginning, the title by its end. An unread count in
  // front is therefore accepted, while a browser window with the same class and more text after
  // the name is not. An empty title fails although the class fits.
  const Case cases[] = {
      {L"Chrome_WidgetWin_1", L"Velquin", true},
      {L"Chrome_WidgetWin_1", L"(3) Velquin", true},
      {L"Chrome_WidgetWin_1", L"Notes about Velquin", true},  // any title that ends so
      {L"Chrome_WidgetWin_10", L"Velquin", true},             // the class is a prefix test
      {L"Chrome_WidgetWin_0", L"Velquin", false},
      {L"Chrome_WidgetWin_1", L"Velquin - Microsoft Edge", false},
      {L"Chrome_WidgetWin_1", L"", false},
      {L"VelquinTray", L"Velquin", false},
      {L"", L"Velquin", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(narrow(tc.cls + L" / " + tc.title));
    EXPECT_EQ(isAppWindow(tc.cls, tc.title), tc.want);
  }
}

TEST(WinBrowser, FocusRestoresAMinimisedAppWindow) {
  SKIP_WITHOUT_WINDOWS();
  EXPECT_FALSE(focusAppWindow());  // nothing to raise yet

  // Registers a class with the browser's class name, so real windows of this process can pass the
  // recognition without a browser. DefWindowProcW is enough, since they only need to be shown,
  // restored and destroyed.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"Chrome_WidgetWin_1";
  RegisterClassW(&wc);
  auto make = [&](const wchar_t* title) {
    return CreateWindowExW(0, L"Chrome_WidgetWin_1", title, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                           nullptr, wc.hInstance, nullptr);
  };
  HWND hidden = make(L"Velquin");  // never shown: not an app window
  HWND other = make(L"Velquin - Microsoft Edge");
  ShowWindow(other, SW_SHOWNOACTIVATE);
  ASSERT_NE(hidden, nullptr);
  // Each of the two windows fails for one reason: the first has the right class and title but
  // isn't visible, the second is visible but its title ends differently.
  EXPECT_FALSE(focusAppWindow());

  HWND app = make(L"(2) Velquin");
  // A minimised window still counts as visible to IsWindowVisible, so it is found, and then it
  // must be restored. Showing it without activation leaves the raising to focusAppWindow.
  ShowWindow(app, SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(IsIconic(app));
  EXPECT_TRUE(focusAppWindow());
  EXPECT_FALSE(IsIconic(app));
  EXPECT_TRUE(IsWindowVisible(app));

  // The windows go first, because a class cannot be unregistered while a window of it exists.
  for (HWND w : {hidden, other, app}) DestroyWindow(w);
  UnregisterClassW(L"Chrome_WidgetWin_1", wc.hInstance);
}

class WinAppWindow : public test::DataDirTest {};

// The shell is built with a message box double, so the test reads the text and flags instead of
// waiting for someone to press OK.
TEST_F(WinAppWindow, WithoutABrowserTheUserIsToldAndNothingStarts) {
  std::string empty = backslashed(root_) + "\\empty";
  fs::create_directories(fs::path(widen(empty)));
  std::vector<std::pair<std::string, unsigned>> boxes;
  WinShellOptions o;
  o.msgBox = [&](const std::string& text, unsigned flags) {
    boxes.emplace_back(text, flags);
    return IDOK;
  };
  winPlatform shell(o);
  {
    // The three variables that browserCandidates reads are all replaced, so a browser installed on
    // the machine cannot be found and started here.
    ScopedEnv env({{"ProgramFiles", empty}, {"ProgramFiles(x86)", empty}, {"LOCALAPPDATA", ""}});
    shell.OpenWindow("http://127.0.0.1:47821/", "token");
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second, 16u);
  EXPECT_EQ(boxes[0].first, kNoBrowserText);
  const std::string text = kNoBrowserText;
  // rfind with position 0 looks only at the start, so this is a prefix test. The start and the end
  // of the text are pinned, and what stands between them is left open.
  EXPECT_EQ(
      text.rfind(
          "Velquin needs Microsoft Edge, which comes with Windows 10 and 11. Please install Edge from ", 0),
      0u);
  EXPECT_EQ(text.substr(text.size() - 15), " and try again.");
  EXPECT_FALSE(fs::exists(fs::path(widen(path("window")))));  // no profile made for nothing
}

TEST_F(WinAppWindow, WithABrowserItsProfileFolderIsMadeAndItIsStarted) {
  // Any small program stands in for the browser; wine's hostname.exe ends at once.
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  fs::path stand(std::wstring(system) + L"\\hostname.exe");
  if (!fs::exists(stand)) GTEST_SKIP() << "no stand-in program";
  std::string programs = backslashed(root_) + "\\programs";
  // The copy takes Edge's place below the x86 program folder. That is the first candidate, so it
  // wins over a real browser even though the other two variables keep their values.
  fs::path edge = fs::path(widen(programs)) / L"Microsoft\\Edge\\Application\\msedge.exe";
  fs::create_directories(edge.parent_path());
  fs::copy_file(stand, edge);
  int boxes = 0;
  WinShellOptions o;
  o.msgBox = [&](const std::string&, unsigned) { return ++boxes; };
  winPlatform shell(o);
  {
    ScopedEnv env({{"ProgramFiles(x86)", programs}});
    // Called without a reader, browserPath uses the process environment. Checking it first makes
    // sure the next call starts the copy.
    EXPECT_EQ(browserPath(), narrow(edge.wstring()));
    shell.OpenWindow("http://127.0.0.1:47821/", "token");
  }
  EXPECT_EQ(boxes, 0);
  EXPECT_TRUE(fs::is_directory(fs::path(widen(path("window")))));
}

// ------------------------------------------------------------------ the tray window

// What the shell sent to the tray and called back, recorded across threads.
struct TrayLog {
  // The record is kept by value, because the pointer the shell passes is good only for the call
  // and a later call may fill the same memory again.
  struct Call {
    DWORD message;
    NOTIFYICONDATAW record;
  };
  // Guards the recorded fields below, which are written on the shell's loop thread or the test's
  // and read by the test. It isn't recursive: a test that holds it while calling the shell, or
  // sending its window a message, would block as soon as a double tries to record.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Call> calls;
  std::vector<std::string> opens;
  std::vector<App*> openApps;
  int balloonClicks = 0;
  std::vector<std::string> alertClicks;
  int quits = 0;

  // The doubles keep a pointer to this log, so the log has to outlive the shell that gets the
  // options. Declare it before the shell.
  WinShellOptions options() {
    WinShellOptions o;
    o.trayCall = [this](DWORD message, NOTIFYICONDATAW* record) {
      std::lock_guard lock(mu);
      calls.push_back({message, *record});
      cv.notify_all();
      return TRUE;
    };
    o.open = [this](App& app, const std::string& action) {
      std::lock_guard lock(mu);
      opens.push_back(action);
      openApps.push_back(&app);
    };
    o.balloonClicked = [this](App&) {
      std::lock_guard lock(mu);
      ++balloonClicks;
    };
    o.alertClicked = [this](App&, const std::string& key) {
      std::lock_guard lock(mu);
      alertClicks.push_back(key);
    };
    o.quit = [this](App&) {
      std::lock_guard lock(mu);
      ++quits;
    };
    o.spawn = [](std::function<void()> fn) { fn(); };  // at once, so a sent message has its effect
    o.msgBox = [](const std::string&, unsigned) { return IDOK; };
    o.playSound = [](const wchar_t*, DWORD) { return TRUE; };
    return o;
  }
  // Waits until the shell made n tray calls (the limit only keeps a broken shell from hanging
  // the run; nothing is measured).
  std::vector<Call> waitCalls(size_t n) {
    std::unique_lock lock(mu);
    // When the limit runs out, the calls made so far are returned, possibly fewer than n. Callers
    // that index into the result must check its size first.
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return calls.size() >= n; });
    return calls;
  }
  // Returns a copy made under the lock, so a test can look through it while the shell goes on
  // recording.
  std::vector<Call> snapshot() {
    std::lock_guard lock(mu);
    return calls;
  }
};

// Turns a fixed array in the record into a string up to its null, so that comparisons are by text
// and not by address.
std::wstring field(const wchar_t* text) { return text; }

// The shell's Run on a thread of its own, as the main thread runs it in the program.
class RunningTray {
 public:
  // The thread starts in the body, after the members have been initialised, because it writes
  // threadId_. The window handle is taken from the first tray record; without a tray call the wait
  // runs to its limit and window_ stays null.
  RunningTray(winPlatform& shell, App& app, TrayLog& log) : shell_(shell) {
    loop_ = std::thread([this, &app] {
      threadId_ = GetCurrentThreadId();
      shell_.Run(app);
    });
    auto calls = log.waitCalls(2);  // NIM_ADD and NIM_SETVERSION: the window is made
    window_ = calls.empty() ? nullptr : calls[0].record.hWnd;
  }
  ~RunningTray() { stop(); }
  HWND window() const { return window_; }
  // May be called more than once: after the first join the thread is no longer joinable, so the
  // destructor does nothing when a test has already stopped the tray.
  void stop() {
    if (!loop_.joinable()) return;
    // Without a window the quit message has to go to the thread itself. Posting fails until that
    // thread has a message queue, hence the loop that tries again.
    if (window_) {
      shell_.Exit();
    } else {
      // No window (no display driver): end the loop with a quit message to its thread.
      while (!PostThreadMessageW(threadId_, WM_QUIT, 0, 0)) std::this_thread::yield();
    }
    // Once this returns the loop thread is gone, so the log holds its last call. It also has to
    // happen before loop_ is destroyed, since destroying a joinable thread ends the process.
    loop_.join();
  }

 private:
  winPlatform& shell_;
  std::thread loop_;
  // Atomic because the loop thread writes it and the thread that calls stop reads it.
  std::atomic<DWORD> threadId_{0};
  HWND window_ = nullptr;
};

// Autostart reaches outside the configuration, to a startup shortcut. It is turned off before and
// after a test, so neither an earlier run nor a test that stopped halfway affects what follows.
class WinTray : public test::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    setAutostart(false);
  }
  void TearDown() override {
    setAutostart(false);
    DataDirTest::TearDown();
  }
  // Loads the configuration from disk, as a new start would. A second call in the same test
  // therefore sees what the first run saved.
  std::unique_ptr<App> freshApp() {
    auto app = std::make_unique<App>();
    app->cfg = loadConfig();
    return app;
  }
  // As a fixture member it outlives the shells that the tests make as locals, which the doubles
  // depend on.
  TrayLog log_;
};

TEST_F(WinTray, BeforeRunTheTipIsOnlyRememberedAndBalloonsAreDropped) {
  winPlatform shell(log_.options());
  EXPECT_EQ(shell.tipText(), "Velquin \xC2\xB7 online");
  shell.SetTip("Velquin \xC2\xB7 2 new");
  shell.Notify("Ann", "hello", false);
  shell.Notify("Ann \xC2\xB7 Incoming call", "Team \xC2\xB7 click to answer", true);
  // One tip and two balloons came before Run, and none of them made a tray call. The tip is kept
  // for the moment the icon is added; the balloons are gone.
  EXPECT_TRUE(log_.snapshot().empty());
  EXPECT_EQ(shell.tipText(), "Velquin \xC2\xB7 2 new");
  shell.RingStop();  // nothing was started
}

// This suite has its own name because googletest does not let TEST and TEST_F share one, and no
// fixture is needed here.
TEST(WinTrayEnd, ExitBeforeRunEndsTheProcessAndFatalShowsAnErrorFirst) {
  // In this style the child process runs the test binary afresh up to the statement, so it doesn't
  // inherit a copy of a process with threads in some unknown state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        winPlatform shell;
        shell.Exit();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        WinShellOptions o;
        o.msgBox = [](const std::string& text, unsigned flags) {
          // The statement runs in a child process, so a variable set here would be lost to the
          // test. Standard error is what EXPECT_EXIT matches its pattern against, so the box is
          // reported there.
          std::fprintf(stderr, "box %u: %s\n", flags, text.c_str());
          return IDOK;
        };
        winPlatform shell(o);
        shell.Fatal("Velquin could not start its local service: port in use");
      },
      ::testing::ExitedWithCode(1), "box 16: Velquin could not start its local service: port in use");
}

TEST_F(WinTray, RunShowsTheIconAndTheFirstRunBalloonOnce) {
  SKIP_WITHOUT_WINDOWS();
  winPlatform shell(log_.options());
  shell.SetTip("Velquin \xC2\xB7 2 new");  // remembered; the icon is added with it
  auto app = freshApp();
  ASSERT_FALSE(app->cfg.Asked);
  {
    RunningTray tray(shell, *app, log_);
    // The constructor waits for two calls; the balloon is the third, so it needs a wait of its own
    // before the exact count is checked.
    auto calls = log_.waitCalls(3);
    ASSERT_EQ(calls.size(), 3u);
    HWND hwnd = tray.window();
    ASSERT_NE(hwnd, nullptr);

    const auto& add = calls[0];
    EXPECT_EQ(add.message, DWORD{NIM_ADD});
    EXPECT_EQ(add.record.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(add.record.cbSize, 976u);
    EXPECT_EQ(add.record.uID, 1u);
    EXPECT_EQ(add.record.uFlags, 0x87u);
    EXPECT_EQ(add.record.uCallbackMessage, 0x8001u);
    EXPECT_NE(add.record.hIcon, nullptr);
    EXPECT_EQ(field(add.record.szTip), L"Velquin \u00B7 2 new");

    EXPECT_EQ(calls[1].message, DWORD{NIM_SETVERSION});
    EXPECT_EQ(calls[1].record.hWnd, hwnd);
    EXPECT_EQ(calls[1].record.uVersion, 4u);

    const auto& balloon = calls[2];
    EXPECT_EQ(balloon.message, DWORD{NIM_MODIFY});
    EXPECT_EQ(balloon.record.uFlags, 0x10u);
    EXPECT_EQ(narrow(balloon.record.szInfoTitle), "Velquin is running");
    EXPECT_EQ(narrow(balloon.record.szInfo),
              "It stays in the tray (^) so messages and calls reach you, even when the window is closed.");
    EXPECT_EQ(balloon.record.dwInfoFlags, 0x24u);
    EXPECT_EQ(balloon.record.hBalloonIcon, add.record.hIcon);
    // Checked in memory and on disk: the second start further down loads the file, and would show
    // the balloon again if the flag had only been set in memory.
    EXPECT_TRUE(app->cfg.Asked);
    EXPECT_TRUE(loadConfig().Asked);

    // The hidden window itself.
    wchar_t cls[64] = {}, title[64] = {};
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 64);
    // Tray window and app window share the title, and the class is what keeps them apart:
    // isAppWindow refuses VelquinTray.
    EXPECT_EQ(field(cls), L"VelquinTray");
    EXPECT_EQ(field(title), L"Velquin");
    EXPECT_FALSE(IsWindowVisible(hwnd));
  }
  // The scope above has ended, so the loop is joined and no more calls can come. The last one has
  // to be the removal of the icon.
  EXPECT_EQ(log_.snapshot().back().message, DWORD{NIM_DELETE});

  // The next start knows it asked already.
  TrayLog again;
  // The second shell gets a log of its own, so its calls can be counted from zero.
  winPlatform second(again.options());
  auto app2 = freshApp();
  EXPECT_TRUE(app2->cfg.Asked);
  { RunningTray tray(second, *app2, again); }
  for (const auto& call : again.snapshot()) EXPECT_EQ(call.record.uFlags & NIF_INFO, 0u);
  EXPECT_EQ(again.snapshot().size(), 3u);  // add, version, delete
}

TEST_F(WinTray, TheWindowAnswersIconEventsTaskbarRestartsTipsBalloonsAndExit) {
  SKIP_WITHOUT_WINDOWS();
  winPlatform shell(log_.options());
  auto app = freshApp();
  RunningTray tray(shell, *app, log_);
  HWND hwnd = tray.window();
  ASSERT_NE(hwnd, nullptr);
  // Waits until the first-run balloon is out. Arriving later, it would upset the counts taken
  // below.
  log_.waitCalls(3);

  struct Event {
    const char* name;
    WORD event;
    std::vector<std::string> opens;
    int balloonClicks;
  };
  const Event events[] = {
      {"left click", NIN_SELECT, {""}, 0},
      {"Enter on the icon", NIN_KEYSELECT, {""}, 0},
      {"balloon clicked", NIN_BALLOONUSERCLICK, {}, 1},
      {"mouse moved", WM_MOUSEMOVE, {}, 0},
      {"balloon shown", NIN_BALLOONSHOW, {}, 0},
      {"balloon timed out", NIN_BALLOONTIMEOUT, {}, 0},
  };
  // SendMessageW returns after the window procedure on the loop thread is done, and the spawn
  // double runs its work at once, so the log can be read without waiting. The lock for clearing is
  // released before the message goes out, since the doubles need it.
  for (const auto& e : events) {
    SCOPED_TRACE(e.name);
    {
      std::lock_guard lock(log_.mu);
      log_.opens.clear();
      log_.openApps.clear();
      log_.balloonClicks = 0;
    }
    // Version 4: the event in the low word, the icon's id in the high word.
    EXPECT_EQ(SendMessageW(hwnd, 0x8001, MAKEWPARAM(10, 20), MAKELPARAM(e.event, 1)), 0);
    std::lock_guard lock(log_.mu);
    EXPECT_EQ(log_.opens, e.opens);
    for (App* a : log_.openApps) EXPECT_EQ(a, app.get());
    EXPECT_EQ(log_.balloonClicks, e.balloonClicks);
  }

  // Tips: a repeat is not sent; a change is.
  size_t before = log_.snapshot().size();
  // Two equal tips give one more call. The first is sent although it reads the same as the text
  // the shell starts with; the second is dropped as a repeat.
  shell.SetTip("Velquin \xC2\xB7 online");
  shell.SetTip("Velquin \xC2\xB7 online");
  auto calls = log_.snapshot();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().message, DWORD{NIM_MODIFY});
  EXPECT_EQ(calls.back().record.uFlags, 0x84u);
  EXPECT_EQ(calls.back().record.hWnd, hwnd);
  EXPECT_EQ(calls.back().record.uID, 1u);
  EXPECT_EQ(field(calls.back().record.szTip), L"Velquin \u00B7 online");
  shell.SetTip(std::string(200, 't'));
  EXPECT_EQ(field(log_.snapshot().back().record.szTip), std::wstring(127, L't'));

  // Explorer restarted: the icon comes back with the current tip.
  before = log_.snapshot().size();
  // Registering the same name yields the same message number across the system, so this is the
  // message the shell's window listens for. The expected answer is an add followed by the version
  // call, as at the start.
  EXPECT_EQ(SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0), 0);
  calls = log_.snapshot();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before].message, DWORD{NIM_ADD});
  EXPECT_EQ(calls[before].record.uFlags, 0x87u);
  // The icon returns with the tip set last, already cut to 127 units, and not with the text it was
  // first added with.
  EXPECT_EQ(field(calls[before].record.szTip), std::wstring(127, L't'));
  EXPECT_EQ(calls[before + 1].message, DWORD{NIM_SETVERSION});

  // Balloons: calls and alarms without the system's sound, long texts cut.
  struct Balloon {
    std::string title, text;
    bool call;
    std::wstring wantTitle, wantText;
    DWORD flags;
  };
  const Balloon balloons[] = {
      {"Team", "Ann: hi", false, L"Team", L"Ann: hi", 0x24},
      {"Ann \xC2\xB7 Incoming video call", "Team \xC2\xB7 click to answer", true,
       L"Ann \u00B7 Incoming video call", L"Team \u00B7 click to answer", 0x34},
      {std::string(80, 'T'), std::string(400, 'x'), true, std::wstring(63, L'T'), std::wstring(255, L'x'),
       0x34},
  };
  for (const auto& b : balloons) {
    SCOPED_TRACE(b.title);
    shell.Notify(b.title, b.text, b.call);
    const auto& r = log_.snapshot().back();
    EXPECT_EQ(r.message, DWORD{NIM_MODIFY});
    EXPECT_EQ(r.record.uFlags, 0x10u);
    EXPECT_EQ(field(r.record.szInfoTitle), b.wantTitle);
    EXPECT_EQ(field(r.record.szInfo), b.wantText);
    EXPECT_EQ(r.record.dwInfoFlags, b.flags);
    EXPECT_NE(r.record.hBalloonIcon, nullptr);
  }

  // Stopped by hand so that the removal of the icon and the end of the window can be checked while
  // the handle is still in scope.
  tray.stop();
  calls = log_.snapshot();
  EXPECT_EQ(calls.back().message, DWORD{NIM_DELETE});
  EXPECT_EQ(calls.back().record.hWnd, hwnd);
  EXPECT_EQ(calls.back().record.uID, 1u);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WinTray, AnAlertKeepsTheOneBalloonUntilItClosesAndItsClickIsItsOwn) {
  SKIP_WITHOUT_WINDOWS();
  winPlatform shell(log_.options());
  auto app = freshApp();
  // Set before the loop starts, because the balloon list below is compared as a whole and a
  // first-run balloon would be an extra entry.
  app->cfg.Asked = true;  // no first-run balloon
  RunningTray tray(shell, *app, log_);
  HWND hwnd = tray.window();
  ASSERT_NE(hwnd, nullptr);
  // A changed tip is also sent as NIM_MODIFY, so the flags are compared as well, which leaves just
  // the balloons.
  auto balloons = [&] {
    std::vector<std::wstring> out;  // "title|text|flags" of each balloon sent
    for (const auto& c : log_.snapshot())
      if (c.message == NIM_MODIFY && c.record.uFlags == NIF_INFO)
        out.push_back(field(c.record.szInfoTitle) + L"|" + field(c.record.szInfo) + L"|" +
                      std::to_wstring(c.record.dwInfoFlags));
    return out;
  };
  // The message is handled before SendMessageW returns, so the next step already sees the effect
  // of the click.
  auto click = [&] { SendMessageW(hwnd, 0x8001, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1)); };

  // Ann's alert goes out and both messages wait. The first click belongs to her alert but doesn't
  // close it: when Bob's closes, hers is shown again. When hers closes too, the newest waiting
  // message appears, Work, and Family is not shown. The second click is therefore an ordinary
  // balloon click. Closing her alert again changes nothing.
  shell.ShowAlert({"sos:a|ann", "SOS from Ann", "Park", true});
  shell.Notify("Family", "Ann: live location", false);
  shell.Notify("Work", "Carol: lunch?", false);
  EXPECT_EQ(balloons(), (std::vector<std::wstring>{L"SOS from Ann|Park|52"})) << "messages wait";
  click();
  shell.ShowAlert({"sos:a|bob", "SOS from Bob", "Station", true});
  shell.CloseAlert("sos:a|bob");
  shell.CloseAlert("sos:a|ann");
  click();
  shell.CloseAlert("sos:a|ann");  // closed already
  shell.ShowAlert({"ring", "Bob \xC2\xB7 Incoming call", "Team", false});
  shell.CloseAlert("ring");
  // The flags are in decimal: 52 for an alert, 36 for a message or the empty balloon. The ring
  // alert gets 52 as well, although its last field is false.
  EXPECT_EQ(balloons(), (std::vector<std::wstring>{L"SOS from Ann|Park|52", L"SOS from Bob|Station|52",
                                                   L"SOS from Ann|Park|52", L"Work|Carol: lunch?|36",
                                                   L"Bob \u00B7 Incoming call|Team|52", L"||36"}))
      << "another open alert shows again; then the newest waiting message; an empty balloon takes the last "
         "away";
  // Taken after the balloons are compared, because that helper locks the same mutex through
  // snapshot.
  std::lock_guard lock(log_.mu);
  EXPECT_EQ(log_.alertClicks, (std::vector<std::string>{"sos:a|ann"}));
  EXPECT_EQ(log_.balloonClicks, 1);
}

// Needs no window, since menuChoice is called directly on the test's thread, so there is no skip
// here.
TEST_F(WinTray, MenuChoicesOpenToggleAutostartAndQuit) {
  winPlatform shell(log_.options());
  auto app = freshApp();
  RunningTray tray(shell, *app, log_);

  struct Choice {
    int id;
    std::vector<std::string> opens;
    int quits;
  };
  // 0 and 5 stand for no choice and an unknown one, and must do nothing. Choice 2 is missing
  // because it changes the system and has its own loop below.
  const Choice choices[] = {
      {1, {""}, 0}, {3, {"settings"}, 0}, {0, {}, 0}, {5, {}, 0}, {4, {}, 1},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(c.id);
    {
      std::lock_guard lock(log_.mu);
      log_.opens.clear();
      log_.quits = 0;
    }
    shell.menuChoice(c.id);
    std::lock_guard lock(log_.mu);
    EXPECT_EQ(log_.opens, c.opens);
    EXPECT_EQ(log_.quits, c.quits);
  }

  // "Start with Windows" follows the shortcut, not the configuration, and records the wish.
  {
    std::lock_guard lock(app->mu);
    app->cfg.Autostart = true;  // says on, but there is no shortcut
  }
  // The first toggle has to turn autostart on. Going by the configuration, which already says on,
  // it would turn it off. The second pair of toggles shows that shortcut and configuration stay in
  // step after a full round.
  for (bool want : {true, false, true, false}) {
    SCOPED_TRACE(want);
    shell.menuChoice(2);
    EXPECT_EQ(shell.AutostartEnabled(), want);
    EXPECT_EQ(fileExists(startupLink()), want);
    // Taken after menuChoice has returned and released at the end of the pass, so it isn't held
    // during the next toggle, which writes the same configuration.
    std::lock_guard lock(app->mu);
    EXPECT_EQ(app->cfg.Autostart, want);
    EXPECT_EQ(loadConfig().Autostart, want);
  }
}

}  // namespace
}  // namespace vq
