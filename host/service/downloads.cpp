#include "service/downloads.h"

#include <cerrno>
#include <filesystem>

#include "relay/notify_text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameChars = 120;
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

}  // namespace

std::string safeName(std::string_view n) {
  std::string replaced(n);
  for (char& c : replaced)
    if (isForbidden(static_cast<unsigned char>(c))) c = '_';
  std::string_view s = trimSpaces(replaced);
  while (s.starts_with('.')) s.remove_prefix(1);
  if (s.empty()) return "file";
  return cutChars(s, kMaxNameChars);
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
  fs::path candidate = fs::path(dir) / name;
  for (int counter = 1; counter <= kMaxCandidates; ++counter) {
    if (absent(candidate)) return candidate.string();
    candidate = fs::path(dir) / (stem + " (" + std::to_string(counter) + ")" + ext);
  }
  return std::nullopt;
}

std::optional<NewFile> createUniqueFile(const std::string& dir, const std::string& name) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
  for (int attempt = 0; attempt < kCreateRetries; ++attempt) {
    auto path = uniquePath(dir, name);
    if (!path) return std::nullopt;
    if (FileHandle f = createNewFile(*path)) return NewFile{std::move(f), *path};
    if (errno != EEXIST) return std::nullopt;  // taken between the look and the creation: next name
  }
  return std::nullopt;
}

}  // namespace vq
