/*
 * Sends one-letter and two-letter commands with their data to the host through the test fixture,
 * then checks the answer, the calls the shell recorded and the App state behind them. Taking the
 * recorded calls also empties the record, so each check sees only what happened since the one
 * before. The save tests follow a slot from "o", which gives an id, through "w" with pieces in
 * base64 to "c", which finishes the file. App fields are read and set under app->mu. The last
 * tests call the naming, folder and base64 helpers directly, without the service.
 */
#include "service/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/bytes.h"
#include "core/save_slots.h"
#include "service/downloads.h"
#include "test/service_fixture.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::ServiceTest;
using Calls = std::vector<std::string>;

std::string slurp(const fs::path& p) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns a copy made under the lock, so the caller compares it after app.mu is free again.
std::string lastClick(App& app) {
  std::lock_guard lock(app.mu);
  return app.lastClick;
}

// ------------------------------------------------------------------ balloons and the ringtone

TEST_F(ServiceTest, NotifyShowsABalloonWhoseClickGivesTheTag) {
  // The data is tag, title and text, parted by line breaks. The tag is not shown: it goes to
  // lastClick, the action taken when the balloon is clicked.
  EXPECT_EQ(command("n", "okq\nVelquin\nAre you OK today? Tap to answer."), "ok");
  EXPECT_EQ(shell.take(), Calls{"Notify|Velquin|Are you OK today? Tap to answer."});
  EXPECT_EQ(lastClick(*app), "okq");

  // The tag "test" has to replace the "okq" left by the balloon before with an empty action, or a
  // click would still open the earlier question.
  EXPECT_EQ(command("n", "test\nVelquin\nTest: notifications are working ✓"), "ok");
  EXPECT_EQ(shell.take(), Calls{"Notify|Velquin|Test: notifications are working ✓"});
  EXPECT_EQ(lastClick(*app), "") << "a test balloon only raises the window";
}

TEST_F(ServiceTest, NotifyCutsByCharactersAndKeepsLaterLineBreaks) {
  // The limits are 60 characters for the title and 240 for the text. Each é takes two bytes, so
  // the expected text is 480 bytes long; a cut at 240 bytes would keep only 120 of them.
  std::string title(70, 'T'), text;
  for (int i = 0; i < 250; ++i) text += "é";
  EXPECT_EQ(command("n", "tag\n" + title + "\n" + text), "ok");
  std::string cut;
  for (int i = 0; i < 240; ++i) cut += "é";
  EXPECT_EQ(shell.take(), Calls{"Notify|" + std::string(60, 'T') + "|" + cut});

  // Only the first two line breaks part the fields; the third belongs to the text.
  EXPECT_EQ(command("n", "tag\ntitle\nline one\nline two"), "ok");
  EXPECT_EQ(shell.take(), Calls{"Notify|title|line one\nline two"});
}

TEST_F(ServiceTest, ShortBalloonDataIsAnErrorAndChangesNothing) {
  {
    // A known value goes in first, so a refused command that cleared or replaced the click action
    // would show.
    std::lock_guard lock(app->mu);
    app->lastClick = "before";
  }
  for (const char* c : {"n", "k"}) {
    for (const char* d : {"", "tag", "tag\ntitle"}) {
      EXPECT_EQ(command(c, d), "err") << c << " " << d;
    }
  }
  EXPECT_TRUE(shell.take().empty()) << "no balloon, no sound";
  EXPECT_EQ(lastClick(*app), "before");
}

TEST_F(ServiceTest, CallBalloonRingsUntilThePageEndsTheAlert) {
  EXPECT_EQ(command("k", "call\nBob\nIncoming video call"), "ok");
  EXPECT_EQ(shell.take(), (Calls{"RingStart", "Alert|ring|Bob · Incoming video call|Click to answer"}));
  EXPECT_EQ(lastClick(*app), "page-answer");

  // The tag decides whether "nc" touches the call alert: with any other tag the ring, the alert
  // and the click action must all stay.
  EXPECT_EQ(command("nc", "abcdefghijklmnop"), "ok");
  EXPECT_TRUE(shell.take().empty()) << "only the tag \"call\" ends the alert";
  EXPECT_EQ(lastClick(*app), "page-answer");

  EXPECT_EQ(command("nc", "call"), "ok");
  EXPECT_EQ(shell.take(), (Calls{"CloseAlert|ring", "RingStop"}));
  EXPECT_EQ(lastClick(*app), "");
}

TEST_F(ServiceTest, EndingThePagesCallAlertGivesASoundingAlarmItsSoundBack) {
  {
    // The alarm is marked as sounding directly in the state, so no AlarmStart is recorded for it
    // here. The only one seen later comes from ending the call, where it takes the place of
    // RingStop.
    std::lock_guard lock(app->mu);
    app->alarms["sos:s|ann"].sounding = true;
  }
  EXPECT_EQ(command("k", "call\nBob\nIncoming call"), "ok");
  shell.take();
  EXPECT_EQ(command("nc", "call"), "ok");
  EXPECT_EQ(shell.take(), (Calls{"CloseAlert|ring", "AlarmStart"})) << "the SOS alarm sounds again";
}

TEST_F(ServiceTest, EndingThePagesAlertLeavesTheHostsOwnRing) {
  {
    std::lock_guard lock(app->mu);
    // This ring is the host's, set without a "k" from the page. Since no page alert is open, "nc"
    // has nothing to end and must leave both the ring and its click action alone.
    app->ring = RingInfo{"s", "cid", "from", "Bob", false, 1, "Team"};
    app->lastClick = "ring:{}";
  }
  EXPECT_EQ(command("nc", "call"), "ok");
  EXPECT_TRUE(shell.take().empty());
  EXPECT_EQ(lastClick(*app), "ring:{}") << "another balloon's action stays";
}

TEST_F(ServiceTest, CallBalloonTitleCutsNameAndText) {
  // Name and text are cut separately before they are joined: 61 characters become 60 and 121
  // become 120, so the whole title has 60 + 3 + 120 = 183 characters.
  EXPECT_EQ(command("k", "call\n" + std::string(61, 'n') + "\n" + std::string(121, 't')), "ok");
  EXPECT_EQ(shell.take(), (Calls{"RingStart", "Alert|ring|" + std::string(60, 'n') + " · " +
                                                  std::string(120, 't') + "|Click to answer"}));
}

// ------------------------------------------------------------------ fixed answers, actions, settings

TEST_F(ServiceTest, FixedAnswers) {
  struct Case {
    const char* c;
    const char* answer;
  };
  // An unknown command answers with an empty string, not "err", and "N" shows that letter case
  // counts.
  for (auto [c, answer] : {Case{"b", "ok"}, Case{"x", "ok"}, Case{"bq", "1"}, Case{"sv", "1"},
                           Case{"ne", "1"}, Case{"unknown", ""}, Case{"N", ""}}) {
    EXPECT_EQ(command(c, "anything"), answer) << c;
  }
  EXPECT_TRUE(shell.take().empty());
}

TEST_F(ServiceTest, TakingActionsOneAtATime) {
  {
    std::lock_guard lock(app->mu);
    // Both ways of fetching read the same queue, oldest first: "p" takes "first", the poll takes
    // "second", and the next "p" finds nothing. An action is handed out once.
    app->pushActionLocked("first");
    app->pushActionLocked("second");
  }
  EXPECT_EQ(command("p"), "first");
  EXPECT_EQ(pollWith("{}"), "{\"act\":\"second\",\"seq\":0}\n");
  EXPECT_EQ(command("p"), "");
}

TEST_F(ServiceTest, NotificationSettingsOpenOnAnotherTask) {
  EXPECT_EQ(command("as"), "ok");
  EXPECT_EQ(shell.take(), Calls{"OpenSettings"});
}

TEST_F(ServiceTest, AutostartIsStoredAppliedAndReported) {
  EXPECT_EQ(command("au"), "0");
  EXPECT_EQ(command("aus", "1"), "ok");
  EXPECT_EQ(shell.take(), Calls{"SetAutostart|on"});
  EXPECT_TRUE(loadConfig().Autostart);
  EXPECT_EQ(command("au"), "1");
  // Only "1" means on. Each round switches autostart on first, so the value under test has
  // something to switch off.
  for (const char* off : {"0", "true", ""}) {
    EXPECT_EQ(command("aus", "1"), "ok");
    EXPECT_EQ(command("aus", off), "ok");
    EXPECT_EQ(command("au"), "0") << off;
    EXPECT_FALSE(loadConfig().Autostart) << off;
  }
}

TEST_F(ServiceTest, DetailsRecord) {
  shell.autostart = true;
  std::string answer = command("ab");
  ASSERT_FALSE(answer.empty());
  // The record has no line break at its end, unlike the answer of a poll.
  EXPECT_NE(answer.back(), '\n');
  auto j = nlohmann::ordered_json::parse(answer);
  // ordered_json keeps the keys as they stand in the answer, so the comparison below checks their
  // order as well as their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) {
    keys.push_back(k);
    EXPECT_TRUE(k == "alarmSound" ? v.is_boolean() : v.is_string()) << k;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"alarmHint", "alarmSound", "auto", "build", "data", "exe", "os",
                                            "version"}));
  EXPECT_EQ(j["alarmSound"], true);
  EXPECT_EQ(j["alarmHint"], "");
  EXPECT_EQ(j["auto"], "1");
  EXPECT_EQ(j["build"], "28 Nov 2026");
  EXPECT_EQ(j["data"], dir_);
  // The host runs inside the test process, so the path reported is that of the test binary itself.
  EXPECT_EQ(j["exe"], fs::canonical("/proc/self/exe").string());
  EXPECT_FALSE(j["os"].get<std::string>().empty());
  EXPECT_EQ(j["version"], "v1");

  shell.soundHint = "Install sound-theme-freedesktop";
  j = nlohmann::ordered_json::parse(command("ab"));
  EXPECT_EQ(j["alarmSound"], false) << "asked anew: an install shows at once";
  EXPECT_EQ(j["alarmHint"], "Install sound-theme-freedesktop");
}

// ------------------------------------------------------------------ saving files

// The slot id of an "o" that succeeded ("ok", a line break, the id); empty otherwise.
std::string slotOf(const std::string& answer) {
  // An "ok" and line break with no id after them also count as a failure.
  if (!answer.starts_with("ok\n") || answer.size() <= 3) return "";
  return answer.substr(3);
}

class SaveTest : public ServiceTest {
 protected:
  std::string open(const std::string& name) {
    // A missing id fails the running test here, so callers can use the result without checking it
    // again.
    std::string id = slotOf(command("o", name));
    EXPECT_FALSE(id.empty()) << "opening " << name;
    return id;
  }
  std::string write(const std::string& id, const std::string& bytes) {
    return command("w", id + "\n" + toBase64(asBytes(bytes)));
  }
  // Opens, writes and closes; whether all three answered "ok".
  bool save(const std::string& name, const std::string& bytes) {
    std::string id = open(name);
    return !id.empty() && write(id, bytes) == "ok" && command("c", id) == "ok";
  }
  size_t openSlots() {
    std::lock_guard lock(app->mu);
    return app->saves.open.size();
  }
  std::vector<std::string> savedNames() {
    std::vector<std::string> names;
    // With the error code, a downloads folder that was never made gives an empty list instead of
    // an exception. Directory order is unspecified, hence the sort.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(downloads(), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SaveTest, SavingAFileInPieces) {
  // 786432 bytes divide by 3, so the first piece becomes exactly 1048576 base64 characters without
  // padding, while the 7 bytes of the second need padding. Multiplying by 7 runs through all 256
  // byte values, so zeros and line breaks are covered too.
  std::string piece1(786432, '\0'), piece2 = "tail<&>";
  for (size_t i = 0; i < piece1.size(); ++i) piece1[i] = static_cast<char>(i * 7);
  EXPECT_EQ(command("m", "image/png"), "ok");
  std::string id = open("photo.png");
  EXPECT_EQ(write(id, piece1), "ok");
  EXPECT_EQ(write(id, piece2), "ok");
  EXPECT_EQ(command("c", id), "ok");
  const std::string saved = downloads() + "/photo.png";
  EXPECT_EQ(shell.take(), Calls{"ShowSaved|" + saved});
  EXPECT_EQ(slurp(saved), piece1 + piece2);
  EXPECT_EQ(command("c", id), "err") << "a closed slot is gone";
  EXPECT_EQ(openSlots(), 0u);
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->saveMime, "image/png");
}

TEST_F(SaveTest, TwoWindowsSavingAtOnceEachGetTheirOwnFile) {
  std::string a = open("a.bin"), b = open("b.bin");
  ASSERT_NE(a, b);
  std::string wantA, wantB;
  for (int i = 0; i < 5; ++i) {
    // The pieces differ in length and in letter case between the two files, so a piece that lands
    // in the wrong file changes the contents compared below.
    std::string pa(1000 + i, static_cast<char>('a' + i)), pb(700 + i, static_cast<char>('A' + i));
    EXPECT_EQ(write(a, pa), "ok");
    EXPECT_EQ(write(b, pb), "ok");
    wantA += pa;
    wantB += pb;
  }
  EXPECT_EQ(command("c", b), "ok");
  EXPECT_EQ(write(a, "end"), "ok") << "closing one slot leaves the other open";
  EXPECT_EQ(command("c", a), "ok");
  EXPECT_EQ(slurp(downloads() + "/a.bin"), wantA + "end");
  EXPECT_EQ(slurp(downloads() + "/b.bin"), wantB);
}

TEST_F(SaveTest, AnUnknownOrMissingSlotIsRefusedAndWritesNothing) {
  // A good slot stays open while the bad requests come in; its contents at the end show that none
  // of them reached it.
  std::string id = open("mine.bin");
  EXPECT_EQ(write(id, "mine"), "ok");
  struct Case {
    const char* command;
    std::string data;
  };
  // The piece "aGk=" is valid base64, so the refusal can only come from the id. An id must match
  // as a whole: one character more or less is another id.
  const Case cases[] = {
      {"w", "aGk="},                            // no id at all
      {"w", "\naGk="},                          // empty id
      {"w", "0123456789abcdef01234567\naGk="},  // an id never given
      {"w", id + "x\naGk="},                    // a longer id
      {"w", id.substr(1) + "\naGk="},           // a shorter one
      {"c", ""},
      {"c", "0123456789abcdef01234567"},
      {"c", id + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(command(c.command, c.data), "err") << c.command << " " << c.data;
  // The refused "c" with a line break after the id left the slot open, so it can still be closed
  // here.
  EXPECT_EQ(command("c", id), "ok");
  EXPECT_EQ(slurp(downloads() + "/mine.bin"), "mine");
  EXPECT_EQ(savedNames(), std::vector<std::string>{"mine.bin"});
  EXPECT_EQ(shell.take(), Calls{"ShowSaved|" + downloads() + "/mine.bin"});
}

TEST_F(SaveTest, SavingTheSameNameNeverOverwrites) {
  for (const char* name : {"a.txt", "a.txt", "a.txt", "archive.tar.gz", "archive.tar.gz", "notes", "notes"})
    EXPECT_TRUE(save(name, name)) << name;
  // The number goes before the last dot, so "archive.tar.gz" becomes "archive.tar (1).gz"; a name
  // without a dot gets it at the end.
  for (const char* expected :
       {"a.txt", "a (1).txt", "a (2).txt", "archive.tar.gz", "archive.tar (1).gz", "notes", "notes (1)"}) {
    EXPECT_TRUE(fs::exists(downloads() + "/" + expected)) << expected;
  }
  EXPECT_EQ(slurp(downloads() + "/a (2).txt"), "a.txt");
}

TEST_F(SaveTest, SavingGoesAroundAPlantedLink) {
  fs::create_directories(downloads());
  const std::string target = root_ + "/elsewhere";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, downloads() + "/x.txt");
  // This link points to nothing. A check that follows links would take the name for free, and
  // writing through it would create the missing file, so the link itself has to count as taken.
  fs::create_symlink(root_ + "/missing", downloads() + "/x (1).txt");
  EXPECT_TRUE(save("x.txt", "new"));
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_FALSE(fs::exists(root_ + "/missing")) << "a dangling link is not followed either";
  EXPECT_EQ(slurp(downloads() + "/x (2).txt"), "new");
}

TEST_F(SaveTest, SaveNamesAreMadeSafe) {
  // 90 CJK characters are 270 bytes, more than a Linux name holds: cut to whole characters.
  std::string cjk;
  for (int i = 0; i < 90; ++i) cjk += "\u6f22";
  // Each character takes 3 bytes, so 240 bytes are exactly 80 characters and this cut splits none.
  // The " (1)" added for the second save makes 244 bytes, still within the 255 a Linux name may
  // have.
  const std::string cjkSaved = cjk.substr(0, 240);
  EXPECT_TRUE(save("../sec:ret?.txt", "1"));
  EXPECT_TRUE(save("...", "2"));
  EXPECT_TRUE(save(cjk, "3"));
  EXPECT_TRUE(save(cjk, "4")) << "its unique form fits as well";
  std::vector<std::string> want{"_sec_ret_.txt", "file", cjkSaved, cjkSaved + " (1)"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(savedNames(), want) << "nothing was written outside the folder";
  EXPECT_EQ(slurp(downloads() + "/" + cjkSaved + " (1)"), "4");
}

TEST_F(SaveTest, BadPiecesAreRefusedAndWriteNothing) {
  std::string id = open("b.bin");
  // In turn: padding left out, a character outside the alphabet, padding in the middle, too much
  // padding, and padding first.
  for (const char* bad : {"aGk", "a*k=", "aG=k", "aGk===", "=aGk"})
    EXPECT_EQ(command("w", id + "\n" + bad), "err") << bad;
  // An empty piece is valid and adds nothing, and the refused pieces before it have not closed the
  // slot.
  EXPECT_EQ(command("w", id + "\n"), "ok");
  EXPECT_EQ(command("c", id), "ok");
  EXPECT_EQ(slurp(downloads() + "/b.bin"), "") << "nothing written by a bad piece";
}

TEST_F(SaveTest, AnIdleSlotIsClosedAndItsPartialFileRemoved) {
  std::string idle = open("idle.bin"), busy = open("busy.bin");
  EXPECT_EQ(write(idle, "half"), "ok");
  // One second before the limit, the write to "busy" starts its idle time anew. After one more
  // second "idle" has rested for exactly kSaveIdle, which is already too long, and "busy" for one
  // second.
  sched.advance(kSaveIdle - std::chrono::seconds(1));
  EXPECT_EQ(write(busy, "more"), "ok");
  sched.advance(std::chrono::seconds(1));
  EXPECT_EQ(write(idle, "rest"), "err") << "idle too long";
  EXPECT_FALSE(fs::exists(downloads() + "/idle.bin"));
  EXPECT_EQ(write(busy, "!"), "ok") << "used a moment ago";
  EXPECT_EQ(command("c", busy), "ok");
  EXPECT_EQ(slurp(downloads() + "/busy.bin"), "more!");
}

TEST_F(SaveTest, OpenSlotsAreCappedAndTheOneIdleLongestGoes) {
  std::vector<std::string> ids;
  // Opening the slots a second apart gives each a different idle time. The loop has to stay
  // shorter than kSaveIdle, or slots would go by age before the cap is reached.
  for (size_t i = 0; i < kMaxSaveSlots; ++i) {
    ids.push_back(open("f" + std::to_string(i)));
    sched.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(write(ids[0], "still going"), "ok") << "the first is now the most recently used";
  std::string extra = open("extra");
  EXPECT_EQ(openSlots(), kMaxSaveSlots);
  EXPECT_EQ(write(ids[1], "x"), "err") << "the one idle longest was dropped";
  EXPECT_FALSE(fs::exists(downloads() + "/f1"));
  for (const std::string& id : {ids[0], ids[2], extra}) EXPECT_EQ(write(id, "y"), "ok");
}

TEST_F(SaveTest, AFolderThatCannotBeMadeFailsTheSave) {
  // A plain file under the folder's name makes creating the folder fail; the failed "o" must not
  // leave a slot behind.
  std::ofstream(home_ + "/Downloads") << "a file where the folder should be";
  EXPECT_EQ(command("o", "a.txt"), "err");
  EXPECT_EQ(openSlots(), 0u);
}

// ------------------------------------------------------------------ names

TEST(SafeName, Table) {
  struct Case {
    std::string in, out;
  };
  // Separators and control characters become one underscore each, while dots and spaces at the
  // front and blanks at the end, the wide U+3000 included, are dropped. So "../sec" gives "_sec",
  // and a name with nothing left becomes "file".
  const Case cases[] = {
      {"../sec:ret?.txt", "_sec_ret_.txt"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\x01", "tab_here_"},
      {"  spaced name.txt \u3000", "spaced name.txt"},
      {"...", "file"},
      {"   ", "file"},
      {"", "file"},
      {" .hidden", "hidden"},
      {"résumé.pdf", "résumé.pdf"},
      {std::string(130, 'x'), std::string(120, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(safeName(c.in), c.out) << c.in;
  std::string long_;
  for (int i = 0; i < 125; ++i) long_ += "ü";
  std::string cut;
  for (int i = 0; i < 120; ++i) cut += "ü";
  EXPECT_EQ(safeName(long_), cut) << "characters, not bytes";
}

TEST(SafeName, InvisiblesDeviceNamesAndBytes) {
  struct Case {
    std::string in, out;
    bool windows;
  };
  // Invisible and direction-changing characters are dropped, not replaced. On Windows a device
  // name is recognised in any letter case by the part before the first dot, even with a space
  // after it, and gets an underscore in front; dots and spaces at the end go. The flag is an
  // argument, so the Windows rules can be tested on Linux.
  const Case cases[] = {
      {"photo\u202Egpj.exe", "photogpj.exe", false},
      {"a\u200Bb\u200Fc\u202Ad\u2066e\u2069f\uFEFF.txt", "abcdef.txt", false},
      {"\u200B\u200B", "file", false},
      {"CON", "_CON", true},
      {"con.txt", "_con.txt", true},
      {"Lpt9.tar.gz", "_Lpt9.tar.gz", true},
      {"COM0.txt", "COM0.txt", true},
      {"CONSOLE.txt", "CONSOLE.txt", true},
      {"nul .txt", "_nul .txt", true},
      {"report.pdf. . ", "report.pdf", true},
      {"...  ", "file", true},
      {"con.txt", "con.txt", false},
      {"report.pdf.", "report.pdf.", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(safeNameFor(c.in, c.windows), c.out) << c.in << (c.windows ? " (Windows)" : "");
  // 90 CJK characters are 270 bytes: cut to whole characters within 240 bytes
  std::string cjk;
  // 90 characters are below the limit of 120, so only the limit of 240 bytes cuts this name, to 80
  // characters.
  for (int i = 0; i < 90; ++i) cjk += "\u6f22";
  std::string got = safeNameFor(cjk, false);
  EXPECT_EQ(got, cjk.substr(0, 240));
  EXPECT_LE(got.size(), 240u);
}

TEST(DownloadsDir, FollowsTheXdgUserFolders) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // The value must be in double quotes, without another quote inside, and must be absolute or
  // start with $HOME. That has to end there or go on with a slash, so "$HOMEX/a" is refused.
  // Blanks before the name and a carriage return at the end are accepted.
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
       "/home/jo/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/mnt/data/dl\"\r\n", "/mnt/data/dl"},
      {"  XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/jo"},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"b\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/a\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xdgDownloadDir(c.text, "/home/jo"), c.want) << c.text;

  std::string home = test::makeTempDir();
  const char* oldHome = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  // Without this variable the user folders are looked up in .config under the temporary HOME, not
  // in the settings of whoever runs the test.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(downloadsDir(), home + "/Downloads") << "no user folders named";
  std::filesystem::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  // The same call now gives another folder, so the file is read anew and the earlier fallback is
  // not remembered.
  EXPECT_EQ(downloadsDir(), home + "/Fetched");
  setenv("HOME", saved.c_str(), 1);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

class UniquePath : public test::DataDirTest {};

TEST_F(UniquePath, CountsUpBeforeTheLastDot) {
  std::string d = root_ + "/u";
  fs::create_directories(d);
  EXPECT_EQ(uniquePath(d, "photo.jpg"), d + "/photo.jpg");
  // The unnamed stream creates an empty file and closes it at once, which is enough to make the
  // name taken.
  std::ofstream(d + "/photo.jpg");
  EXPECT_EQ(uniquePath(d, "photo.jpg"), d + "/photo (1).jpg");
  std::ofstream(d + "/photo (1).jpg");
  EXPECT_EQ(uniquePath(d, "photo.jpg"), d + "/photo (2).jpg");
  fs::create_directory(d + "/notes");
  EXPECT_EQ(uniquePath(d, "notes"), d + "/notes (1)") << "a folder is taken too";
}

// ------------------------------------------------------------------ base64

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  // Lengths 0 to 6 go through every padding case. The last string needs its explicit length, as it
  // would otherwise end at its leading zero byte.
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar",
                                                       std::string("\0\xff\x80", 3)}) {
    auto back = fromBase64(toBase64(asBytes(s)));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(asText(*back), s);
  }
  EXPECT_EQ(toBase64(asBytes(std::string("foobar"))), "Zm9vYmFy");
  EXPECT_EQ(toBase64(asBytes(std::string("fo"))), "Zm8=");
  EXPECT_EQ(toBase64(asBytes(std::string("f"))), "Zg==");
  // The decoder is strict: missing or misplaced padding, the URL alphabet's "-" and "_", text
  // after the padding, and spaces or line breaks are all refused.
  for (const char* bad : {"Zg", "Zg=", "Zm9v-A==", "Zm9v_A==", "Z===", "Zg==Zg==", " Zg==", "Zm8\n"})
    EXPECT_FALSE(fromBase64(bad)) << bad;
}

}  // namespace
}  // namespace vq
