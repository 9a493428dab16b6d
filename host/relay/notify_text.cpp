/*
 * Prepares names and message texts for display, working on UTF-8 code points so that no character
 * is split. messageBody squeezes text or picks a label; senderName cuts the name or supplies a
 * default.
 */
#include "relay/notify_text.h"

#include <cstdint>

namespace vq {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the code point starting at s[i] and moves i past it.
char32_t nextChar(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  // The lead byte tells how many bytes follow: E2 82 AC has two and gives U+20AC. The loop also
  // stops at the end of s.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = c & (0x3F >> extra);
  while (extra-- > 0 && i < s.size() && isContinuation(static_cast<unsigned char>(s[i])))
    cp = cp << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

bool isSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string cutChars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size(); ++i) {
    if (isContinuation(static_cast<unsigned char>(s[i]))) continue;
    // Stops on the first byte of character n + 1: "añb" cut to 2 ends at byte 3, giving "añ".
    if (count++ == n) break;
  }
  return std::string(s.substr(0, i));
}

std::string squeezeSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (isSpace(nextChar(s, i))) {
      gap = true;
      continue;
    }
    // The blank is written only once another visible character follows, so "  a \n b " becomes "a
    // b".
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

std::string messageBody(const wireObj& o) {
  if (!o.Att) return squeezeSpaces(o.Text);
  const std::string& kind = o.Att->Kind;
  if (kind == "img") return "Photo";
  if (kind == "voice") return "Voice message";
  if (kind == "video") return "Video";
  return "File";
}

std::string senderName(std::string_view name) {
  if (name.empty()) return "Guest";
  return cutChars(name, 40);
}

}  // namespace vq
