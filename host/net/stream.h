// The byte stream under the host's WebSocket client: a TCP connection, or TLS over one.
//
// Callers see only this interface; the backend is chosen by the build (tcp_posix.cpp and tls_openssl.cpp
// here; a Winsock/Schannel pair can be added later under the names tcp_winsock.cpp and tls_schannel.cpp
// without touching any caller).
//
// Threading contract of a Stream, the same as that of a Go net.Conn as far as the host uses it:
// - one task may read while other tasks write (writers serialise among themselves, see wsConn::wm);
// - close() may be called from any task at any time, also while a read or a write is blocked; it makes
//   that read or write fail at once and every later call fail with ErrorKind::Closed;
// - a deadline applies to the reads (writes) that start after it was set; the read deadline is set by the
//   reader, the write deadline by the writer that holds the writers' lock.
// The object itself is destroyed only when no task uses it any more (the host shares it through a
// shared_ptr of its wsConn).
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/bytes.h"

namespace vq::net {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
// An absolute point in steady time after which a read or a write fails with ErrorKind::Timeout;
// nothing means no deadline.
using Deadline = std::optional<TimePoint>;

// Past (or at) the deadline; never for no deadline.
inline bool passed(Deadline d) { return d && SteadyClock::now() >= *d; }

// A deadline that one task sets while another reads it, without a lock (the backends' streams
// keep their read and write deadlines in these).
class DeadlineCell {
 public:
  void set(Deadline d) { v_.store(d ? d->time_since_epoch().count() : kNone); }
  Deadline get() const {
    std::int64_t v = v_.load();
    if (v == kNone) return std::nullopt;
    return TimePoint(SteadyClock::duration(v));
  }

 private:
  static constexpr std::int64_t kNone = INT64_MIN;
  std::atomic<std::int64_t> v_{kNone};
};

// "host:port", with an IPv6 literal in brackets: "[::1]:8883".
inline std::string hostPort(const std::string& host, const std::string& port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

// The source of "now" for computing deadlines. Injectable so that tests can check which deadlines are
// set; real streams always wait in steady time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};
// The steady clock of the system.
const Clock& systemClock();

enum class ErrorKind {
  None,
  Timeout,  // a deadline or a time-out passed
  Eof,      // the peer ended the stream ("EOF", or "unexpected EOF" inside a unit)
  Closed,   // the stream was closed locally
  Other,    // anything else: network, TLS, protocol
};

// An error value; the default value means "no error". Tests compare `text`.
struct Error {
  ErrorKind kind = ErrorKind::None;
  std::string text;

  static Error make(ErrorKind k, std::string t) { return Error{k, std::move(t)}; }
  static Error other(std::string t) { return Error{ErrorKind::Other, std::move(t)}; }
  static Error timeout(std::string t) { return Error{ErrorKind::Timeout, std::move(t)}; }

  explicit operator bool() const { return kind != ErrorKind::None; }
  bool isTimeout() const { return kind == ErrorKind::Timeout; }
};

// A value or an error.
template <class T>
struct Result {
  T value{};
  Error err;

  Result(T v) : value(std::move(v)) {}
  Result(Error e) : err(std::move(e)) {}
  bool ok() const { return !err; }
};

class Stream {
 public:
  virtual ~Stream() = default;

  // Waits until at least one byte is there and returns how many were put into buf (1..buf.size()).
  // Fails with ErrorKind::Eof ("EOF") when the peer has ended the stream, with ErrorKind::Timeout when
  // the read deadline passes first. An empty buf returns 0 at once.
  virtual Result<size_t> read(std::span<std::uint8_t> buf) = 0;
  // Writes all of data, or fails (ErrorKind::Timeout when the write deadline passes first; some of the
  // bytes may have gone out then).
  virtual Error write(ByteView data) = 0;

  virtual void setReadDeadline(Deadline d) = 0;
  virtual void setWriteDeadline(Deadline d) = 0;
  void setDeadline(Deadline d) {
    setReadDeadline(d);
    setWriteDeadline(d);
  }

  // Ends the stream; safe from any task, also while another task is blocked in read or write; repeatable.
  virtual void close() = 0;
};

struct DialOptions {
  std::string host;  // a name or an address literal, without brackets
  std::string port;  // a number, or a service name
  bool tls = false;  // run TLS (1.2 or newer, SNI, system roots, host name check) over the TCP connection
  std::string serverName;  // name for SNI and the certificate check; empty means host
  // Covers name resolution, the TCP connect and the TLS handshake together.
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  // TCP keep-alive: first probe after this much idle time, then one probe every such period.
  std::chrono::milliseconds keepAlive{std::chrono::seconds(30)};
};

// Plain TCP; the backend of the system (tcp_posix.cpp).
Result<std::unique_ptr<Stream>> dialTcp(const DialOptions& o);
// TCP, then the TLS client handshake over it; the backend of the system (tls_openssl.cpp). The
// certificate chain is checked against the system's trusted roots (OpenSSL: its default verify paths,
// which the environment variables SSL_CERT_FILE and SSL_CERT_DIR override) and must name serverName
// (or host) as a DNS name, or as an IP address when it is an address literal.
Result<std::unique_ptr<Stream>> dialTls(const DialOptions& o);

inline Result<std::unique_ptr<Stream>> dial(const DialOptions& o) { return o.tls ? dialTls(o) : dialTcp(o); }

}  // namespace vq::net
