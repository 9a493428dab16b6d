// TCP streams over POSIX sockets: connect with a time-out, keep-alive, read and write deadlines.
#include "net/tcp_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vq::net {

namespace {

// Builds blocking TCP streams with deadlines out of non-blocking sockets and poll(). A dial fixes
// one absolute deadline that covers both the name lookup and the connection attempts, tries the
// addresses in order, and hands the first connected descriptor to a TcpStream, which owns it from
// then on. Reads and writes try the system call first and wait only when the socket is not ready.
// Closing sets an atomic flag and shuts the socket down, while the descriptor is released in the
// destructor, so a stream must outlive every call still running on it.
std::string errnoText(int e) { return std::strerror(e); }

// "1.2.3.4:80" or "[::1]:80".
std::string addrText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return "?";
}

std::string labelOf(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t ll = sizeof local, rl = sizeof remote;
  std::string l = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) == 0
                      ? addrText(reinterpret_cast<sockaddr*>(&local))
                      : "?";
  std::string r = getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &rl) == 0
                      ? addrText(reinterpret_cast<sockaddr*>(&remote))
                      : "?";
  return l + "->" + r;
}

// Milliseconds to wait in poll() until d, rounded up; -1 for no deadline; 0 when it has passed.
int pollTimeout(Deadline d) {
  if (!d) return -1;
  auto left = *d - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return 0;
  // Rounding up matters because callers take 0 as expired: with 0.4 ms left this gives 1, not an
  // early time-out.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // A capped wait can end before the deadline; the callers loop and compute the rest afresh.
  return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

struct Addr {
  sockaddr_storage sa{};
  socklen_t len = 0;
  int family = 0;
};

// getaddrinfo cannot be given a time-out, so a name is looked up on a helper thread that the dialer stops
// waiting for at the deadline (the thread then finishes on its own and frees what it found).
struct Lookup {
  // Guards done, rc and addrs, which the helper thread writes and the dialer reads.
  std::mutex m;
  std::condition_variable cv;
  // The wait predicate: rc is 0 before the lookup ends as well as after a success, so it cannot
  // show completion.
  bool done = false;
  int rc = 0;
  std::vector<Addr> addrs;
};

std::vector<Addr> collect(const addrinfo* res) {
  std::vector<Addr> out;
  for (auto* ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    // Keeps the memcpy below within Addr::sa.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Addr a;
    std::memcpy(&a.sa, ai->ai_addr, ai->ai_addrlen);
    a.len = ai->ai_addrlen;
    a.family = ai->ai_family;
    out.push_back(a);
  }
  return out;
}

Result<std::vector<Addr>> resolve(const std::string& host, const std::string& port, TimePoint deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // A literal needs no name service, so it is parsed on the calling thread and the deadline is not
  // consulted here.
  if (isIpLiteral(host)) {
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) return Error::other("dial tcp: lookup " + host + ":" + port + ": " + gai_strerror(rc));
    auto out = collect(res);
    freeaddrinfo(res);
    return out;
  }
  // Shared ownership lets either side finish last. The thread also takes copies of host and port,
  // since the caller's strings may be gone once the dialer has given up.
  auto job = std::make_shared<Lookup>();
  std::thread([job, host, port, hints] {
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    std::vector<Addr> found = rc == 0 ? collect(res) : std::vector<Addr>{};
    if (res) freeaddrinfo(res);
    std::lock_guard lock(job->m);
    job->rc = rc;
    job->addrs = std::move(found);
    job->done = true;
    job->cv.notify_all();
  }).detach();
  std::unique_lock lock(job->m);
  // Returns the predicate's final value, so a result that is in by the deadline is still used. The
  // lock is held again from here on, which makes reading rc and addrs sound.
  if (!job->cv.wait_until(lock, deadline, [&] { return job->done; })) {
    return Error::timeout("dial tcp: lookup " + host + ": i/o timeout");
  }
  if (job->rc != 0) return Error::other("dial tcp: lookup " + host + ": " + gai_strerror(job->rc));
  if (job->addrs.empty()) return Error::other("dial tcp: lookup " + host + ": no suitable address");
  return std::move(job->addrs);
}

void setKeepAlive(int fd, std::chrono::milliseconds period) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // Rounds up to whole seconds with a minimum of 1: 1500 ms becomes 2499 and then 2 s, and 0 ms
  // becomes 1 s. The same value serves as the idle time before the first probe and as the gap
  // between probes.
  int secs = static_cast<int>(std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(period + std::chrono::milliseconds(999)).count()));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

// One connect attempt; the socket is returned non-blocking.
Result<int> connectOne(const Addr& a, TimePoint deadline) {
  std::string where = "dial tcp " + addrText(reinterpret_cast<const sockaddr*>(&a.sa));
  int fd = ::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return Error::other(where + ": socket: " + errnoText(errno));
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.sa), a.len);
  if (rc < 0 && errno != EINPROGRESS) {
    // Saved first because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    return Error::other(where + ": connect: " + errnoText(e));
  }
  if (rc < 0) {
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      // Recomputed on each pass, so interrupted polls do not extend the attempt. When poll()
      // itself times out, n is 0 and the next pass normally ends here with t == 0.
      int t = pollTimeout(deadline);
      if (t == 0) {
        ::close(fd);
        return Error::timeout(where + ": i/o timeout");
      }
      int n = ::poll(&p, 1, t);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int e = errno;
        ::close(fd);
        return Error::other(where + ": poll: " + errnoText(e));
      }
      if (n > 0) break;
    }
    // POLLOUT also fires when the connect has failed; SO_ERROR holds the actual outcome, 0 meaning
    // connected.
    int soerr = 0;
    socklen_t sl = sizeof soerr;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl) < 0) soerr = errno;
    if (soerr != 0) {
      ::close(fd);
      return Error::other(where + ": connect: " + errnoText(soerr));
    }
  }
  return fd;
}

}  // namespace

// Stricter than getaddrinfo: "1.2.3" or "fe80::1%eth0" is not a literal here, so resolve() sends
// it through the helper thread.
bool isIpLiteral(const std::string& s) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

// ---------------------------------------------------------------- TcpStream

TcpStream::TcpStream(int fd, std::string label) : fd_(fd), label_(std::move(label)) {}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

// A wait already under way keeps the deadline it was given; the new one counts from the next time
// read() or write() fetches it.
void TcpStream::setReadDeadline(Deadline d) { readDeadline_.set(d); }
void TcpStream::setWriteDeadline(Deadline d) { writeDeadline_.set(d); }
Deadline TcpStream::readDeadline() const { return readDeadline_.get(); }
Deadline TcpStream::writeDeadline() const { return writeDeadline_.get(); }

// Safe to repeat, as only the first call shuts the socket down. The flag is set before shutdown()
// so that a task woken by it finds closed() true and reports Closed, not end of stream.
void TcpStream::close() {
  // The descriptor stays open (and so its number taken) until the destructor: another task may be
  // blocked on it right now. shutdown() wakes that task and makes every later call fail.
  if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

Error TcpStream::closedError(const char* op) const {
  return Error::make(ErrorKind::Closed,
                     std::string(op) + " tcp " + label_ + ": use of closed network connection");
}
Error TcpStream::timeoutError(const char* op) const {
  return Error::timeout(std::string(op) + " tcp " + label_ + ": i/o timeout");
}

Error TcpStream::wait(short events, Deadline d, const char* op) const {
  for (;;) {
    if (closed()) return closedError(op);
    int t = pollTimeout(d);
    if (t == 0) return timeoutError(op);
    pollfd p{fd_, events, 0};
    int n = ::poll(&p, 1, t);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::other(std::string(op) + " tcp " + label_ + ": poll: " + errnoText(errno));
    // Checked again because shutdown() by close() makes poll() report the socket as ready.
    if (closed()) return closedError(op);
    // Ready includes error and hang-up conditions; the caller's next recv or send brings out the
    // actual error.
    if (n > 0) return {};
  }
}

Result<size_t> TcpStream::read(std::span<std::uint8_t> buf) {
  if (closed()) return closedError("read");
  // A zero-length recv would return 0 and be mistaken for end of stream below.
  if (buf.empty()) return size_t{0};
  // An expired deadline fails the read even when data is already waiting.
  if (passed(readDeadline())) return timeoutError("read");
  for (;;) {
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n > 0) return static_cast<size_t>(n);
    // Must come before the n == 0 test, since our own shutdown() also makes recv return 0.
    if (closed()) return closedError("read");
    if (n == 0) return Error::make(ErrorKind::Eof, "EOF");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto e = wait(POLLIN, readDeadline(), "read")) return e;
      continue;
    }
    return Error::other("read tcp " + label_ + ": " + errnoText(errno));
  }
}

// Sends everything or returns an error. After an error part of the data may already have gone out,
// and the count is not reported, so the caller cannot resume from a known position.
Error TcpStream::write(ByteView data) {
  if (closed()) return closedError("write");
  if (passed(writeDeadline())) return timeoutError("write");
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE; otherwise SIGPIPE would by
    // default end the process. A short send just advances done: if 4 of 10 bytes are taken, the
    // next pass offers 6 from offset 4.
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (closed()) return closedError("write");
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto e = wait(POLLOUT, writeDeadline(), "write")) return e;
      continue;
    }
    // A return of 0 does not set errno, so EPIPE stands in for it.
    return Error::other("write tcp " + label_ + ": " + errnoText(n < 0 ? errno : EPIPE));
  }
  return {};
}

// ---------------------------------------------------------------- dialing

Result<std::unique_ptr<TcpStream>> dialTcpStream(const DialOptions& o, TimePoint deadline) {
  auto addrs = resolve(o.host, o.port, deadline);
  if (!addrs.ok()) return addrs.err;
  Error first;
  const auto& list = addrs.value;
  for (size_t i = 0; i < list.size(); ++i) {
    // Like Go's dialer: the time left is shared among the addresses left, each getting at least 2 s
    // (or all that is left, when less).
    auto now = SteadyClock::now();
    if (now >= deadline) {
      // An earlier connect error says more than a bare time-out and is kept.
      if (!first) first = Error::timeout("dial tcp " + o.host + ":" + o.port + ": i/o timeout");
      break;
    }
    auto left = deadline - now;
    // With 9 s and three addresses the first gets 3 s; if it is refused at once, the second gets
    // about 4.5 s. With 3 s left the share of 1 s is raised to 2 s, leaving about 1 s for the
    // others.
    auto share = left / static_cast<int>(list.size() - i);
    const auto saneMinimum = std::chrono::seconds(2);
    if (share < saneMinimum) share = std::min<SteadyClock::duration>(left, saneMinimum);
    auto fd = connectOne(list[i], now + share);
    if (!fd.ok()) {
      // Only the first failure is reported, whatever the later addresses return.
      if (!first) first = fd.err;
      continue;
    }
    int on = 1;
    setsockopt(fd.value, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setKeepAlive(fd.value, o.keepAlive);
    return std::make_unique<TcpStream>(fd.value, labelOf(fd.value));
  }
  return first;
}

Result<std::unique_ptr<Stream>> dialTcp(const DialOptions& o) {
  auto s = dialTcpStream(o, SteadyClock::now() + o.timeout);
  if (!s.ok()) return s.err;
  return std::unique_ptr<Stream>(std::move(s.value));
}

}  // namespace vq::net
