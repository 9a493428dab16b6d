// The POSIX TCP stream, shared by tcp_posix.cpp and the TLS backend (tls_openssl.cpp), which runs over
// its socket. Not for other callers: they use stream.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/stream.h"

namespace vq::net {

class TcpStream final : public Stream {
 public:
  // Takes a connected, non-blocking socket. label names the two ends for error texts ("a->b").
  TcpStream(int fd, std::string label);
  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  Result<size_t> read(std::span<std::uint8_t> buf) override;
  Error write(ByteView data) override;
  void setReadDeadline(Deadline d) override;
  void setWriteDeadline(Deadline d) override;
  void close() override;

  int fd() const { return fd_; }
  const std::string& label() const { return label_; }
  bool closed() const { return closed_.load(); }
  Deadline readDeadline() const;
  Deadline writeDeadline() const;

  // Waits until the socket is ready for `events` (POLLIN or POLLOUT), the deadline passes (Timeout) or the
  // stream is closed (Closed). op ("read", "write", ...) goes into the error text.
  Error wait(short events, Deadline d, const char* op) const;
  Error closedError(const char* op) const;
  Error timeoutError(const char* op) const;

 private:
  int fd_;
  std::string label_;
  std::atomic<bool> closed_{false};
  DeadlineCell readDeadline_;
  DeadlineCell writeDeadline_;
};

// Resolves o.host, connects to its addresses in turn until one answers (the time up to `deadline` shared
// among them), and sets TCP_NODELAY and keep-alive. The socket is non-blocking.
Result<std::unique_ptr<TcpStream>> dialTcpStream(const DialOptions& o, TimePoint deadline);

// True when s is an IPv4 or IPv6 address literal (no brackets).
bool isIpLiteral(const std::string& s);

}  // namespace vq::net
