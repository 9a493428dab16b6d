#include "service/downloads.h"

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "core/files.h"
#include "relay/notify_text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameChars = 120;
// A name's bytes: file systems take 255, and a unique form adds " (9999)".
constexpr size_t kMaxNameBytes = 240;
constexpr int kCreateRetries = 100;  // another program taking each name we pick, again and again

bool isForbidden(unsigned char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c < 0x20;
  }
}

// Length in bytes of the white-space character at the start of s, or 0. Covers the ASCII
// blanks and the Unicode space separators.
size_t spaceAt(std::string_view s) {
  static constexpr std::string_view kSpaces[] = {" ",
                                                 "\t",
                                                 "\n",
                                                 "\v",
                                                 "\f",
                                                 "\r",
                                                 "\xc2\x85",
                                                 "\xc2\xa0",
                                                 "\xe1\x9a\x80",
                                                 "\xe2\x80\x80",
                                                 "\xe2\x80\x81",
                                                 "\xe2\x80\x82",
                                                 "\xe2\x80\x83",
                                                 "\xe2\x80\x84",
                                                 "\xe2\x80\x85",
                                                 "\xe2\x80\x86",
                                                 "\xe2\x80\x87",
                                                 "\xe2\x80\x88",
                                                 "\xe2\x80\x89",
                                                 "\xe2\x80\x8a",
                                                 "\xe2\x80\xa8",
                                                 "\xe2\x80\xa9",
                                                 "\xe2\x80\xaf",
                                                 "\xe2\x81\x9f",
                                                 "\xe3\x80\x80"};
  for (auto sp : kSpaces)
    if (s.starts_with(sp)) return sp.size();
  return 0;
}

std::string_view trimSpaces(std::string_view s) {
  while (size_t n = spaceAt(s)) s.remove_prefix(n);
  // From the end: find the last character that is not a space by walking forward.
  size_t keep = 0;
  for (size_t i = 0; i < s.size();) {
    if (size_t n = spaceAt(s.substr(i))) {
      i += n;
      continue;
    }
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    keep = i;
  }
  return s.substr(0, keep);
}

// Length in bytes of an invisible formatting character at the start of s, or 0: zero-width
// characters, bidi embeddings and overrides, bidi isolates and the byte order mark. They
// would let a name show another extension than the one it has ("photo\u202Egpj.exe").
size_t invisibleAt(std::string_view s) {
  if (s.size() < 3) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x8B && b(2) <= 0x8F) || (b(2) >= 0xAA && b(2) <= 0xAE)))
    return 3;
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9) return 3;
  if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return 3;
  return 0;
}

std::string withoutInvisibles(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (size_t n = invisibleAt(s.substr(i))) {
      i += n;
      continue;
    }
    out += s[i++];
  }
  return out;
}

// Windows takes these as devices whatever the extension ("con.txt" is the console).
bool isDeviceName(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// At most n bytes, never ending inside a character.
std::string_view cutBytes(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::string safeNameFor(std::string_view n, bool windowsRules) {
  std::string replaced = withoutInvisibles(n);
  for (char& c : replaced)
    if (isForbidden(static_cast<unsigned char>(c))) c = '_';
  std::string_view s = trimSpaces(replaced);
  while (s.starts_with('.')) s.remove_prefix(1);
  std::string name = cutChars(s, kMaxNameChars);
  name = std::string(cutBytes(name, kMaxNameBytes));
  if (windowsRules) {
    // Windows drops trailing dots and spaces itself, so "a.exe." would become "a.exe".
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (isDeviceName(name)) name = "_" + name;
  }
  return name.empty() ? "file" : name;
}

std::string safeName(std::string_view n) {
#ifdef _WIN32
  return safeNameFor(n, true);
#else
  return safeNameFor(n, false);
#endif
}

std::optional<std::string> uniquePath(const std::string& dir, const std::string& name) {
  std::string stem = name, ext;
  if (size_t dot = name.rfind('.');
      dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  auto absent = [](const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
  };
  const fs::path folder = pathFromUtf8(dir);
  fs::path candidate = folder / pathFromUtf8(name);
  for (int counter = 1; counter <= kMaxCandidates; ++counter) {
    if (absent(candidate)) return utf8Of(candidate);
    candidate = folder / pathFromUtf8(stem + " (" + std::to_string(counter) + ")" + ext);
  }
  return std::nullopt;
}

std::optional<NewFile> createUniqueFile(const std::string& dir, const std::string& name) {
  std::error_code ec;
  const fs::path folder = pathFromUtf8(dir);
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  for (int attempt = 0; attempt < kCreateRetries; ++attempt) {
    auto path = uniquePath(dir, name);
    if (!path) return std::nullopt;
    if (FileHandle f = createNewFile(*path)) return NewFile{std::move(f), *path};
    if (errno != EEXIST) return std::nullopt;  // taken between the look and the creation: next name
  }
  return std::nullopt;
}

}  // namespace vq
