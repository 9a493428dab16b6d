// A WebSocket server double for the client's tests: a thread that listens on a loopback port, accepts
// one connection (optionally with TLS), and runs a scripted conversation on it: the server side of the
// upgrade handshake, frames sent exactly as scripted (any length form, masked or not, announced lengths
// without payload), and the client's frames read and unmasked for checking.
//
// Also a throwaway PKI for the TLS cases: a CA and server certificates made with OpenSSL's C API.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"

namespace vq::test {

// ---------------------------------------------------------------- throwaway certificates

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;

struct CertKey {
  X509Ptr cert;
  PkeyPtr key;
};

// A self-signed CA certificate (P-256, SHA-256, valid from an hour ago for a day).
CertKey makeCa(const std::string& commonName);
// A server certificate issued by ca, with subjectAltName entries such as "DNS:localhost", "IP:127.0.0.1".
CertKey makeServerCert(const CertKey& ca, const std::string& commonName, const std::string& altNames);
std::string certPem(const X509* cert);
// Writes the PEM of cert to path; false on failure.
bool writePem(const std::string& path, const X509* cert);
// A server context serving cert (and its issuer chain, none here). maxVersion 0: no upper bound.
SslCtxPtr makeServerCtx(const CertKey& leaf, int maxVersion = 0);

// ---------------------------------------------------------------- the double

// The server's end of the accepted connection, used by the script (on the double's thread).
class WsPeer {
 public:
  WsPeer(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  // --- raw bytes
  bool sendRaw(ByteView data);
  bool sendText(std::string_view text) { return sendRaw(asBytes(text)); }
  // Fills out; false at the end of the stream or on an error.
  bool readExact(std::span<std::uint8_t> out);
  // Reads the upgrade request, up to and including the empty line. Nothing on failure.
  std::optional<std::string> readRequest();
  // Waits up to `within` for the client to end its side; true when it did (EOF or reset).
  bool waitEof(std::chrono::milliseconds within);

  // --- the upgrade
  // Reads the request (kept in `request`, its key in `key`) and answers 101 with the right
  // Sec-WebSocket-Accept and the sub-protocol "mqtt". `extra` bytes are sent in the same write, right
  // behind the response (to show the client does not lose them).
  bool handshake(ByteView extra = {});
  // Reads the request and answers with this text instead.
  bool answer(std::string_view response);
  std::string request;
  std::string key;

  // --- frames
  // One frame with first byte b0 (FIN bit and opcode), the shortest length form (or `form` 7, 16 or 64),
  // masked when mask is given.
  bool sendFrame(std::uint8_t b0, ByteView payload, std::optional<std::array<std::uint8_t, 4>> mask = {},
                 int form = 0);
  // Only a header announcing len bytes (64-bit form unless form says otherwise); no payload.
  bool sendHeader(std::uint8_t b0, std::uint64_t len, int form = 64);

  struct Frame {
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;
    int form = 0;  // 7, 16 or 64: how the length was written
    std::uint64_t len = 0;
    bool masked = false;
    std::array<std::uint8_t, 4> mask{};
    Bytes payload;  // unmasked
    std::uint8_t op() const { return b0 & 0x0f; }
    bool fin() const { return b0 & 0x80; }
  };
  // The client's next frame; nothing at the end of the stream or on an error.
  std::optional<Frame> readFrame();

  std::string serverName;  // the SNI the client sent (TLS)

 private:
  long recvSome(std::uint8_t* p, size_t n);

  int fd_;
  SSL* ssl_;
};

class WsServerDouble {
 public:
  using Script = std::function<void(WsPeer&)>;
  // Listens on 127.0.0.1 at a free port and starts the thread. With tlsCtx, TLS is served (the script
  // runs only when the TLS handshake succeeds). Without a script the connection is just accepted and
  // held until the client ends it.
  explicit WsServerDouble(Script script, SSL_CTX* tlsCtx = nullptr);
  ~WsServerDouble();

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& scheme = "ws", const std::string& host = "127.0.0.1",
                  const std::string& path = "/mqtt") const;
  // Waits for the script to finish.
  void join();
  bool accepted() const { return accepted_.load(); }
  // Why the server's TLS handshake failed ("" when it did not).
  std::string tlsError() const;

 private:
  void run(Script script, SSL_CTX* tlsCtx);

  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> accepted_{false};
  std::string tlsError_;
  std::thread thread_;
};

// The Sec-WebSocket-Accept value for a key (RFC 6455).
std::string wsAcceptFor(const std::string& key);

}  // namespace vq::test
