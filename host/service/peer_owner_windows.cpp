// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "service/peer_owner.h"
#include "service/tcp_endpoint.h"

namespace vq {

namespace {

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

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

// The table's ports sit in the low 16 bits of a DWORD, in network order.
std::uint16_t portOf(DWORD p) { return ntohs(static_cast<u_short>(p)); }

// One family's connection table with owning processes; none when it cannot be had. The table
// may grow between asking for its size and reading it, hence the few tries.
std::optional<std::vector<std::uint64_t>> tcpTable(ULONG family) {
  std::vector<std::uint64_t> buf(64);
  for (int tries = 0; tries < 5; ++tries) {
    DWORD size = static_cast<DWORD>(buf.size() * sizeof(buf[0]));
    DWORD rc = GetExtendedTcpTable(buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (rc == NO_ERROR) return buf;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buf.resize(size / sizeof(buf[0]) + 64);
  }
  return std::nullopt;
}

// The process that owns the connection whose own end is local and other end remote.
struct OwnerLookup {
  bool readAny = false;
  std::optional<DWORD> pid;
};

OwnerLookup owningPid(const TcpEndpoint& local, const TcpEndpoint& remote) {
  OwnerLookup out;
  if (auto buf = tcpTable(AF_INET)) {
    out.readAny = true;
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf->data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& r = t->table[i];
      if (v4Endpoint(&r.dwLocalAddr, portOf(r.dwLocalPort)) == local &&
          v4Endpoint(&r.dwRemoteAddr, portOf(r.dwRemotePort)) == remote) {
        out.pid = r.dwOwningPid;
        return out;
      }
    }
  }
  if (auto buf = tcpTable(AF_INET6)) {
    out.readAny = true;
    const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buf->data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& r = t->table[i];
      if (v6Endpoint(r.ucLocalAddr, portOf(r.dwLocalPort)) == local &&
          v6Endpoint(r.ucRemoteAddr, portOf(r.dwRemotePort)) == remote) {
        out.pid = r.dwOwningPid;
        return out;
      }
    }
  }
  return out;
}

// The user of a process token, as TOKEN_USER in a buffer of its own; none on failure.
std::optional<std::vector<std::uint64_t>> tokenUser(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<std::uint64_t> buf(size / sizeof(std::uint64_t) + 1);
  if (!GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) return std::nullopt;
  return buf;
}

PSID sidOf(const std::vector<std::uint64_t>& tokenUserBuf) {
  return reinterpret_cast<const TOKEN_USER*>(tokenUserBuf.data())->User.Sid;
}

// Wine's table names only its own processes as owners; a Linux program's connection has none.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

PeerOwner peerOwner(socket_t sock) {
  sockaddr_storage peerAddr{}, selfAddr{};
  int peerLen = sizeof peerAddr, selfLen = sizeof selfAddr;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&peerAddr), &peerLen) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&selfAddr), &selfLen) != 0) {
    return PeerOwner::NotFound;  // the peer is already gone
  }
  auto peer = endpointOf(peerAddr), self = endpointOf(selfAddr);
  if (!peer || !self) return PeerOwner::NotFound;

  const OwnerLookup found = owningPid(*peer, *self);
  if (!found.readAny) return PeerOwner::Unreadable;
  if (!found.pid) return PeerOwner::NotFound;
  // Pid 0 owns connections that no process holds any more (and, under wine, every connection of
  // a Linux program, which wine cannot tell apart by user: there it is let through).
  if (*found.pid == 0) return underWine() ? PeerOwner::Same : PeerOwner::NotFound;
  if (*found.pid == GetCurrentProcessId()) return PeerOwner::Same;

  static const std::optional<std::vector<std::uint64_t>> selfUser = tokenUser(GetCurrentProcess());
  if (!selfUser) return PeerOwner::Unreadable;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *found.pid));
  if (!process) return PeerOwner::Unreadable;
  auto peerUser = tokenUser(process.get());
  if (!peerUser) return PeerOwner::Unreadable;
  return EqualSid(sidOf(*peerUser), sidOf(*selfUser)) ? PeerOwner::Same : PeerOwner::OtherUser;
}

}  // namespace vq
