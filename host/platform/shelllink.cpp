#include "platform/shelllink.h"

#include <filesystem>
#include <vector>

#include "core/files.h"

namespace vq {

namespace {

constexpr char32_t kUnknown = 0xFFFD;

// The code points of UTF-8 text; every byte that does not start a well-formed sequence (stray
// continuation, overlong form, surrogate, past U+10FFFF, cut short) is one U+FFFD.
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    char32_t cp = len == 4 ? b & 0x07 : len == 3 ? b & 0x0F : b & 0x1F;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF);
    out.push_back(ok ? cp : kUnknown);
    i += ok ? len : 1;
  }
  return out;
}

std::vector<char16_t> utf16(std::string_view s) {
  std::vector<char16_t> out;
  out.reserve(s.size());
  for (char32_t cp : codePoints(s)) {
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

void putLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putLe32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void putLe64(Bytes& out, std::uint64_t v) {
  putLe32(out, static_cast<std::uint32_t>(v));
  putLe32(out, static_cast<std::uint32_t>(v >> 32));
}
void putUnits(Bytes& out, const std::vector<char16_t>& units) {
  for (char16_t u : units) putLe16(out, u);
}

// A StringData entry. The count is 16 bits, so a longer text is cut to fit rather than letting
// the count wrap and the rest of the file be read as characters; a pair is never split.
void putCounted(Bytes& out, std::string_view s) {
  auto units = utf16(s);
  if (units.size() > kMaxLinkStringUnits) {
    size_t keep = kMaxLinkStringUnits;
    if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
    units.resize(keep);
  }
  putLe16(out, static_cast<std::uint16_t>(units.size()));
  putUnits(out, units);
}

// LinkCLSID {00021401-0000-0000-C000-000000000046}.
constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

void putHeader(Bytes& out, bool withArgs) {
  putLe32(out, kLinkHeaderSize);
  out.insert(out.end(), std::begin(kLinkClsid), std::end(kLinkClsid));
  putLe32(out, withArgs ? kLinkFlagsWithArgs : kLinkFlags);
  putLe32(out, 0x20);  // FILE_ATTRIBUTE_ARCHIVE
  putLe64(out, 0);     // creation, access and write times: unknown
  putLe64(out, 0);
  putLe64(out, 0);
  putLe32(out, 0);  // file size
  putLe32(out, 0);  // icon index
  putLe32(out, 1);  // SW_SHOWNORMAL
  putLe16(out, 0);  // hot key
  putLe16(out, 0);  // reserved
  putLe32(out, 0);
  putLe32(out, 0);
}

// LinkInfo naming the target by its local path. The volume is always a fixed drive with serial
// 0 and no label: the shell finds the file by its path alone.
void putLinkInfo(Bytes& out, std::string_view target) {
  Bytes ansi;
  for (char32_t cp : codePoints(target)) ansi.push_back(cp < 0x80 ? static_cast<std::uint8_t>(cp) : '?');
  ansi.push_back(0);
  Bytes wide = u16bytes(target, true);
  const auto a = static_cast<std::uint32_t>(ansi.size());
  const auto u = static_cast<std::uint32_t>(wide.size());

  constexpr std::uint32_t kHeader = 36, kVolume = 17, kBase = kHeader + kVolume;
  putLe32(out, kBase + a + 1 + u + 2);  // LinkInfoSize
  putLe32(out, kHeader);                // LinkInfoHeaderSize: with the two Unicode offsets
  putLe32(out, 1);                      // VolumeIDAndLocalBasePath
  putLe32(out, kHeader);                // VolumeIDOffset
  putLe32(out, kBase);                  // LocalBasePathOffset
  putLe32(out, 0);                      // CommonNetworkRelativeLinkOffset
  putLe32(out, kBase + a);              // CommonPathSuffixOffset
  putLe32(out, kBase + a + 1);          // LocalBasePathOffsetUnicode
  putLe32(out, kBase + a + 1 + u);      // CommonPathSuffixOffsetUnicode

  putLe32(out, kVolume);  // VolumeIDSize
  putLe32(out, 3);        // DRIVE_FIXED
  putLe32(out, 0);        // serial number
  putLe32(out, 16);       // VolumeLabelOffset: the empty label right after
  out.push_back(0);

  out.insert(out.end(), ansi.begin(), ansi.end());
  out.push_back(0);  // empty CommonPathSuffix
  out.insert(out.end(), wide.begin(), wide.end());
  putLe16(out, 0);  // empty CommonPathSuffixUnicode
}

}  // namespace

Bytes u16bytes(std::string_view s, bool nul) {
  Bytes out;
  auto units = utf16(s);
  out.reserve(2 * (units.size() + 1));
  putUnits(out, units);
  if (nul) putLe16(out, 0);
  return out;
}

std::string winDir(std::string_view p) {
  std::string s(p);
  for (char& c : s)
    if (c == '/') c = '\\';
  size_t last = s.rfind('\\');
  if (last != std::string::npos && last > 0) {
    std::string dir = s.substr(0, last);
    // "C:" alone would mean the drive's current folder, not its root.
    if (dir.size() == 2 && dir[1] == ':') dir += '\\';
    return dir;
  }
  if (last == 0) return "\\";
  if (s.size() >= 2 && s[1] == ':') return s.substr(0, 2) + ".";
  return ".";
}

Bytes shellLink(std::string_view target, std::string_view args, std::string_view icon,
                std::string_view desc) {
  Bytes out;
  putHeader(out, !args.empty());
  putLinkInfo(out, target);
  putCounted(out, desc);
  putCounted(out, winDir(target));
  if (!args.empty()) putCounted(out, args);
  putCounted(out, icon);
  putLe32(out, 0);  // TerminalBlock
  return out;
}

bool writeShortcut(const std::string& lnk, std::string_view target, std::string_view args,
                   std::string_view icon, std::string_view desc) {
  namespace fs = std::filesystem;
  // Through u8 strings so that non-ASCII names survive on every system.
  fs::path file = pathFromUtf8(lnk);
  if (!file.has_filename()) return false;
  std::string dir = utf8Of(file.has_parent_path() ? file.parent_path() : fs::path(u8"."));
  std::string name = utf8Of(file.filename());
  std::error_code ec;
  // Shortcut folders and files are ordinary public ones, like those the shell makes.
  if (!fs::exists(pathFromUtf8(dir), ec)) makePublicDir(dir);
  return replaceFile(dir, name, name + ".tmp", asText(shellLink(target, args, icon, desc)), 0644);
}

}  // namespace vq
