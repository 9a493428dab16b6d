// Setup, autostart and removal on Windows against the real known folders, shortcut files and
// registry (wine's, under the test runner); only the message boxes and the wait are recorded.
// The data folder is a temporary one named by VQ_DATA_DIR, so the real one is never touched.
#include "platform/setup_windows.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "core/config.h"
#include "platform/platform_windows.h"
#include "platform/shelllink.h"
#include "platform/wide_windows.h"
#include "service/icon_data.h"
#include "test/test_support.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// 10984448 / 1024 is 10727, the number of KiB that the EstimatedSize registry value must show for
// an executable of this size.
constexpr std::uintmax_t kExeSize = 10984448;  // 10727 KiB, rounded down

// Works on its own copy of the path, so "C:/a/b" comes back as "C:\a\b" and the caller's string
// stays as it was. The tests compare paths as plain text, so both sides must use the same slash.
std::string backslashed(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing shortcut shows up as a failed comparison and not as an exception.
std::string readAll(const std::string& path) {
  std::ifstream in(fs::path(widen(path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the expected shortcut with the same shellLink the program includes. A match therefore
// proves that the right target, arguments, icon and description were passed and written whole; it
// does not test the shortcut format itself.
std::string linkBytes(std::string_view target, std::string_view args, std::string_view icon,
                      std::string_view desc) {
  Bytes b = shellLink(target, args, icon, desc);
  return {b.begin(), b.end()};
}

// An unset variable and an empty one both give an empty string, so callers test with empty().
std::string envText(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  return value ? narrow(value) : std::string();
}

// Writes a file below the data folder, making its folders first.
void put(const std::string& dir, const std::string& rel, const std::string& text) {
  fs::path file = fs::path(widen(dir)) / fs::path(widen(rel));
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The known folder is asked for on every call, so these paths follow the real desktop and Start
// menu of the user running the tests.
std::string desktopLink() { return joinPath(knownFolder(folderDesktop), "Velquin.lnk"); }
std::string programsLink() { return joinPath(knownFolder(folderPrograms), "Velquin.lnk"); }

// Asks twice: first for the size, then for the text. The type filter makes a value of another type
// fail like a missing one, so both give nullopt.
std::optional<std::string> regString(const std::string& name) {
  std::wstring key = widen(kUninstallKey), value = widen(name);
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The registry counts in bytes and includes the terminating zero: "Velquin" takes 16 bytes, so
  // the buffer gets 8 wide characters.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The second call reports the size it really used. The terminating zero is then dropped, since
  // it would otherwise make the text differ from the expected one.
  text.resize(size / sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return narrow(text);
}

// The size goes in as the room available, four bytes. A value stored as text is refused by the
// type filter and gives nullopt, just like a missing one.
std::optional<DWORD> regDword(const std::string& name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, widen(kUninstallKey).c_str(), widen(name).c_str(), RRF_RT_REG_DWORD,
                   nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// Opens the key for reading, which never creates it, so asking does not change the answer for a
// later check.
bool uninstallKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(kUninstallKey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Counts the values directly in the key, so a test can notice an extra one it has no name for. A
// missing key counts as 0.
DWORD uninstallValueCount() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(kUninstallKey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  DWORD values = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(key);
  return values;
}

// The message boxes shown, answered from a queue (No once it is empty).
struct Boxes {
  // Taken from the front, one for each box, so the order here is the order of the questions.
  std::vector<int> answers;
  std::vector<std::pair<std::string, unsigned>> shown;
  // The callback keeps a pointer to this object, so the Boxes must stay where it is while options
  // made from it are in use. Assigning new contents to it is fine, as its address stays the same.
  auto fn() {
    return [this](const std::string& text, unsigned flags) {
      shown.emplace_back(text, flags);
      if (answers.empty()) return IDNO;
      int answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
  }
};

// The shortcuts and the uninstall key belong to the user and not to the temporary folder, so tests
// of this fixture share them. They are cleared before and after each test, and two runs at the
// same time for one user would disturb each other.
class WinSetup : public test::DataDirTest {
 protected:
  // The base set-up comes first because makeExe builds its folder below root_. Clearing here also
  // removes what an earlier test or a broken run left behind.
  void SetUp() override {
    DataDirTest::SetUp();
    clearInstall();
    // The blank in the folder name makes every check use a path that needs quotes on a command
    // line.
    exe_ = makeExe("Velquin app");
  }
  // The flag spares the shortcuts alone; the registry key goes in every case. The base class is
  // torn down last.
  void TearDown() override {
    if (!keepShortcuts_) removeShortcuts();
    RegDeleteTreeW(HKEY_CURRENT_USER, widen(kUninstallKey).c_str());
    DataDirTest::TearDown();
  }
  static void clearInstall() {
    removeShortcuts();
    RegDeleteTreeW(HKEY_CURRENT_USER, widen(kUninstallKey).c_str());
  }
  // A stand-in executable of a known size in its own folder, written the Windows way.
  std::string makeExe(const std::string& folder) {
    std::string dir = backslashed(root_) + "\\" + folder;
    fs::create_directories(fs::path(widen(dir)));
    std::string exe = dir + "\\Velquin.exe";
    std::ofstream(fs::path(widen(exe)), std::ios::binary) << "MZ";
    // Stretches the two written bytes to the full size. Only the size matters, since setup reports
    // it and the file is never run here.
    fs::resize_file(fs::path(widen(exe)), kExeSize);
    return exe;
  }
  // Made anew for each call, with doubles that record and return at once. Answering false to
  // askRunning and not sleeping in wait keeps removal from depending on another process or on
  // time.
  SetupOptions options() {
    SetupOptions o;
    o.msgBox = boxes_.fn();
    o.askRunning = [this](const std::string& path) {
      asked_.push_back(path);
      return false;
    };
    o.wait = [this](std::chrono::milliseconds d) { waits_.push_back(d); };
    return o;
  }
  // Loads the configuration, changes two fields and writes it back, so the other settings keep
  // their values.
  void saveConfig(bool autostart, bool setupDone) {
    Config c = loadConfig();
    c.Autostart = autostart;
    c.SetupDone = setupDone;
    saveConfigFile(c);
  }
  // A false result proves that all three shortcuts are gone; a true one only that at least one is
  // there.
  bool anyShortcut() const {
    return fileExists(desktopLink()) || fileExists(programsLink()) || fileExists(startupLink());
  }
  // The target is installedExe(), which is the running test program, and not the exe_ handed to
  // setup. The desktop and Start menu shortcuts point at exe_ instead.
  std::string autostartBytes() const {
    return linkBytes(installedExe(), "--background", iconPath(), "Velquin (starts in the tray)");
  }
  // With VQ_LNK_OUT set, copies the three shortcuts there for a reader on the other side, with a
  // table of what each should say.
  void exportShortcuts() {
    std::string out = envText("VQ_LNK_OUT");
    if (out.empty()) return;
    if (out[0] == '/') out = "Z:" + out;  // a Linux path, as wine's drive Z: shows it
    fs::path dir(widen(out));
    fs::create_directories(dir);
    struct Row {
      const char* file;
      std::string lnk, target, args, icon, desc;
    };
    const Row rows[] = {
        {"desktop.lnk", desktopLink(), exe_, "", exe_, "Velquin"},
        {"programs.lnk", programsLink(), exe_, "", exe_, "Velquin"},
        {"startup.lnk", startupLink(), installedExe(), "--background", iconPath(),
         "Velquin (starts in the tray)"},
    };
    // Binary mode keeps the line ends as a single "\n", so the table reads the same on a system
    // other than Windows.
    std::ofstream table(dir / L"shortcuts.tsv", std::ios::binary);
    table << "file\ttarget\targuments\ticon\tdescription\tworking folder\n";
    // Overwriting lets a run repeat into the same folder. The last column is worked out from the
    // target with winDir and is not read back from the shortcut.
    for (const auto& r : rows) {
      fs::copy_file(fs::path(widen(r.lnk)), dir / widen(r.file), fs::copy_options::overwrite_existing);
      table << r.file << '\t' << r.target << '\t' << r.args << '\t' << r.icon << '\t' << r.desc << '\t'
            << winDir(r.target) << '\n';
    }
  }

  std::string exe_;
  Boxes boxes_;
  std::vector<std::string> asked_;
  std::vector<std::chrono::milliseconds> waits_;
  // The test framework makes a new fixture object for each test, so setting this affects only the
  // test that does it.
  bool keepShortcuts_ = false;
};

// The second argument of setup decides whether the user is asked: with true one box appears, while
// the tests that pass false expect none.
TEST_F(WinSetup, AcceptedSetupWritesTheShortcutsAutostartIconAndUninstallEntry) {
  boxes_.answers = {IDYES};
  EXPECT_TRUE(setup(exe_, true, options()));
  std::string folder = parentFolder(exe_);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0], std::make_pair(setupQuestion(folder), 36u));
  EXPECT_EQ(setupQuestion("C:\\Apps\\Velquin"),
            "Set up Velquin on this computer?\n\nIt adds Velquin to the Start menu and desktop and starts it "
            "with Windows, so messages and calls reach you.\n\nThe app runs from this folder - keep it:\n"
            "C:\\Apps\\Velquin");

  // Desktop and Start menu start the executable with its own icon; the startup shortcut starts it in
  // the tray with the icon file of the data folder.
  EXPECT_EQ(readAll(desktopLink()), linkBytes(exe_, "", exe_, "Velquin"));
  EXPECT_EQ(readAll(programsLink()), linkBytes(exe_, "", exe_, "Velquin"));
  EXPECT_EQ(readAll(startupLink()), autostartBytes());
  EXPECT_TRUE(autostartEnabled());
  EXPECT_EQ(readAll(iconPath()), std::string(iconICO()));
  EXPECT_EQ(iconPath(), joinPath(dataDir(), "Velquin.ico"));

  // Each row fills either the text or the number, and the loop reads the registry with the
  // matching reader. A value stored with the wrong type therefore fails as missing.
  struct Value {
    const char* name;
    std::optional<std::string> text;
    std::optional<DWORD> number;
  };
  const Value values[] = {
      {"DisplayName", "Velquin", {}},
      {"DisplayVersion", "v1", {}},
      {"Publisher", "Velquin", {}},
      {"DisplayIcon", exe_ + ",0", {}},
      {"InstallLocation", folder, {}},
      {"UninstallString", "\"" + exe_ + "\" --uninstall", {}},
      {"NoModify", {}, 1},
      {"NoRepair", {}, 1},
      {"EstimatedSize", {}, 10727},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    if (v.text) {
      EXPECT_EQ(regString(v.name), v.text);
    } else {
      EXPECT_EQ(regDword(v.name), v.number);
    }
  }
  // The table above has nine rows, so this fails when setup writes a value that is not listed
  // there.
  EXPECT_EQ(uninstallValueCount(), 9u);

  exportShortcuts();
  // Reached only if the ASSERT above held, as a failed one leaves the test and TearDown then
  // removes the shortcuts. The next test of this fixture clears them in its SetUp.
  keepShortcuts_ = true;  // left in place for a look from outside
}

TEST_F(WinSetup, DeclinedSetupChangesNothing) {
  // Anything but Yes must count as a refusal, including 0, where no button was chosen.
  for (int answer : {IDNO, IDCANCEL, 0}) {
    SCOPED_TRACE(answer);
    boxes_ = {{answer}, {}};
    EXPECT_FALSE(setup(exe_, true, options()));
    EXPECT_EQ(boxes_.shown.size(), 1u);
    EXPECT_FALSE(anyShortcut());
    EXPECT_FALSE(uninstallKeyExists());
    // The data folder itself must still be missing, so nothing may be written there, such as the
    // icon, before the user has agreed.
    EXPECT_FALSE(fs::exists(fs::path(widen(dir_))));
  }
}

// A stored Autostart of false is taken as a choice only when SetupDone is true. With SetupDone
// false the same value is ignored and autostart is turned on, as the last two rows show.
TEST_F(WinSetup, AMovedProgramIsSetUpWithoutAskingAndKeepsTheAutostartChoice) {
  struct Case {
    const char* name;
    bool autostart, setupDone, wantAutostart;
  };
  const Case cases[] = {
      {"moved, autostart on", true, true, true},
      {"moved, autostart turned off", false, true, false},
      {"never set up: on whatever the file says", false, false, true},
  };
  std::string moved = makeExe("moved here");
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    clearInstall();
    setup(exe_, false, options());
    // Written after the first setup, so that the second one sees exactly this row's values
    // whatever the first one stored.
    saveConfig(tc.autostart, tc.setupDone);
    boxes_ = {};
    EXPECT_TRUE(setup(moved, false, options()));
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(readAll(desktopLink()), linkBytes(moved, "", moved, "Velquin"));
    EXPECT_EQ(readAll(programsLink()), linkBytes(moved, "", moved, "Velquin"));
    EXPECT_EQ(regString("UninstallString"), "\"" + moved + "\" --uninstall");
    EXPECT_EQ(regString("InstallLocation"), parentFolder(moved));
    EXPECT_EQ(autostartEnabled(), tc.wantAutostart);
  }
}

// On and off are each applied twice, since both must give the same result when the state is
// already reached.
TEST_F(WinSetup, AutostartIsTheStartupShortcut) {
  EXPECT_FALSE(autostartEnabled());
  setAutostart(true);
  EXPECT_TRUE(autostartEnabled());
  EXPECT_EQ(readAll(startupLink()), autostartBytes());
  setAutostart(true);  // again: rewritten, still one file
  EXPECT_EQ(readAll(startupLink()), autostartBytes());
  setAutostart(false);
  EXPECT_FALSE(autostartEnabled());
  EXPECT_FALSE(fileExists(startupLink()));
  setAutostart(false);  // nothing to delete: no harm
  EXPECT_FALSE(autostartEnabled());
}

// Each row is a run of answers. With Yes then No, the first box removes the program, the second
// keeps the data, and the closing notice finds the queue empty and gets the default answer.
TEST_F(WinSetup, RemovalAsksTwiceAndKeepsOrDeletesTheData) {
  struct Case {
    const char* name;
    std::vector<int> answers;
    bool removed, dataKept;
  };
  const Case cases[] = {
      {"no", {IDNO}, false, true},
      {"closed box", {0}, false, true},
      {"yes, keep the data", {IDYES, IDNO}, true, true},
      {"yes, delete the data", {IDYES, IDYES}, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Installs again for each row, because the row before may have removed everything.
    setup(exe_, false, options());
    saveConfig(true, true);
    // A file several folders deep, so deleting the data only succeeds if whole trees are removed.
    put(dir_, "window/Default/Local Storage/leveldb.log", "chats");
    boxes_ = {tc.answers, {}};
    asked_.clear();
    waits_.clear();

    uninstall(options());

    EXPECT_EQ(anyShortcut(), !tc.removed);
    EXPECT_EQ(uninstallKeyExists(), !tc.removed);
    EXPECT_EQ(fs::exists(fs::path(widen(path("config.json")))), tc.dataKept);
    EXPECT_EQ(fs::exists(fs::path(widen(dir_))), tc.dataKept);
    // The running program is asked to quit, and the wait that follows is requested, only after the
    // removal was confirmed. A refusal must do neither.
    EXPECT_EQ(asked_, tc.removed ? std::vector<std::string>{"quit"} : std::vector<std::string>{});
    EXPECT_EQ(waits_, tc.removed ? std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1200)}
                                 : std::vector<std::chrono::milliseconds>{});
    std::vector<std::pair<std::string, unsigned>> want = {{kRemoveQuestion, 36u}};
    if (tc.removed) {
      want.emplace_back(kDeleteDataQuestion, 36u);
      // The notice names the folder of the running test program, because removal works from
      // installDir() and not from exe_.
      want.emplace_back(removedNotice(installDir()), 64u);
    }
    EXPECT_EQ(boxes_.shown, want);
  }
  EXPECT_STREQ(kRemoveQuestion, "Remove Velquin from this computer?");
  EXPECT_STREQ(kDeleteDataQuestion,
               "Also delete your chats, messages and settings from this computer?\n\n"
               "Choose No to keep them for a later reinstall.");
  EXPECT_EQ(removedNotice("C:\\Apps\\Velquin"),
            "Velquin has been removed: shortcuts, start with Windows and the Settings entry are gone.\n\n"
            "You can now delete its folder:\nC:\\Apps\\Velquin");
}

TEST_F(WinSetup, DeletingTheDataFolderStaysInsideIt) {
  // Outside the data folder, reachable through a link inside it.
  std::string outside = backslashed(root_) + "\\outside";
  fs::create_directories(fs::path(widen(outside)));
  std::ofstream(fs::path(widen(outside + "\\keep.txt"))) << "keep";
  put(dir_, "window/Default/Cookies", "c");
  put(dir_, "config.json", "{}");
  // Windows refuses to delete a read-only file, so removeFolder has to deal with the attribute to
  // empty the folder.
  SetFileAttributesW(widen(path("config.json")).c_str(), FILE_ATTRIBUTE_READONLY);
  std::string link = backslashed(dir_) + "\\window\\linked";
  // Making a link can be refused for an ordinary user. The test then goes on with the plain tree
  // and says so in the log.
  bool linked =
      CreateSymbolicLinkW(widen(link).c_str(), widen(outside).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);

  EXPECT_TRUE(removeFolder(dir_));
  EXPECT_FALSE(fs::exists(fs::path(widen(dir_))));
  // The link has to be removed as a link. Following it would have deleted this file.
  EXPECT_EQ(readAll(outside + "\\keep.txt"), "keep");
  if (!linked) GTEST_LOG_(INFO) << "no directory link could be made here; only the plain tree was checked";

  // An empty path and the spellings of a whole drive must be refused before anything is deleted.
  for (const char* refused : {"", "Q:\\", "Q:/", "Q:"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(removeFolder(refused));
  }
}

TEST_F(WinSetup, KnownFoldersAreTheSystemsOwn) {
  // Holds references to the identifiers and not copies, so the comparison reads the program's own
  // constants.
  struct Case {
    const GUID& mine;
    const GUID& system;
  };
  const Case cases[] = {
      {folderDesktop, FOLDERID_Desktop},
      {folderPrograms, FOLDERID_Programs},
      {folderStartup, FOLDERID_Startup},
  };
  for (const auto& tc : cases) {
    EXPECT_TRUE(IsEqualGUID(tc.mine, tc.system));
    wchar_t* raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(tc.system, 0, nullptr, &raw)));
    EXPECT_EQ(knownFolder(tc.mine), narrow(raw));
    // The system allocates the path and the caller frees it. narrow has already made its own
    // string by then.
    CoTaskMemFree(raw);
  }
  EXPECT_EQ(startupLink(), knownFolder(folderStartup) + "\\Velquin.lnk");

  // An identifier the system does not know gives the temporary folder.
  const GUID unknown = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::string temp = knownFolder(unknown);
  EXPECT_FALSE(temp.empty());
  wchar_t systemTemp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, systemTemp);
  // GetTempPathW ends its path with a backslash while knownFolder leaves it off, so one is added
  // before comparing.
  EXPECT_EQ(temp + "\\", narrow(systemTemp));
}

TEST_F(WinSetup, RegistryValuesAreWrittenWholeOrReportTheirError) {
  // Characters of two and four UTF-8 bytes. In UTF-16 the text has 14 units, the last character
  // taking two, so with its terminating zero it must occupy 30 bytes.
  const std::string text = "Velquin \xC2\xB7 \xC3\xBC \xF0\x9F\x86\x98";
  EXPECT_EQ(regSetString(HKEY_CURRENT_USER, kUninstallKey, "Probe", text), "");
  EXPECT_EQ(regString("Probe"), text);
  DWORD type = 0, size = 0;
  RegGetValueW(HKEY_CURRENT_USER, widen(kUninstallKey).c_str(), L"Probe", RRF_RT_ANY, &type, nullptr, &size);
  EXPECT_EQ(type, DWORD{REG_SZ});
  EXPECT_EQ(size, (widen(text).size() + 1) * sizeof(wchar_t));  // the terminating 0 is stored

  regSetDword(HKEY_CURRENT_USER, kUninstallKey, "ProbeNumber", 0xDEADBEEF);
  // The top bit is set, so a detour through a signed number would show.
  EXPECT_EQ(regDword("ProbeNumber"), DWORD{0xDEADBEEF});

  HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  // An empty string means success; a failure names the call and the error number.
  std::string err = regSetString(bogus, "Software\\Velquin", "x", "y");
  EXPECT_EQ(err, "RegCreateKeyEx " + std::to_string(ERROR_INVALID_HANDLE));
  regSetDword(bogus, "Software\\Velquin", "x", 1);  // ignored
}

TEST(WinSetupPaths, SelfExeIsThisProgram) {
  std::string self = selfExe();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(fileExists(self));
  wchar_t reported[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, reported, MAX_PATH);
  // Compares the files themselves and not the spelling, as the two paths may be written
  // differently.
  EXPECT_TRUE(fs::equivalent(fs::path(widen(self)), fs::path(reported)));
  EXPECT_EQ(installDir(), parentFolder(self));
  EXPECT_EQ(installedExe(), self);

  struct Case {
    std::string dir, name, joined;
  };
  // A slash already at the end is not doubled, forward slashes become backslashes in both parts,
  // and an empty folder adds no leading separator.
  const Case joins[] = {
      {"C:\\Data", "Velquin.ico", "C:\\Data\\Velquin.ico"},
      {"C:\\Data\\", "Velquin.ico", "C:\\Data\\Velquin.ico"},
      {"C:/data/", "window", "C:\\data\\window"},
      {"C:/data", "window/Default", "C:\\data\\window\\Default"},
      {"", "x", "x"},
  };
  for (const auto& tc : joins) EXPECT_EQ(joinPath(tc.dir, tc.name), tc.joined);
  EXPECT_EQ(parentFolder("C:\\Apps\\Velquin\\Velquin.exe"), "C:\\Apps\\Velquin");
  // The root of a drive keeps its backslash, since "C:" alone would mean the current folder of
  // that drive.
  EXPECT_EQ(parentFolder("C:\\Velquin.exe"), "C:\\");
  EXPECT_FALSE(fileExists(""));
  EXPECT_FALSE(fileExists("C:\\no such folder\\no such file"));
}

}  // namespace
}  // namespace vq
