// Byte strings and the text encodings the wire format uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string asText(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Lower-case hexadecimal, two digits per byte, high half first.
std::string toHex(ByteView b);
// Decodes hexadecimal of either case; nothing on odd length or a stray character.
std::optional<Bytes> fromHex(std::string_view s);
// Unpadded base64url.
std::string toB64u(ByteView b);
std::optional<Bytes> fromB64u(std::string_view s);
// Standard base64 ("+" and "/", padded with "="), as the page's files travel. Decoding takes
// only the alphabet, a length that is a multiple of 4 and "=" only as the last one or two.
std::string toBase64(ByteView b);
std::optional<Bytes> fromBase64(std::string_view s);

// Big-endian integers.
inline void putU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void putU32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t getU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace vq
