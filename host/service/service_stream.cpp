/*
 * Carries the bytes of one connection over Winsock or POSIX sockets, always waiting in a poll
 * before it receives or sends. Small reads are filled from a buffer whose unread part runs from
 * off_ to len_, and the socket is asked again only when that part is used up. While a head
 * deadline is set it shortens each read's wait, and running past it sets headTimedOut, which the
 * connection loop looks at after the request.
 */
#include "service/service_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vq {

namespace {

using std::chrono::milliseconds;

bool waitFor(socket_t sock, short events, milliseconds wait) {
  // A negative time would make poll wait forever, so a budget that has run out must end here.
  if (wait.count() <= 0) return false;
#ifdef _WIN32
  WSAPOLLFD p{sock, events, 0};
  int n = WSAPoll(&p, 1, static_cast<INT>(wait.count()));
#else
  pollfd p{sock, events, 0};
  int n;
  do n = ::poll(&p, 1, static_cast<int>(wait.count()));
  while (n < 0 && errno == EINTR);
#endif
  // A closed or failed socket also counts as ready; the recv or send that follows finds out which
  // it is.
  return n > 0;
}

// On failure ip and port keep what the caller put there. The numeric flags avoid a name lookup,
// which could block.
void addressOf(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  auto* sa = reinterpret_cast<sockaddr*>(&a);
  if ((peer ? ::getpeername(sock, sa, &len) : ::getsockname(sock, sa, &len)) != 0) return;
  char host[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
  if (::getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host;
  port = std::atoi(serv);
}

}  // namespace

bool waitReadable(socket_t sock, milliseconds wait) { return waitFor(sock, POLLIN, wait); }

void shutdownSocket(socket_t sock) {
#ifdef _WIN32
  ::shutdown(sock, SD_BOTH);
#else
  ::shutdown(sock, SHUT_RDWR);
#endif
}

void closeSocket(socket_t sock) {
#ifdef _WIN32
  ::closesocket(sock);
#else
  ::close(sock);
#endif
}

void lingerClose(socket_t sock, size_t max, milliseconds wait) {
#ifdef _WIN32
  ::shutdown(sock, SD_SEND);
#else
  ::shutdown(sock, SHUT_WR);
#endif
  // The end is fixed before the loop, so a client that keeps sending cannot stretch the wait.
  const auto end = std::chrono::steady_clock::now() + wait;
  char buf[16384];
  for (size_t dropped = 0; dropped < max;) {
    auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    if (!waitFor(sock, POLLIN, left)) break;
    auto n = ::recv(sock, buf, sizeof buf, 0);
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
  }
}

void keepFromChildren(socket_t sock) {
#ifdef _WIN32
  ::SetHandleInformation(reinterpret_cast<HANDLE>(sock), HANDLE_FLAG_INHERIT, 0);
#else
  int flags = ::fcntl(sock, F_GETFD);
  if (flags >= 0) ::fcntl(sock, F_SETFD, flags | FD_CLOEXEC);
#endif
}

milliseconds ConnectionStream::readBudget() const {
  if (!headDeadline) return readWait_;
  auto left = std::chrono::duration_cast<milliseconds>(*headDeadline - std::chrono::steady_clock::now());
  // With a read wait of 5 s and 2 s left to the deadline this gives 2 s; past the deadline it is
  // zero or negative, which waitFor takes as expired.
  return std::min(readWait_, left);
}

// Buffered bytes must be looked at first: the socket may be empty although the next bytes have
// already been received.
bool ConnectionStream::is_readable() const { return off_ < len_ || waitFor(sock_, POLLIN, readBudget()); }

bool ConnectionStream::is_writable() const { return waitFor(sock_, POLLOUT, writeWait_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (off_ < len_) {
    size_t n = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_.data() + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }
  if (!waitFor(sock_, POLLIN, readBudget())) {
    // A wait that ends before the deadline, by readWait_ alone, fails the read without setting the
    // flag.
    if (headDeadline && std::chrono::steady_clock::now() >= *headDeadline) headTimedOut = true;
    return -1;
  }
  // Large reads (bodies) go straight to the caller; small ones (the head, a byte at a time)
  // come from the buffer.
  const bool direct = size >= buf_.size();
  char* into = direct ? ptr : buf_.data();
  const size_t want = direct ? size : buf_.size();
  ssize_t got;
#ifdef _WIN32
  got = ::recv(sock_, into, static_cast<int>(std::min<size_t>(want, INT32_MAX)), 0);
#else
  do got = ::recv(sock_, into, want, 0);
  while (got < 0 && errno == EINTR);
#endif
  // Zero means the peer closed and a negative value an error; a direct read has already put its
  // bytes in the caller's memory.
  if (got <= 0 || direct) return got;
  off_ = 0;
  len_ = static_cast<size_t>(got);
  // The buffer now holds at least one byte, so this call copies from it and goes no deeper.
  return read(ptr, size);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
#ifdef _WIN32
  return ::send(sock_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)), 0);
#else
  ssize_t n;
  // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE, which
  // by default ends the process.
  do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
#endif
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  addressOf(sock_, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  addressOf(sock_, false, ip, port);
}

}  // namespace vq
