// The Windows side of the core's system steps: the version text, the running executable,
// atomic replacement, exclusive creation and UTF-8 paths with characters outside ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/about.h"
#include "core/config.h"
#include "core/files.h"
#include "platform/wide_windows.h"
#include "service/downloads.h"
#include "test/test_support.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// Runs the Windows helpers against the real system and compares version text, paths, file contents
// and text conversion. The file tests share the WindowsFiles fixture, which names a data folder in
// dir_ but does not create it, so each starts with makePrivateDir. read and path take names inside
// that folder, while the functions under test get the folder or a full path.
TEST(WindowsVersion, NamesTheReleaseByMajorNumberAndBuild) {
  struct Case {
    unsigned long major, build;
    const char* text;
  };
  const Case cases[] = {
      {10, 19045, "Windows 10 (build 19045)"}, {10, 21999, "Windows 10 (build 21999)"},
      {10, 22000, "Windows 11 (build 22000)"}, {10, 26100, "Windows 11 (build 26100)"},
      {6, 9600, "Windows 6 (build 9600)"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsVersionText(c.major, c.build), c.text);
  // The machine's own version varies, so only the shape of the text is checked.
  EXPECT_TRUE(std::regex_match(osVersion(), std::regex(R"(Windows (\d+) \(build \d+\))"))) << osVersion();
}

TEST(WindowsVersion, TheRunningExecutableIsThisTestProgram) {
  std::string exe = runningExe();
  // Tied to the name of the test program: renaming the build target means changing this too.
  EXPECT_TRUE(exe.ends_with("velquin_win_tests.exe")) << exe;
  EXPECT_EQ(exe.find('/'), std::string::npos) << "a Windows path: " << exe;
}

class WindowsFiles : public test::DataDirTest {};

TEST_F(WindowsFiles, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporary) {
  makePrivateDir(dir_);
  ASSERT_TRUE(replaceFile(dir_, "config.json", "config.json.tmp", "first"));
  // Here the target already exists, a case in which a plain rename fails on Windows.
  ASSERT_TRUE(replaceFile(dir_, "config.json", "config.json.tmp", "second, longer"));
  EXPECT_EQ(read("config.json"), "second, longer");
  EXPECT_FALSE(fs::exists(path("config.json.tmp")));
  // A temporary name taken by a folder: nothing starts, the old file stays.
  fs::create_directory(path("x.tmp"));
  EXPECT_FALSE(replaceFile(dir_, "config.json", "x.tmp", "third"));
  EXPECT_EQ(read("config.json"), "second, longer");
}

TEST_F(WindowsFiles, NewFilesAreNeverOpenedOverExistingOnes) {
  makePrivateDir(dir_);
  std::string p = dir_ + "/a.txt";
  FileHandle f = createNewFile(p);
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite("abc", 1, 3, f.get()), 3u);
  // Closing writes out the buffered bytes and releases the file, so the refusal below comes from
  // the name being taken, not from an open handle.
  f.reset();
  // Cleared first, so that EEXIST can only come from the call that follows.
  errno = 0;
  EXPECT_FALSE(createNewFile(p));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read("a.txt"), "abc");

  auto made = createUniqueFile(dir_, "a.txt");
  ASSERT_TRUE(made);
  // a.txt is taken, so the number goes in before the extension.
  EXPECT_TRUE(made->path.ends_with("a (1).txt")) << made->path;
}

TEST_F(WindowsFiles, Utf8PathsOutsideAsciiWork) {
  // Mixes characters of two, three and four UTF-8 bytes; the last needs a surrogate pair in
  // UTF-16.
  std::string dir = dir_ + "/Zoë 日本 🙂";
  makePrivateDir(dir);
  // Widened first, because a path built from a narrow string is read in the system's code page on
  // Windows, not as UTF-8.
  EXPECT_TRUE(fs::is_directory(fs::path(widen(dir))));
  ASSERT_TRUE(replaceFile(dir, "naïve.txt", "naïve.tmp", "ok"));
  std::ifstream in(fs::path(widen(dir + "/naïve.txt")));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "ok");
  FileHandle f = createNewFile(dir + "/résumé.pdf");
  EXPECT_TRUE(f);
  EXPECT_TRUE(fs::exists(fs::path(widen(dir + "/résumé.pdf"))));
}

TEST(WindowsFolders, DownloadsLiveInTheProfileAndConfigurationInRoamingAppData) {
  std::string downloads = downloadsDir();
  // Only the end is compared, as the front depends on the account.
  EXPECT_TRUE(downloads.ends_with("\\Downloads")) << downloads;
  std::string cfg = userConfigDir();
  EXPECT_FALSE(cfg.empty());
  EXPECT_NE(cfg.find("AppData\\Roaming"), std::string::npos) << cfg;
}

TEST(WideText, RoundTripsAndRepairsBadInput) {
  const std::string texts[] = {"", "plain", "Zoë", "日本語", "🙂 pair", std::string(1000, 'x')};
  for (const auto& t : texts) EXPECT_EQ(narrow(widen(t)), t);
  EXPECT_EQ(widen("🙂").size(), 2u);
  // The literal is split so that b is not taken as another digit of the \xff escape. The invalid
  // byte becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(narrow(widen("a\xff"
                         "b")),
            "a\xEF\xBF\xBD"
            "b");
  // Half a surrogate pair has no UTF-8 form and gets the same replacement.
  EXPECT_EQ(narrow(std::wstring(L"x\xD800y")), "x\xEF\xBF\xBDy");
  EXPECT_FALSE(systemErrorText(ERROR_FILE_NOT_FOUND).empty());
}

}  // namespace
}  // namespace vq
