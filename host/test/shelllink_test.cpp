/*
 * Checks the Windows shortcut bytes that shellLink builds, and the files writeShortcut makes from
 * them, in three ways. One example is compared byte for byte; readLink parses other results in
 * memory by following their stored offsets and counts; and the ShortcutFile tests have the
 * separate program lnkinfo read files from disk. The last way guards against the writer and
 * readLink sharing one mistake. winDir and u16bytes, which deal with folders and text encoding,
 * have tables of their own.
 */
#include "platform/shelllink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process_linux.h"
#include "test/test_support.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// Lowest byte first: d6 00 00 00 gives 0xD6. Each byte is widened before its shift, so a high top
// byte cannot overflow a signed int.
std::uint32_t le32(const Bytes& b, size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
         std::uint32_t{b.at(at + 3)} << 24;
}
char16_t le16(const Bytes& b, size_t at) { return static_cast<char16_t>(b.at(at) | b.at(at + 1) << 8); }

// A file that cannot be opened gives an empty string, not an error.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a reader of the format finds in a file: the header fields that vary, LinkInfo's numbers,
// both forms of the local path and the counted strings.
struct ReadLink {
  std::uint32_t flags = 0;
  // readLink uses three of these as guides: info[0] is the size of LinkInfo, info[4] the offset of
  // the 8-bit path and info[7] that of the UTF-16 path.
  std::uint32_t info[9] = {};  // LinkInfo from LinkInfoSize to CommonPathSuffixOffsetUnicode
  std::string ansi;            // without its 0
  std::u16string wide;         // without its 0 unit
  // In file order: description, working folder, arguments if there are any, icon.
  std::vector<std::u16string> strings;
  bool terminalAtEnd = false;
};

// Takes nothing about positions from the inputs: it goes where the file's own offsets and counts
// lead, so a wrong one shows up as wrong text or a wrong end.
ReadLink readLink(const Bytes& b) {
  ReadLink r;
  // The flags follow the 4-byte header size and the 16-byte class id.
  r.flags = le32(b, 20);
  // LinkInfo begins right after the 76-byte header, and the offsets stored in it count from its
  // own start.
  for (size_t i = 0; i < 9; ++i) r.info[i] = le32(b, 76 + 4 * i);
  for (size_t at = 76 + r.info[4]; b.at(at) != 0; ++at) r.ansi += static_cast<char>(b.at(at));
  for (size_t at = 76 + r.info[7]; le16(b, at) != 0; at += 2) r.wide += le16(b, at);
  size_t at = 76 + r.info[0];
  // Bit 0x20 says that an arguments string is present. Without it there are three strings, and
  // reading a fourth would take the terminal block for text.
  size_t count = r.flags & 0x20 ? 4 : 3;
  for (size_t i = 0; i < count; ++i) {
    // The count is in UTF-16 units, not bytes, and no 0 follows the text: 0700 before "Velquin"
    // means 14 bytes.
    size_t n = le16(b, at);
    at += 2;
    std::u16string s;
    for (size_t k = 0; k < n; ++k, at += 2) s += le16(b, at);
    r.strings.push_back(s);
  }
  // Exactly four zero bytes must remain, so a stray or missing byte in the strings before them
  // fails the test.
  r.terminalAtEnd = at + 4 == b.size() && le32(b, at) == 0;
  return r;
}

TEST(ShellLink, WorkedExampleByteForByte) {
  const std::string want =
      // header
      "4c000000"
      "0114020000000000c000000000000046"
      "d6000000"
      "20000000"
      "0000000000000000"
      "0000000000000000"
      "0000000000000000"
      "00000000"
      "00000000"
      "01000000"
      "0000"
      "0000"
      "00000000"
      "00000000"
      // LinkInfo: A = 11, U = 22
      "59000000"
      "24000000"
      "01000000"
      "24000000"
      "35000000"
      "00000000"
      "40000000"
      "41000000"
      "57000000"
      "11000000030000000000000010000000"
      "00"
      "433a5c415c422e65786500"
      "00"
      "43003a005c0041005c0042002e00650078006500"
      "0000"
      "0000"
      // description, working folder, icon location
      "0700560065006c007100750069006e00"
      "040043003a005c004100"
      "0a0043003a005c0041005c0042002e00650078006500"
      // terminal block
      "00000000";
  // The path has 10 characters, so A = 10 + 1 and U = 2 * 11, each with its ending 0. The size
  // adds up as header 76, LinkInfo 89, strings 16 + 10 + 22 and terminal block 4, which makes 217.
  Bytes got = shellLink("C:\\A\\B.exe", "", "C:\\A\\B.exe", "Velquin");
  EXPECT_EQ(toHex(got), want);
  EXPECT_EQ(got.size(), 217u);
}

struct LayoutCase {
  const char* name;
  std::string target, args, icon, desc;
  // The expected 8-bit path, with one ? for each character outside ASCII, even one that takes two
  // UTF-16 units.
  std::string ansi;
  std::u16string wide;
  std::vector<std::u16string> strings;  // description, working folder, [arguments,] icon
};

TEST(ShellLink, LayoutFollowsTheInputs) {
  const std::vector<LayoutCase> cases = {
      {"plain",
       "C:\\A\\B.exe",
       "",
       "C:\\A\\i.ico",
       "Velquin",
       "C:\\A\\B.exe",
       u"C:\\A\\B.exe",
       {u"Velquin", u"C:\\A", u"C:\\A\\i.ico"}},
      {"arguments between folder and icon",
       "C:\\A\\B.exe",
       "--background",
       "C:\\A\\i.ico",
       "Velquin",
       "C:\\A\\B.exe",
       u"C:\\A\\B.exe",
       {u"Velquin", u"C:\\A", u"--background", u"C:\\A\\i.ico"}},
      {"non-ASCII becomes ?",
       "C:\\Für\\Знак☃.exe",
       "",
       "i",
       "d",
       "C:\\F?r\\?????.exe",
       u"C:\\Für\\Знак☃.exe",
       {u"d", u"C:\\Für", u"i"}},
      {"surrogate pairs",
       "C:\\😀\\a𝄞.exe",
       "-x 😀",
       "😀.ico",
       "😀",
       "C:\\?\\a?.exe",
       u"C:\\😀\\a𝄞.exe",
       {u"😀", u"C:\\😀", u"-x 😀", u"😀.ico"}},
      {"invalid UTF-8, one ? per bad byte",
       "C:\\A\xff\xc3(\\\xed\xa0\x80.exe",
       "\xc0\x80",
       "\xf5",
       "\xe2\x82",
       "C:\\A?\?(\\?\?\?.exe",
       u"C:\\A\uFFFD\uFFFD(\\\uFFFD\uFFFD\uFFFD.exe",
       {u"\uFFFD\uFFFD", u"C:\\A\uFFFD\uFFFD(", u"\uFFFD\uFFFD", u"\uFFFD"}},
      {"empty description",
       "C:\\A\\B.exe",
       "",
       "C:\\A\\i.ico",
       "",
       "C:\\A\\B.exe",
       u"C:\\A\\B.exe",
       {u"", u"C:\\A", u"C:\\A\\i.ico"}},
      {"everything empty", "", "", "", "", "", u"", {u"", u".", u""}},
      {"forward slashes",
       "D:/Apps/V.exe",
       "",
       "",
       "",
       "D:/Apps/V.exe",
       u"D:/Apps/V.exe",
       {u"", u"D:\\Apps", u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = shellLink(c.target, c.args, c.icon, c.desc);
    ReadLink r = readLink(b);
    // Both sizes include the ending 0. u counts UTF-16 units, so a surrogate pair adds four bytes
    // to u but only one to a.
    const std::uint32_t a = c.ansi.size() + 1, u = 2 * (c.wide.size() + 1);
    EXPECT_EQ(le32(b, 0), 0x4Cu);
    // The two values differ only in bit 0x20, the one for arguments.
    EXPECT_EQ(r.flags, c.args.empty() ? 0xD6u : 0xF6u);
    // Nine fields take 36 bytes and the volume block 17, so the 8-bit path starts at 53. After its
    // a bytes come a one-byte empty suffix, the wide path at 54 + a and a two-byte empty suffix.
    // With a = 11 and u = 22 the offsets are 53, 64, 65 and 87 and the size is 89, as in the
    // worked example.
    const std::uint32_t info[9] = {56 + a + u, 36, 1, 36, 53, 0, 53 + a, 54 + a, 54 + a + u};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(r.info[i], info[i]) << "LinkInfo field " << i;
    EXPECT_EQ(r.ansi, c.ansi);
    EXPECT_EQ(r.wide, c.wide);
    EXPECT_EQ(b.at(76 + 53 + a), 0) << "empty CommonPathSuffix";
    EXPECT_EQ(le16(b, 76 + 54 + a + u), 0) << "empty CommonPathSuffixUnicode";
    EXPECT_EQ(r.strings, c.strings);
    EXPECT_TRUE(r.terminalAtEnd);
  }
}

TEST(ShellLink, DriveIsAlwaysFixedWithSerialZero) {
  // A network share, another drive letter and a bare name must all give the same volume block.
  for (const char* target : {"\\\\server\\share\\V.exe", "E:\\V.exe", "V.exe"}) {
    Bytes b = shellLink(target, "", "", "");
    // The block sits 36 bytes into LinkInfo and is 17 bytes long, which is also the value of its
    // first field, 0x11.
    EXPECT_EQ(toHex({b.data() + 76 + 36, 17}),
              "11000000030000000000000010000000"
              "00")
        << target;
  }
}

TEST(ShellLink, StringsLongerThanTheCountFieldAreCut) {
  // The count is 16 bits: a wrapped count would make the rest of the text read as structure.
  std::string longText(70000, 'a');
  ReadLink r = readLink(shellLink("C:\\V.exe", longText, longText, longText));
  // Arguments were given, so there are four strings; the one at index 1 is the short working
  // folder, which is not cut.
  ASSERT_EQ(r.strings.size(), 4u);
  // A wrapped count would be 70000 - 65536 = 4464, and a reader would take the remaining text for
  // the next strings.
  EXPECT_EQ(r.strings[0], std::u16string(65535, u'a'));
  EXPECT_EQ(r.strings[2], std::u16string(65535, u'a'));
  EXPECT_EQ(r.strings[3], std::u16string(65535, u'a'));
  EXPECT_TRUE(r.terminalAtEnd);

  // A pair that would straddle the limit is left out whole.
  r = readLink(shellLink("C:\\V.exe", "", "", std::string(65534, 'a') + "😀"));
  // 65534 units and a pair make 65536, one too many. Cutting at 65535 would leave half a pair, so
  // the text ends at 65534.
  EXPECT_EQ(r.strings[0], std::u16string(65534, u'a'));
  r = readLink(shellLink("C:\\V.exe", "", "", std::string(65533, 'a') + "😀"));
  // Here the pair ends exactly at unit 65535 and is kept.
  EXPECT_EQ(r.strings[0], std::u16string(65533, u'a') + u"😀");
  EXPECT_TRUE(r.terminalAtEnd);
}

TEST(ShellLink, WinDir) {
  // Forward slashes come out as backslashes, and a path ending in a slash gives that folder
  // itself. "C:V.exe" is relative to the current folder of drive C, so it gives "C:." and not the
  // root; a bare name or empty text gives ".".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\A\\B.exe", "C:\\A"},
      {"C:/Program Files/V/V.exe", "C:\\Program Files\\V"},
      {"C:\\A\\", "C:\\A"},
      {"C:\\V.exe", "C:\\"},  // the drive's root, not its current folder
      {"C:/V.exe", "C:\\"},
      {"\\\\server\\share\\V.exe", "\\\\server\\share"},
      {"\\V.exe", "\\"},
      {"/V.exe", "\\"},
      {"V.exe", "."},
      {"C:V.exe", "C:."},
      {"", "."},
      {"\\", "\\"},
      {"C:\\Für\\😀.exe", "C:\\Für"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(winDir(in), want) << in;
}

TEST(ShellLink, U16Bytes) {
  EXPECT_EQ(toHex(u16bytes("", false)), "");
  // The second argument adds an ending 0 unit, even to empty text.
  EXPECT_EQ(toHex(u16bytes("", true)), "0000");
  EXPECT_EQ(toHex(u16bytes("Aé", false)), "4100e900");
  // € is U+20AC, stored as ac 20; 😀 becomes the pair D83D DE00, stored as 3d d8 00 de.
  EXPECT_EQ(toHex(u16bytes("€😀", true)), "ac203dd800de0000");
  EXPECT_EQ(toHex(u16bytes("\xf4\x8f\xbf\xbf", false)), "ffdbffdf");          // U+10FFFF
  // Each of the four bytes is replaced on its own by U+FFFD, stored as fd ff.
  EXPECT_EQ(toHex(u16bytes("\xf4\x90\x80\x80", false)), "fdfffdfffdfffdff");  // past U+10FFFF
  EXPECT_EQ(toHex(u16bytes("a\xe2\x82", false)), "6100fdfffdff");             // cut short
}

const char* const kLnkinfo = "/usr/bin/lnkinfo";

// Files written to disk and read back by an independent reader.
class ShortcutFile : public test::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing reader shows as this
    // one message and never as a pass.
    ASSERT_EQ(::access(kLnkinfo, X_OK), 0)
        << kLnkinfo << " is missing: install Debian's liblnk-utils, the independent .lnk reader these "
        << "tests need";
  }

  struct Info {
    // Stays -1 when lnkinfo could not be run at all, so a test that expects 0 fails.
    int code = -1;
    std::map<std::string, std::string> fields;  // "Local path" -> "C:\..."
    std::string out;
  };
  static Info lnkinfo(const std::string& path) {
    Info info;
    auto r = proc::run({kLnkinfo, path});
    if (!r) return info;
    info.code = r->code;
    info.out = r->out;
    std::istringstream lines(r->out);
    for (std::string line; std::getline(lines, line);) {
      // A field line looks like a tab, the name, one or more tabs, then ": " and the value. The
      // search finds the last tab before the colon; other tabs that pad the name are cut off
      // below. Headings and other lines are skipped.
      size_t sep = line.find("\t: ");
      if (line.empty() || line[0] != '\t' || sep == std::string::npos) continue;
      std::string key = line.substr(1, sep - 1);
      key.erase(key.find_last_not_of('\t') + 1);
      info.fields[key] = line.substr(sep + 3);
    }
    return info;
  }
};

// Takes the length from the first byte and does not check the input, so it is meant for valid
// UTF-8 only: c3 a9 gives 3 << 6 | 0x29 = 0xE9. The inner loop also stops at the end of the text.
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// liblnk 20181227 turns a surrogate pair into a wrong code point, though it reads the pair as one
// character. So a character above U+FFFF that was written matches any one character read back.
::testing::AssertionResult readerSees(const std::string& written, const std::string& read) {
  std::u32string w = decode(written), r = decode(read);
  // The lengths are compared first, which keeps the index into r in range below.
  bool same = w.size() == r.size();
  for (size_t i = 0; same && i < w.size(); ++i) same = w[i] == r[i] || w[i] > 0xFFFF;
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "wrote \"" << written << "\", lnkinfo read \"" << read << "\"";
}

struct Texts {
  std::string target, args, icon, desc;
};
struct ReaderCase {
  const char* name;
  Texts in;
  std::string dir;                  // the working folder the reader should show
  // Needed for invalid UTF-8: the bad bytes are replaced when the shortcut is written, so the
  // reader cannot give them back.
  std::optional<Texts> shown = {};  // what the reader should show when it differs from what went in
};

TEST_F(ShortcutFile, LnkinfoReadsWhatWasWritten) {
  const std::vector<ReaderCase> cases = {
      {"plain",
       {"C:\\Users\\Ann\\Velquin\\Velquin.exe", "", "C:\\Users\\Ann\\Velquin\\Velquin.ico",
        "Private messenger"},
       "C:\\Users\\Ann\\Velquin"},
      {"with arguments",
       {"C:\\V\\Velquin.exe", "--background \"a b\"", "C:\\V\\Velquin.ico", "Velquin"},
       "C:\\V"},
      {"non-ASCII",
       {"C:\\Users\\Jürgen\\Знак☃\\V.exe", "--név", "C:\\Users\\Jürgen\\i.ico", "Сообщения ✓"},
       "C:\\Users\\Jürgen\\Знак☃"},
      {"surrogate pairs", {"C:\\Apps\\😀𝄞.exe", "--x 😀", "C:\\Apps\\😀.ico", "chat 😀"}, "C:\\Apps"},
      {"invalid UTF-8",
       {"C:\\A\xff\\B\xc3.exe", "\xed\xa0\x80", "\xc0\xaf.ico", "d\xf8"},
       "C:\\A\uFFFD",
       Texts{"C:\\A\uFFFD\\B\uFFFD.exe", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD.ico", "d\uFFFD"}},
      {"drive root", {"D:\\V.exe", "", "D:\\V.ico", "Velquin"}, "D:\\"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Texts& want = c.shown ? *c.shown : c.in;
    // Each case gets its own folder, which does not exist yet, and the path contains a space.
    std::string lnk = root_ + "/Start Menu/Programs/" + std::to_string(n++) + "/Velquin.lnk";
    ASSERT_TRUE(writeShortcut(lnk, c.in.target, c.in.args, c.in.icon, c.in.desc));
    Info info = lnkinfo(lnk);
    ASSERT_EQ(info.code, 0) << info.out;
    // Indexing a field that lnkinfo did not print gives an empty string, so a missing field fails
    // the comparison.
    EXPECT_EQ(info.fields["Drive type"], "Fixed (3)");
    EXPECT_EQ(info.fields["Drive serial number"], "0x00000000");
    EXPECT_TRUE(readerSees(want.target, info.fields["Local path"]));
    EXPECT_TRUE(readerSees(c.dir, info.fields["Working directory"]));
    EXPECT_TRUE(readerSees(want.desc, info.fields["Description"]));
    EXPECT_TRUE(readerSees(want.icon, info.fields["Icon location"]));
    if (c.in.args.empty()) {
      // Counts the key rather than reading it, because reading could not tell a missing field from
      // an empty one. Without arguments the string must be absent, not stored empty.
      EXPECT_EQ(info.fields.count("Command line arguments"), 0u) << info.out;
      EXPECT_EQ(info.out.find("Contains a command line arguments string"), std::string::npos);
    } else {
      EXPECT_TRUE(readerSees(want.args, info.fields["Command line arguments"]));
    }
  }
}

TEST_F(ShortcutFile, EmptyDescriptionStillReads) {
  std::string lnk = root_ + "/Desktop/Velquin.lnk";
  ASSERT_TRUE(writeShortcut(lnk, "C:\\V\\Velquin.exe", "", "C:\\V\\Velquin.ico", ""));
  Info info = lnkinfo(lnk);
  // The header and LinkInfo read back in any case. liblnk 20181227 refuses to convert any
  // zero-length string and stops there; a reader without that limit shows the rest.
  EXPECT_EQ(info.fields["Local path"], "C:\\V\\Velquin.exe") << info.out;
  // Either outcome of the reader is accepted, but each has its own checks.
  if (info.code == 0) {
    EXPECT_EQ(info.fields["Description"], "");
    EXPECT_EQ(info.fields["Working directory"], "C:\\V");
    EXPECT_EQ(info.fields["Icon location"], "C:\\V\\Velquin.ico");
  } else {
    // The working folder is stored right after the description, so it must be missing if the
    // reader stopped there.
    EXPECT_EQ(info.fields.count("Working directory"), 0u)
        << "a reader that fails must fail at the description";
  }
}

TEST_F(ShortcutFile, ReplacesAnExistingFileAsAPublicOne) {
  std::string lnk = root_ + "/Desktop/Velquin.lnk";
  fs::create_directories(root_ + "/Desktop");
  // If the new bytes were written over the old ones without shortening the file, a tail of x would
  // remain and the comparison would fail.
  std::ofstream(lnk) << std::string(1000, 'x');  // longer than the new file
  ::chmod(lnk.c_str(), 0600);
  ASSERT_TRUE(writeShortcut(lnk, "C:\\V\\Velquin.exe", "--background", "C:\\V\\V.ico", "Velquin"));
  Bytes want = shellLink("C:\\V\\Velquin.exe", "--background", "C:\\V\\V.ico", "Velquin");
  EXPECT_EQ(readAll(lnk), asText(want));
  struct stat st {};
  ASSERT_EQ(::stat(lnk.c_str(), &st), 0);
  // The old file had mode 0600, so this shows that its mode is not carried over to the new one.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // No temporary file may stay beside the finished shortcut.
  EXPECT_FALSE(fs::exists(lnk + ".tmp"));
  EXPECT_EQ(lnkinfo(lnk).fields["Command line arguments"], "--background");
}

TEST_F(ShortcutFile, CreatesMissingFoldersAsPublicOnes) {
  // Three levels are missing here; the mode is checked on the innermost.
  std::string dir = root_ + "/a/b/Velquin";
  ASSERT_TRUE(writeShortcut(dir + "/Velquin.lnk", "C:\\V.exe", "", "C:\\V.exe", "V"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(lnkinfo(dir + "/Velquin.lnk").fields["Local path"], "C:\\V.exe");
}

TEST_F(ShortcutFile, FailuresReportFalseAndLeaveTheOldFile) {
  // The folder cannot exist: a file stands where it should be.
  std::ofstream(root_ + "/blocker") << "x";
  EXPECT_FALSE(writeShortcut(root_ + "/blocker/Velquin.lnk", "C:\\V.exe", "", "", "V"));
  EXPECT_EQ(readAll(root_ + "/blocker"), "x");
  // The name is a folder: the rename fails and the folder stays as it was.
  fs::create_directories(root_ + "/taken.lnk/inner");
  EXPECT_FALSE(writeShortcut(root_ + "/taken.lnk", "C:\\V.exe", "", "", "V"));
  EXPECT_TRUE(fs::is_directory(root_ + "/taken.lnk/inner"));
  // An empty path and a path ending in a slash name no file, so both must be refused.
  EXPECT_FALSE(writeShortcut("", "C:\\V.exe", "", "", "V"));
  EXPECT_FALSE(writeShortcut(root_ + "/dir/", "C:\\V.exe", "", "", "V"));
}

}  // namespace
}  // namespace vq
