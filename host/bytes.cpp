/*
 * Encodes bytes as lower-case hex or unpadded base64url and decodes both. The value helpers map a
 * character to its number or to -1, which makes the decoders give up with nullopt. An empty text
 * is a success and decodes to an empty byte string.
 */
#include "bytes.h"

#include <array>

namespace vq {

namespace {
constexpr char kHex[] = "0123456789abcdef";
constexpr char kB64u[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int b64uValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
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
    // The high digit comes first: "4d" gives 4 and 13, so 4 * 16 + 13 = 77.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string toB64u(ByteView b) {
  std::string out;
  // This is the exact unpadded length: 1, 2 or 3 bytes give 2, 3 or 4 characters.
  out.reserve((b.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kB64u[(v >> shift) & 63]);
  }
  if (size_t rest = b.size() - i; rest) {
    std::uint32_t v = std::uint32_t{b[i]} << 16 | (rest == 2 ? std::uint32_t{b[i + 1]} << 8 : 0);
    out.push_back(kB64u[(v >> 18) & 63]);
    out.push_back(kB64u[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kB64u[(v >> 6) & 63]);
  }
  return out;
}

std::optional<Bytes> fromB64u(std::string_view s) {
  // One left-over character carries 6 bits, too few for a byte, so toB64u cannot produce this
  // length.
  if (s.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(s.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = b64uValue(c);
    if (v < 0) return std::nullopt;
    // Used-up bits run off the top of the unsigned value; at most the 12 lowest are still waiting
    // to be written.
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

}  // namespace vq
