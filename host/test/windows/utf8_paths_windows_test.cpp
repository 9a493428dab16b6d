// Texts become paths as UTF-8 whatever the ANSI code page: saved files and the data folder
// carry their real names, checked with the system's wide-character calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/files.h"
#include "platform/wide_windows.h"
#include "service/downloads.h"
#include "test/test_support.h"

namespace vq {
namespace {

// The names in a folder as the system reports them, sorted.
std::vector<std::wstring> namesIn(const std::wstring& dir) {
  // A folder that can't be opened gives an empty list, so a missing folder shows up as a mismatch
  // with the expected names.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring n = found.cFileName;
    if (n != L"." && n != L"..") names.push_back(n);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// Makes a single read of at most 256 bytes, enough for the short texts written here. A file that
// can't be opened gives "<missing>", which then appears in the failed comparison.
std::string readWide(const std::wstring& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[256];
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  return std::string(buf, got);
}

class Utf8Paths : public test::DataDirTest {
 protected:
  void TearDown() override {
    // An empty value removes the variable, so a data folder set by one test doesn't reach the
    // next.
    _wputenv_s(L"VQ_DATA_DIR", L"");
    test::DataDirTest::TearDown();
  }
  std::wstring wroot() const { return widen(root_); }
};

TEST_F(Utf8Paths, SavedFilesKeepTheirNames) {
  const std::string dir = root_ + "/Downloads/Velquin";
  struct Case {
    std::string name;
    std::wstring real;
  };
  const Case cases[] = {
      {"café.txt", L"café.txt"},
      {"日本語.txt", L"日本語.txt"},
      {"café.txt", L"café (1).txt"},  // the second one under the same name
      {"🙂 ok", L"🙂 ok"},
  };
  // The order of the cases matters: "café (1).txt" is expected only because the first case has
  // already taken "café.txt".
  for (const auto& c : cases) {
    auto made = createUniqueFile(dir, safeName(c.name));
    ASSERT_TRUE(made) << c.name;
    ASSERT_EQ(std::fwrite(c.name.data(), 1, c.name.size(), made->file.get()), c.name.size());
    // The stream must be closed before readWide runs: buffered bytes reach the disk, and its open
    // shares the file with readers only.
    made->file.reset();
    EXPECT_EQ(widen(made->path), widen(dir) + L"\\" + c.real) << made->path;
  }
  std::vector<std::wstring> want{L"café (1).txt", L"café.txt", L"日本語.txt", L"🙂 ok"};
  // Sorted with the same code unit comparison as namesIn, so the order in which the system lists
  // files doesn't matter.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(widen(dir)), want);
  EXPECT_EQ(readWide(widen(dir) + L"\\日本語.txt"), "日本語.txt");
  // The content is the requested name, not the name given on disk, so the numbered file still
  // holds "café.txt".
  EXPECT_EQ(readWide(widen(dir) + L"\\café (1).txt"), "café.txt");
}

TEST_F(Utf8Paths, ADataFolderUnderAUserNamedJoseIsReadBack) {
  const std::string data = root_ + "/Users/José/AppData/Roaming/Velquin";
  ASSERT_EQ(_wputenv_s(L"VQ_DATA_DIR", widen(data).c_str()), 0);
  EXPECT_EQ(dataDir(), data);
  Config c = loadConfig();
  c.MeName = "José";
  c.Port = 43210;
  saveConfigFile(c);
  // Were the path converted through the ANSI code page anywhere, a garbled folder would stand
  // beside or instead of "José".
  EXPECT_EQ(namesIn(wroot() + L"\\Users"), std::vector<std::wstring>{L"José"}) << "no second folder";
  EXPECT_EQ(namesIn(wroot() + L"\\Users\\José\\AppData\\Roaming\\Velquin"),
            std::vector<std::wstring>{L"config.json"});
  Config back = loadConfig();
  // The token comes from the first loadConfig, so a match shows that the second load read the
  // saved file.
  EXPECT_EQ(back.Token, c.Token);
  EXPECT_EQ(back.MeName, "José");
  EXPECT_EQ(back.Port, 43210);
}

TEST(Utf8PathText, RoundTripsThroughWidePaths) {
  // The emoji lies outside the 16-bit range: four UTF-8 bytes become a surrogate pair and must
  // come back as the same four.
  const std::string texts[] = {"plain", "café", "日本語", "José\\AppData", "🙂"};
  for (const auto& t : texts) {
    std::filesystem::path p = pathFromUtf8(t);
    EXPECT_EQ(p.wstring(), widen(t)) << t;
    EXPECT_EQ(utf8Of(p), t);
  }
}

}  // namespace
}  // namespace vq
