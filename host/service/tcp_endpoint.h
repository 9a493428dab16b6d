// One end of a TCP connection in a form both address families share: an IPv4 address is kept as
// the IPv4-mapped IPv6 address ::ffff:a.b.c.d, which is how a dual-stack socket reports it, so a
// connection is the same whichever kind of socket or table names it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace vq {

struct TcpEndpoint {
  std::array<std::uint8_t, 16> addr{};  // network byte order
  std::uint16_t port = 0;               // host byte order
  bool operator==(const TcpEndpoint&) const = default;
};

// addr: four bytes in network order.
inline TcpEndpoint v4Endpoint(const void* addr, std::uint16_t port) {
  TcpEndpoint e;
  e.addr[10] = e.addr[11] = 0xff;
  std::memcpy(e.addr.data() + 12, addr, 4);
  e.port = port;
  return e;
}

// addr: sixteen bytes in network order.
inline TcpEndpoint v6Endpoint(const void* addr, std::uint16_t port) {
  TcpEndpoint e;
  std::memcpy(e.addr.data(), addr, 16);
  e.port = port;
  return e;
}

}  // namespace vq
