#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "service/peer_owner.h"
#include "service/proc_net_tcp.h"

namespace vq {

namespace {

std::optional<TcpEndpoint> endpointOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    return v4Endpoint(&in.sin_addr, ntohs(in.sin_port));
  }
  if (a.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    return v6Endpoint(&in6.sin6_addr, ntohs(in6.sin6_port));
  }
  return std::nullopt;
}

// The whole of a /proc file (they report no size); none when it cannot be opened.
std::optional<std::string> readProcFile(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

}  // namespace

PeerOwner peerOwner(socket_t sock) {
  sockaddr_storage peerAddr{}, selfAddr{};
  socklen_t peerLen = sizeof peerAddr, selfLen = sizeof selfAddr;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peerAddr), &peerLen) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&selfAddr), &selfLen) != 0) {
    return PeerOwner::NotFound;  // the peer is already gone
  }
  auto peer = endpointOf(peerAddr), self = endpointOf(selfAddr);
  if (!peer || !self) return PeerOwner::NotFound;

  // The peer's socket is the row whose own end is the peer and whose other end is us; a
  // dual-stack client shows in tcp6 with mapped addresses. The kernel prints the table in pieces
  // while it changes, so a row missed by one reading is looked for in a second.
  bool readAny = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      auto table = readProcFile(path);
      if (!table) continue;
      readAny = true;
      if (auto uid = ownerUidOf(*table, *peer, *self)) {
        return *uid == static_cast<std::uint32_t>(::geteuid()) ? PeerOwner::Same : PeerOwner::OtherUser;
      }
    }
    if (!readAny) return PeerOwner::Unreadable;
  }
  return PeerOwner::NotFound;
}

}  // namespace vq
