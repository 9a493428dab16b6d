/*
 * Encodes bytes as hex, unpadded base64url or padded base64, and decodes them again. Both base64
 * forms share one encoder and one decoder, which take the alphabet as a parameter; the public
 * wrappers choose it and check the length, and fromBase64 also strips the padding. A character
 * outside the chosen set makes the whole decode fail.
 */
#include "core/bytes.h"

#include <array>

namespace vq {

namespace {
constexpr char kHex[] = "0123456789abcdef";
constexpr char kB64u[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Letters and digits have the same values in both alphabets, so just the last two characters are
// looked up: "-" is 62 in base64url but refused in standard base64.
int b64Value(char c, const char* alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == alphabet[62]) return 62;
  if (c == alphabet[63]) return 63;
  return -1;
}

std::string b64Encode(ByteView b, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(v >> shift) & 63]);
  }
  if (size_t rest = b.size() - i; rest) {
    // Missing bytes count as zero bits: 0x4D alone gives the digits 19 and 16, so "TQ" or, padded,
    // "TQ==".
    std::uint32_t v = std::uint32_t{b[i]} << 16 | (rest == 2 ? std::uint32_t{b[i + 1]} << 8 : 0);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.append(rest == 2 ? "=" : "==");
  }
  return out;
}

// Expects the caller to have removed the padding and refused impossible lengths.
std::optional<Bytes> b64Decode(std::string_view s, const char* alphabet) {
  Bytes out;
  out.reserve(s.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = b64Value(c, alphabet);
    if (v < 0) return std::nullopt;
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    // "TWE" is 19, 22, 4: the second character makes 12 bits and yields 77, the third makes 10 and
    // yields 97, with 2 bits left over.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}
}  // namespace

std::string toHex(ByteView b) {
  std::string out;
  out.reserve(b.size() * 2);
  for (auto v : b) {
    out.push_back(kHex[v >> 4]);
    out.push_back(kHex[v & 15]);
  }
  return out;
}

std::optional<Bytes> fromHex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  Bytes out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hexValue(s[2 * i]), lo = hexValue(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string toB64u(ByteView b) { return b64Encode(b, kB64u, false); }

std::optional<Bytes> fromB64u(std::string_view s) {
  if (s.size() % 4 == 1) return std::nullopt;
  return b64Decode(s, kB64u);
}

std::string toBase64(ByteView b) { return b64Encode(b, kB64, true); }

std::optional<Bytes> fromBase64(std::string_view s) {
  if (s.size() % 4) return std::nullopt;
  // Counts at most two; a third "=" stays in the text and fails in b64Value.
  size_t pad = 0;
  while (pad < 2 && pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
  return b64Decode(s.substr(0, s.size() - pad), kB64);
}

}  // namespace vq
