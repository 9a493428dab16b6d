// TCP streams over Winsock: connect with a time-out, keep-alive, read and write deadlines, and a close()
// that wakes a blocked reader or writer.
#include "net/tcp_winsock.h"

// winsock2.h (via the header) before the rest of the Windows headers.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wide_windows.h"

namespace vq::net {

namespace {

// A writer blocked on a full send buffer has no event to wait on beside the close event, so it looks
// at the socket in slices this long; a close() reaches it within one. Writes seldom block at all.
constexpr std::chrono::milliseconds kWriteSlice{20};

// Milliseconds until d, rounded up and capped; INFINITE for no deadline, 0 when it has passed.
DWORD waitMillis(Deadline d) {
  if (!d) return INFINITE;
  auto left = *d - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<DWORD>(std::min<std::int64_t>(ms, INT_MAX));
}

// Winsock is started once for the process and never cleaned up: a name lookup that a dialer gave up
// on may still be running on its own thread when the process ends.
void ensureWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;  // when it failed, every call below fails with WSANOTINITIALISED, which is reported
}

// The words of the POSIX backend (strerror) for the conditions a connection meets, so that error texts
// do not depend on the system; the system's own text for anything else.
std::string socketErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return "Connection refused";
    case WSAECONNRESET:
      return "Connection reset by peer";
    case WSAECONNABORTED:
      return "Software caused connection abort";
    case WSAETIMEDOUT:
      return "Connection timed out";
    case WSAENETUNREACH:
      return "Network is unreachable";
    case WSAEHOSTUNREACH:
      return "No route to host";
    case WSAENETDOWN:
      return "Network is down";
    case WSAENETRESET:
      return "Network dropped connection on reset";
    case WSAEHOSTDOWN:
      return "Host is down";
    case WSAENOTCONN:
      return "Transport endpoint is not connected";
    case WSAESHUTDOWN:
      return "Cannot send after transport endpoint shutdown";
    case WSAEADDRNOTAVAIL:
      return "Cannot assign requested address";
    case WSAEADDRINUSE:
      return "Address already in use";
    case WSAEAFNOSUPPORT:
      return "Address family not supported by protocol";
    case WSAEACCES:
      return "Permission denied";
    case WSAEMFILE:
      return "Too many open files";
    case WSAENOBUFS:
      return "No buffer space available";
    case WSAEINVAL:
      return "Invalid argument";
    default:
      return systemErrorText(static_cast<unsigned long>(code));
  }
}

// Likewise for name lookups, in the words of getaddrinfo's gai_strerror.
std::string lookupErrorText(int code) {
  switch (code) {
    case WSAHOST_NOT_FOUND:
      return "Name or service not known";
    case WSATRY_AGAIN:
      return "Temporary failure in name resolution";
    case WSANO_RECOVERY:
      return "Non-recoverable failure in name resolution";
    case WSANO_DATA:
      return "No address associated with hostname";
    case WSATYPE_NOT_FOUND:
      return "Servname not supported for ai_socktype";
    case WSAESOCKTNOSUPPORT:
      return "ai_socktype not supported";
    case WSAEAFNOSUPPORT:
      return "ai_family not supported";
    case WSAEINVAL:
      return "Bad value for ai_flags";
    case WSA_NOT_ENOUGH_MEMORY:
      return "Memory allocation failure";
    default:
      return socketErrorText(code);
  }
}

// "1.2.3.4:80" or "[::1]:80".
std::string addrText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "?";
}

std::string labelOf(SOCKET s) {
  sockaddr_storage local{}, remote{};
  int ll = sizeof local, rl = sizeof remote;
  std::string l = getsockname(s, reinterpret_cast<sockaddr*>(&local), &ll) == 0
                      ? addrText(reinterpret_cast<sockaddr*>(&local))
                      : "?";
  std::string r = getpeername(s, reinterpret_cast<sockaddr*>(&remote), &rl) == 0
                      ? addrText(reinterpret_cast<sockaddr*>(&remote))
                      : "?";
  return l + "->" + r;
}

struct Addr {
  sockaddr_storage sa{};
  int len = 0;
  int family = 0;
};

// GetAddrInfoW cannot be given a time-out, so a name is looked up on a helper thread that the dialer
// stops waiting for at the deadline (the thread then finishes on its own and frees what it found).
struct Lookup {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
  std::vector<Addr> addrs;
};

std::vector<Addr> collect(const ADDRINFOW* res) {
  std::vector<Addr> out;
  for (auto* ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Addr a;
    std::memcpy(&a.sa, ai->ai_addr, ai->ai_addrlen);
    a.len = static_cast<int>(ai->ai_addrlen);
    a.family = ai->ai_family;
    out.push_back(a);
  }
  return out;
}

struct FreeAddrInfo {
  void operator()(ADDRINFOW* p) const { FreeAddrInfoW(p); }
};

// The lookup itself; the error code of GetAddrInfoW or 0.
int lookUp(const std::wstring& host, const std::wstring& port, const ADDRINFOW& hints,
           std::vector<Addr>& out) {
  ADDRINFOW* raw = nullptr;
  int rc = GetAddrInfoW(host.c_str(), port.c_str(), &hints, &raw);
  std::unique_ptr<ADDRINFOW, FreeAddrInfo> res(raw);
  if (rc == 0) out = collect(res.get());
  return rc;
}

Result<std::vector<Addr>> resolve(const std::string& host, const std::string& port, TimePoint deadline) {
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // Windows answers an empty name with the machine's own addresses; getaddrinfo elsewhere refuses it.
  if (host.empty()) return Error::other("dial tcp: lookup : " + lookupErrorText(WSAHOST_NOT_FOUND));
  const std::wstring whost = widen(host), wport = widen(port);
  if (isIpLiteral(host)) {
    hints.ai_flags = AI_NUMERICHOST;
    std::vector<Addr> out;
    int rc = lookUp(whost, wport, hints, out);
    if (rc != 0) return Error::other("dial tcp: lookup " + host + ":" + port + ": " + lookupErrorText(rc));
    return out;
  }
  auto job = std::make_shared<Lookup>();
  std::thread([job, whost, wport, hints] {
    std::vector<Addr> found;
    int rc = lookUp(whost, wport, hints, found);
    std::lock_guard lock(job->m);
    job->rc = rc;
    job->addrs = std::move(found);
    job->done = true;
    job->cv.notify_all();
  }).detach();
  std::unique_lock lock(job->m);
  if (!job->cv.wait_until(lock, deadline, [&] { return job->done; })) {
    return Error::timeout("dial tcp: lookup " + host + ": i/o timeout");
  }
  if (job->rc != 0) return Error::other("dial tcp: lookup " + host + ": " + lookupErrorText(job->rc));
  if (job->addrs.empty()) return Error::other("dial tcp: lookup " + host + ": no suitable address");
  return std::move(job->addrs);
}

void setKeepAlive(SOCKET s, std::chrono::milliseconds period) {
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  // Whole seconds, as the POSIX backend has them, given to Winsock in milliseconds.
  auto secs = std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(period + std::chrono::milliseconds(999)).count());
  ULONG ms = static_cast<ULONG>(std::min<std::int64_t>(secs * 1000, ULONG_MAX));
  tcp_keepalive ka{1, ms, ms};
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &returned, nullptr, nullptr);
}

// select() for writing on one socket, for at most ms (INFINITE: no limit); with `failed`, a failed
// connect counts as ready too. > 0 when ready, 0 on time-out, SOCKET_ERROR.
int selectWritable(SOCKET s, bool failed, DWORD ms) {
  fd_set ws, es;
  FD_ZERO(&ws);
  FD_ZERO(&es);
  FD_SET(s, &ws);
  FD_SET(s, &es);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  return ::select(0, nullptr, &ws, failed ? &es : nullptr, ms == INFINITE ? nullptr : &tv);
}

// One connect attempt; the socket is returned non-blocking.
Result<SocketHandle> connectOne(const Addr& a, TimePoint deadline) {
  std::string where = "dial tcp " + addrText(reinterpret_cast<const sockaddr*>(&a.sa));
  SocketHandle s(WSASocketW(a.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (!s) return Error::other(where + ": socket: " + socketErrorText(WSAGetLastError()));
  u_long nonBlocking = 1;
  if (ioctlsocket(s.get(), FIONBIO, &nonBlocking) != 0)
    return Error::other(where + ": socket: " + socketErrorText(WSAGetLastError()));
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a.sa), a.len) == 0) return s;
  int e = WSAGetLastError();
  if (e != WSAEWOULDBLOCK) return Error::other(where + ": connect: " + socketErrorText(e));
  for (;;) {
    DWORD ms = waitMillis(deadline);
    if (ms == 0) return Error::timeout(where + ": i/o timeout");
    // A failed connect shows in the exception set on Windows, not in the write set.
    int n = selectWritable(s.get(), true, ms);
    if (n == SOCKET_ERROR) return Error::other(where + ": select: " + socketErrorText(WSAGetLastError()));
    if (n > 0) break;
  }
  int soerr = 0;
  int sl = sizeof soerr;
  if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &sl) != 0)
    soerr = WSAGetLastError();
  if (soerr != 0) return Error::other(where + ": connect: " + socketErrorText(soerr));
  return s;
}

}  // namespace

bool isIpLiteral(const std::string& s) {
  ensureWinsock();
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

// ---------------------------------------------------------------- handles

SocketHandle::~SocketHandle() {
  if (s_ != INVALID_SOCKET) closesocket(s_);
}

SocketHandle& SocketHandle::operator=(SocketHandle&& o) noexcept {
  if (this != &o) {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = o.release();
  }
  return *this;
}

EventHandle::~EventHandle() {
  if (e_ != WSA_INVALID_EVENT) WSACloseEvent(e_);
}

// ---------------------------------------------------------------- TcpStream

TcpStream::TcpStream(SocketHandle s, std::string label)
    : sock_(std::move(s)),
      label_(std::move(label)),
      closedEvent_(WSACreateEvent()),
      readEvent_(WSACreateEvent()) {
  // Also keeps the socket non-blocking. If it failed, the first wait reports it.
  if (readEvent_) WSAEventSelect(sock_.get(), readEvent_.get(), FD_READ | FD_CLOSE);
}

void TcpStream::setReadDeadline(Deadline d) { readDeadline_.set(d); }
void TcpStream::setWriteDeadline(Deadline d) { writeDeadline_.set(d); }
Deadline TcpStream::readDeadline() const { return readDeadline_.get(); }
Deadline TcpStream::writeDeadline() const { return writeDeadline_.get(); }

void TcpStream::close() {
  // The socket stays open (and so its handle taken) until the destructor: another task may be blocked
  // on it right now. The event wakes a blocked reader; shutdown() makes every later call fail.
  if (closed_.exchange(true)) return;
  ::shutdown(sock_.get(), SD_BOTH);
  if (closedEvent_) WSASetEvent(closedEvent_.get());
}

Error TcpStream::closedError(const char* op) const {
  return Error::make(ErrorKind::Closed,
                     std::string(op) + " tcp " + label_ + ": use of closed network connection");
}
Error TcpStream::timeoutError(const char* op) const {
  return Error::timeout(std::string(op) + " tcp " + label_ + ": i/o timeout");
}

Error TcpStream::waitReadable(Deadline d) {
  for (;;) {
    if (closed()) return closedError("read");
    DWORD ms = waitMillis(d);
    if (ms == 0) return timeoutError("read");
    WSAEVENT events[2] = {closedEvent_.get(), readEvent_.get()};
    DWORD r = WSAWaitForMultipleEvents(2, events, FALSE, ms, FALSE);
    if (closed()) return closedError("read");
    if (r == WSA_WAIT_FAILED)
      return Error::other("read tcp " + label_ + ": wait: " + socketErrorText(WSAGetLastError()));
    if (r == WSA_WAIT_EVENT_0 + 1) {
      // Resets the event; recv re-arms it, so data arriving after this wakes the next wait.
      WSANETWORKEVENTS seen;
      WSAEnumNetworkEvents(sock_.get(), readEvent_.get(), &seen);
      return {};
    }
  }
}

Error TcpStream::waitWritable(Deadline d) {
  for (;;) {
    if (closed()) return closedError("write");
    DWORD ms = waitMillis(d);
    if (ms == 0) return timeoutError("write");
    int n = selectWritable(sock_.get(), false, std::min<DWORD>(ms, static_cast<DWORD>(kWriteSlice.count())));
    if (closed()) return closedError("write");
    if (n == SOCKET_ERROR)
      return Error::other("write tcp " + label_ + ": select: " + socketErrorText(WSAGetLastError()));
    if (n > 0) return {};
  }
}

Result<size_t> TcpStream::read(std::span<std::uint8_t> buf) { return readUntil(buf, readDeadline()); }
Error TcpStream::write(ByteView data) { return writeUntil(data, writeDeadline()); }

Result<size_t> TcpStream::readUntil(std::span<std::uint8_t> buf, Deadline d) {
  if (closed()) return closedError("read");
  if (buf.empty()) return size_t{0};
  if (passed(d)) return timeoutError("read");
  const int len = static_cast<int>(std::min<size_t>(buf.size(), INT_MAX));
  for (;;) {
    int n = ::recv(sock_.get(), reinterpret_cast<char*>(buf.data()), len, 0);
    if (n > 0) return static_cast<size_t>(n);
    if (closed()) return closedError("read");
    if (n == 0) return Error::make(ErrorKind::Eof, "EOF");
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAEINTR) {
      if (auto err = waitReadable(d)) return err;
      continue;
    }
    return Error::other("read tcp " + label_ + ": " + socketErrorText(e));
  }
}

Error TcpStream::writeUntil(ByteView data, Deadline d) {
  if (closed()) return closedError("write");
  if (passed(d)) return timeoutError("write");
  size_t done = 0;
  while (done < data.size()) {
    int chunk = static_cast<int>(std::min<size_t>(data.size() - done, INT_MAX));
    int n = ::send(sock_.get(), reinterpret_cast<const char*>(data.data() + done), chunk, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (closed()) return closedError("write");
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAEINTR) {
      if (auto err = waitWritable(d)) return err;
      continue;
    }
    return Error::other("write tcp " + label_ + ": " + socketErrorText(e));
  }
  return {};
}

bool TcpStream::sendNow(ByteView data) {
  if (closed() || data.size() > INT_MAX) return false;
  int n = ::send(sock_.get(), reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0);
  return n == static_cast<int>(data.size());
}

// ---------------------------------------------------------------- dialing

Result<std::unique_ptr<TcpStream>> dialTcpStream(const DialOptions& o, TimePoint deadline) {
  ensureWinsock();
  auto addrs = resolve(o.host, o.port, deadline);
  if (!addrs.ok()) return addrs.err;
  Error first;
  const auto& list = addrs.value;
  for (size_t i = 0; i < list.size(); ++i) {
    // Like Go's dialer: the time left is shared among the addresses left, each getting at least 2 s
    // (or all that is left, when less).
    auto now = SteadyClock::now();
    if (now >= deadline) {
      if (!first) first = Error::timeout("dial tcp " + o.host + ":" + o.port + ": i/o timeout");
      break;
    }
    auto left = deadline - now;
    auto share = left / static_cast<int>(list.size() - i);
    const auto saneMinimum = std::chrono::seconds(2);
    if (share < saneMinimum) share = std::min<SteadyClock::duration>(left, saneMinimum);
    auto s = connectOne(list[i], now + share);
    if (!s.ok()) {
      if (!first) first = s.err;
      continue;
    }
    BOOL on = TRUE;
    setsockopt(s.value.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setKeepAlive(s.value.get(), o.keepAlive);
    std::string label = labelOf(s.value.get());
    return std::make_unique<TcpStream>(std::move(s.value), std::move(label));
  }
  return first;
}

Result<std::unique_ptr<Stream>> dialTcp(const DialOptions& o) {
  auto s = dialTcpStream(o, SteadyClock::now() + o.timeout);
  if (!s.ok()) return s.err;
  return std::unique_ptr<Stream>(std::move(s.value));
}

}  // namespace vq::net
