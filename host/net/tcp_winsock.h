// The Winsock TCP stream, shared by tcp_winsock.cpp and the TLS backend (tls_schannel.cpp), which runs
// over it. Not for other callers: they use stream.h.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "net/stream.h"

namespace vq::net {

// Owns a socket; closesocket() on destruction.
class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(SOCKET s) : s_(s) {}
  ~SocketHandle();
  SocketHandle(SocketHandle&& o) noexcept : s_(o.release()) {}
  SocketHandle& operator=(SocketHandle&& o) noexcept;
  SOCKET get() const { return s_; }
  SOCKET release() { return std::exchange(s_, INVALID_SOCKET); }
  explicit operator bool() const { return s_ != INVALID_SOCKET; }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

// Owns a WSA event object.
class EventHandle {
 public:
  EventHandle() = default;
  explicit EventHandle(WSAEVENT e) : e_(e) {}
  ~EventHandle();
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  WSAEVENT get() const { return e_; }
  explicit operator bool() const { return e_ != WSA_INVALID_EVENT; }

 private:
  WSAEVENT e_ = WSA_INVALID_EVENT;
};

class TcpStream final : public Stream {
 public:
  // Takes a connected, non-blocking socket. label names the two ends for error texts ("a->b").
  TcpStream(SocketHandle s, std::string label);
  ~TcpStream() override = default;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  Result<size_t> read(std::span<std::uint8_t> buf) override;
  Error write(ByteView data) override;
  void setReadDeadline(Deadline d) override;
  void setWriteDeadline(Deadline d) override;
  void close() override;

  // read and write bounded by d instead of the stream's own deadlines: for the TLS layer's handshake,
  // and its reader's replies, which must not touch the writers' deadline.
  Result<size_t> readUntil(std::span<std::uint8_t> buf, Deadline d);
  Error writeUntil(ByteView data, Deadline d);
  // One send attempt that never waits; true when all of data went out. For a last message on close.
  bool sendNow(ByteView data);

  const std::string& label() const { return label_; }
  bool closed() const { return closed_.load(); }
  Deadline readDeadline() const;
  Deadline writeDeadline() const;

  Error closedError(const char* op) const;
  Error timeoutError(const char* op) const;

 private:
  Error waitReadable(Deadline d);
  Error waitWritable(Deadline d);

  SocketHandle sock_;
  std::string label_;
  // Set by close(); a blocked reader waits on it beside the socket's own event, so it wakes at once.
  EventHandle closedEvent_;
  // Signalled by Winsock when data or the peer's FIN arrives (WSAEventSelect); only the reader uses it.
  EventHandle readEvent_;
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
