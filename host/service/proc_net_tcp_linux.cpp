#include <charconv>
#include <cstring>

#include "service/proc_net_tcp.h"

namespace vq {

namespace {

// The next field separated by blanks; empty at the end of the line.
std::string_view nextField(std::string_view& line) {
  size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  size_t end = line.find_first_of(" \t\r", start);
  if (end == std::string_view::npos) end = line.size();
  std::string_view field = line.substr(start, end - start);
  line.remove_prefix(end);
  return field;
}

template <typename T>
bool parseWhole(std::string_view text, T& out, int base) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

bool allHex(std::string_view s) {
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

// "0100007F:1F90" or 32 hex digits and a port. The kernel prints each 32-bit word of the address
// as a number in this machine's byte order, so the word's bytes in memory are the address bytes.
std::optional<TcpEndpoint> parseEndpoint(std::string_view field) {
  size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view addr = field.substr(0, colon), port = field.substr(colon + 1);
  if ((addr.size() != 8 && addr.size() != 32) || port.size() != 4 || !allHex(addr) || !allHex(port)) {
    return std::nullopt;
  }
  std::uint8_t bytes[16];
  for (size_t w = 0; w < addr.size() / 8; ++w) {
    std::uint32_t word = 0;
    if (!parseWhole(addr.substr(w * 8, 8), word, 16)) return std::nullopt;
    std::memcpy(bytes + w * 4, &word, 4);
  }
  std::uint16_t p = 0;
  if (!parseWhole(port, p, 16)) return std::nullopt;
  return addr.size() == 8 ? v4Endpoint(bytes, p) : v6Endpoint(bytes, p);
}

}  // namespace

std::optional<std::uint32_t> ownerUidOf(std::string_view table, const TcpEndpoint& local,
                                        const TcpEndpoint& remote) {
  while (!table.empty()) {
    size_t nl = table.find('\n');
    std::string_view line = table.substr(0, nl);
    table.remove_prefix(nl == std::string_view::npos ? table.size() : nl + 1);

    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    std::string_view f[10];
    for (auto& field : f) field = nextField(line);
    if (f[9].empty() || f[0].back() != ':') continue;
    auto own = parseEndpoint(f[1]);
    auto other = parseEndpoint(f[2]);
    if (!own || !other || *own != local || *other != remote) continue;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
    if (!parseWhole(f[7], uid, 10) || !parseWhole(f[9], inode, 10) || inode == 0) continue;
    return uid;
  }
  return std::nullopt;
}

}  // namespace vq
