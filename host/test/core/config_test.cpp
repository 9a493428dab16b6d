/*
 * Pins down how the settings file is written, read back and repaired, and where it lives. The
 * fixture supplies the folder dir_ and the helpers that read and write files in it. Expected texts
 * are compared byte for byte, so a change of key order, indentation or escaping fails here even if
 * the file would still load.
 */
#include "core/config.h"

#include <sys/stat.h>

#include <regex>

#include "core/files.h"
#include "test/test_support.h"

namespace vq {
namespace {

using test::DataDirTest;

// Used with regex_match, which must cover the whole text, so a token of 47 or 49 digits fails too.
const std::regex kTokenForm("[0-9a-f]{48}");

#ifndef _WIN32
mode_t modeOf(const std::string& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  // The mask drops the file type and keeps the permission bits. If stat fails the zeroed struct
  // gives 0, which equals neither mode expected below.
  return st.st_mode & 0777;
}
#endif

class ConfigTest : public DataDirTest {};

TEST_F(ConfigTest, FirstRunHasDefaultsAndAFreshToken) {
  Config c = loadConfig();
  EXPECT_TRUE(std::regex_match(c.Token, kTokenForm));
  EXPECT_TRUE(c.Autostart);
  EXPECT_EQ(c.Port, 0);
  EXPECT_FALSE(c.Chats.has_value());
  // This has to come before the save, which creates the folder.
  EXPECT_FALSE(std::filesystem::exists(dir_)) << "reading must not create anything";

  saveConfigFile(c);
  // The empty colour, "meEk" and "mePh" and the false "hide" are left out, while the empty id and
  // name are written. A missing chat list appears as null.
  EXPECT_EQ(read("config.json"), "{\n  \"token\": \"" + c.Token +
                                     "\",\n  \"port\": 0,\n  \"meId\": \"\",\n  \"meName\": \"\",\n"
                                     "  \"chats\": null,\n  \"autostart\": true,\n  \"asked\": false,\n"
                                     "  \"exePath\": \"\",\n  \"setupDone\": false\n}");
  EXPECT_EQ(loadConfig().Token, c.Token) << "a saved token survives later runs";
}

TEST_F(ConfigTest, FullRecordRoundTripsInTheExactFileForm) {
  Config c;
  c.Token = std::string(48, 'a');
  c.Port = 47821;
  c.MeID = "bWVtYmVy";
  c.MeName = "Ann <&> \"Q\" ü";
  c.MeColor = "#4a9bd8";
  c.MeEK = "ek";
  c.MePh = "0123456789ab";
  c.Hide = true;
  // Each chat leaves out one optional field at its default: the first has no "legacy" because it
  // is false, the second no "mv" because it is 0.
  c.Chats = std::vector<Chat>{{"abcdefghijklmnop", "Family & <friends>", 3, false},
                              {"ponmlkjihgfedcba", "Old", 0, true}};
  c.Autostart = false;
  c.Asked = true;
  c.ExePath = "/opt/velquin/velquin";
  c.SetupDone = true;
  saveConfigFile(c);
  std::string expected =
      "{\n"
      "  \"token\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n"
      "  \"port\": 47821,\n"
      "  \"meId\": \"bWVtYmVy\",\n"
      "  \"meName\": \"Ann \\u003c\\u0026\\u003e \\\"Q\\\" ü\",\n"
      "  \"meColor\": \"#4a9bd8\",\n"
      "  \"meEk\": \"ek\",\n"
      "  \"mePh\": \"0123456789ab\",\n"
      "  \"hide\": true,\n"
      "  \"chats\": [\n"
      "    {\n"
      "      \"secret\": \"abcdefghijklmnop\",\n"
      "      \"name\": \"Family \\u0026 \\u003cfriends\\u003e\",\n"
      "      \"mv\": 3\n"
      "    },\n"
      "    {\n"
      "      \"secret\": \"ponmlkjihgfedcba\",\n"
      "      \"name\": \"Old\",\n"
      "      \"legacy\": true\n"
      "    }\n"
      "  ],\n"
      "  \"autostart\": false,\n"
      "  \"asked\": true,\n"
      "  \"exePath\": \"/opt/velquin/velquin\",\n"
      "  \"setupDone\": true\n"
      "}";
  EXPECT_EQ(read("config.json"), expected);
  Config back = loadConfig();
  // Encoding the loaded record again compares all written fields at once, without naming each one.
  EXPECT_EQ(encodeConfig(back), expected);
  EXPECT_EQ(back.Chats->at(0), c.Chats->at(0));
}

// An empty list and no list are different states: the first is written as [], the second as null.
TEST_F(ConfigTest, EmptyChatListIsWrittenAsAnEmptyArray) {
  Config c;
  c.Token = "t";
  c.Chats = std::vector<Chat>{};
  EXPECT_NE(encodeConfig(c).find("\"chats\": [],"), std::string::npos);
}

// In each case a file exists, so a missing "autostart" reads as false, unlike the first run
// without a file, where it is true. A value of the wrong type costs only its own field: a port
// given as text becomes 0 while the name beside it is kept. A chat with a bad "mv" still leaves a
// chat list.
TEST_F(ConfigTest, DamagedFilesFallBackFieldByField) {
  struct Case {
    const char* name;
    const char* file;
    bool autostart;
    std::string meName;
    long long port;
    bool hasChats;
  };
  const Case cases[] = {
      {"not json", "{\"token\": \"abc\", ", false, "", 0, false},
      {"autostart missing", "{\"meName\": \"Ann\"}", false, "Ann", 0, false},
      {"wrong type keeps the rest", "{\"port\": \"47821\", \"meName\": \"Ann\", \"autostart\": true}", true,
       "Ann", 0, false},
      {"chats of the wrong type", "{\"chats\": {\"a\": 1}, \"port\": 47822}", false, "", 47822, false},
      {"fractional port", "{\"port\": 1.5, \"meName\": \"B\"}", false, "B", 0, false},
      {"a chat with a wrong-typed field", "{\"chats\": [{\"secret\": \"abcdefghijklmnop\", \"mv\": \"x\"}]}",
       false, "", 0, true},
      {"not an object", "[1,2,3]", false, "", 0, false},
      {"empty file", "", false, "", 0, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    write("config.json", tc.file);
    Config c = loadConfig();
    EXPECT_EQ(c.Autostart, tc.autostart);
    EXPECT_EQ(c.MeName, tc.meName);
    EXPECT_EQ(c.Port, tc.port);
    EXPECT_EQ(c.Chats.has_value(), tc.hasChats);
    // No case yields a usable token. The first contains "abc", but the text around it does not
    // parse, so that is not taken over either.
    EXPECT_TRUE(std::regex_match(c.Token, kTokenForm)) << "a missing token is made anew";
  }
}

TEST_F(ConfigTest, EmptyTokenIsReplacedAndAGoodOneKept) {
  write("config.json", "{\"token\": \"\"}");
  EXPECT_TRUE(std::regex_match(loadConfig().Token, kTokenForm));
  write("config.json", "{\"token\": \"kept\"}");
  // "kept" is not 48 hex digits and still survives: a token from the file is replaced for being
  // empty, not for its form.
  EXPECT_EQ(loadConfig().Token, "kept");
}

TEST_F(ConfigTest, WritingIsOwnerOnlyAndLeavesNoTemporaryFile) {
  Config c = loadConfig();
  saveConfigFile(c);
#ifndef _WIN32  // on Windows the user's profile folders are private by their access rules
  // The folder needs its execute bit to be entered, hence 0700 against the file's 0600.
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(path("config.json")), 0600u);
#endif
  EXPECT_FALSE(std::filesystem::exists(path("config.json.tmp")));
}

TEST_F(ConfigTest, AFailedWriteKeepsThePreviousFile) {
  Config c = loadConfig();
  c.MeName = "first";
  saveConfigFile(c);
  // Taken after the first save, so it holds the name "first" and would differ if the second save
  // got through.
  std::string before = read("config.json");
  // The temporary name is taken by a folder, so the write cannot even start.
  std::filesystem::create_directory(path("config.json.tmp"));
  c.MeName = "second";
  // The failed save must not throw either, or the test would end here.
  saveConfigFile(c);
  EXPECT_EQ(read("config.json"), before);
}

TEST_F(ConfigTest, DataDirComesFromTheEnvironmentUnchanged) {
  EXPECT_EQ(dataDir(), dir_);
  // With the override emptied, the folder is worked out from the system's own settings.
  test::setEnv("VQ_DATA_DIR", "");
#ifdef _WIN32
  // The roaming application-data folder, as the system names it.
  EXPECT_EQ(dataDir(), (std::filesystem::path(userConfigDir()) / "Velquin").string());
  EXPECT_FALSE(userConfigDir().empty());
#else
  test::setEnv("HOME", "/home/someone");
  // An empty XDG_CONFIG_HOME falls back to .config under HOME.
  test::setEnv("XDG_CONFIG_HOME", "");
  EXPECT_EQ(dataDir(), "/home/someone/.config/Velquin");
#endif
}

}  // namespace
}  // namespace vq
