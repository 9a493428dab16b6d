// TLS client streams with OpenSSL over the POSIX TCP stream: TLS 1.2 or newer, server name indication,
// certificates checked against the system's trusted roots (OpenSSL's default verify paths, which the
// environment variables SSL_CERT_FILE and SSL_CERT_DIR override) with the host name (or address) check.
//
// The socket is non-blocking and one mutex guards the SSL object, held only for the OpenSSL call itself
// and never while waiting on the socket: a reader blocked for 100 s does not hold up the writers.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "net/tcp_posix.h"

namespace vq::net {

namespace {

// A socket BIO that sends with MSG_NOSIGNAL, so that writing to a connection the peer has reset gives an
// error instead of SIGPIPE (OpenSSL's own socket BIO uses write()).
int bioWrite(BIO* b, const char* data, int len) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  ssize_t n;
  do n = ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int bioRead(BIO* b, char* out, int len) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  ssize_t n;
  do n = ::recv(fd, out, static_cast<size_t>(len), 0);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

int bioPuts(BIO* b, const char* s) { return bioWrite(b, s, static_cast<int>(std::strlen(s))); }

long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bioCreate(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* socketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vq socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_puts(m, bioPuts);
    BIO_meth_set_ctrl(m, bioCtrl);
    BIO_meth_set_create(m, bioCreate);
    return m;
  }();
  return method;
}

// The oldest error of OpenSSL's queue for this thread, then the queue cleared.
std::string sslErrorText() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  const char* reason = ERR_reason_error_string(e);
  return reason ? reason : buf;
}

class TlsStream final : public Stream {
 public:
  TlsStream(std::unique_ptr<TcpStream> tcp, SSL* ssl) : tcp_(std::move(tcp)), ssl_(ssl) {}
  ~TlsStream() override { SSL_free(ssl_); }

  Result<size_t> read(std::span<std::uint8_t> buf) override {
    if (tcp_->closed()) return tcp_->closedError("read");
    if (buf.empty()) return size_t{0};
    Deadline d = tcp_->readDeadline();
    if (d && SteadyClock::now() >= *d) return tcp_->timeoutError("read");
    size_t len = std::min<size_t>(buf.size(), INT_MAX);
    for (;;) {
      size_t n = 0;
      int rc, err, sysErr;
      std::string text;
      {
        std::lock_guard lock(m_);
        ERR_clear_error();
        rc = SSL_read_ex(ssl_, buf.data(), len, &n);
        err = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, rc);
        sysErr = errno;
        if (err == SSL_ERROR_SSL) text = sslErrorText();
      }
      if (rc == 1) return n;
      if (tcp_->closed()) return tcp_->closedError("read");
      switch (err) {
        case SSL_ERROR_WANT_READ:
          if (auto e = tcp_->wait(POLLIN, tcp_->readDeadline(), "read")) return e;
          continue;
        case SSL_ERROR_WANT_WRITE:
          if (auto e = tcp_->wait(POLLOUT, tcp_->readDeadline(), "read")) return e;
          continue;
        case SSL_ERROR_ZERO_RETURN:
          return Error::make(ErrorKind::Eof, "EOF");
        case SSL_ERROR_SYSCALL:
          if (sysErr == 0) return Error::make(ErrorKind::Eof, "EOF");
          return Error::other("read tls " + tcp_->label() + ": " + std::strerror(sysErr));
        default:
          return Error::other("read tls " + tcp_->label() + ": " + text);
      }
    }
  }

  Error write(ByteView data) override {
    if (tcp_->closed()) return tcp_->closedError("write");
    Deadline d = tcp_->writeDeadline();
    if (d && SteadyClock::now() >= *d) return tcp_->timeoutError("write");
    size_t done = 0;
    while (done < data.size()) {
      size_t chunk = std::min<size_t>(data.size() - done, INT_MAX);
      size_t n = 0;
      int rc, err, sysErr;
      std::string text;
      {
        std::lock_guard lock(m_);
        ERR_clear_error();
        rc = SSL_write_ex(ssl_, data.data() + done, chunk, &n);
        err = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, rc);
        sysErr = errno;
        if (err == SSL_ERROR_SSL) text = sslErrorText();
      }
      if (rc == 1) {
        done += n;
        continue;
      }
      if (tcp_->closed()) return tcp_->closedError("write");
      switch (err) {
        case SSL_ERROR_WANT_WRITE:
          if (auto e = tcp_->wait(POLLOUT, tcp_->writeDeadline(), "write")) return e;
          continue;
        case SSL_ERROR_WANT_READ:
          if (auto e = tcp_->wait(POLLIN, tcp_->writeDeadline(), "write")) return e;
          continue;
        case SSL_ERROR_SYSCALL:
          return Error::other("write tls " + tcp_->label() + ": " +
                              (sysErr ? std::strerror(sysErr) : "connection closed"));
        default:
          return Error::other("write tls " + tcp_->label() + ": " + text);
      }
    }
    return {};
  }

  void setReadDeadline(Deadline d) override { tcp_->setReadDeadline(d); }
  void setWriteDeadline(Deadline d) override { tcp_->setWriteDeadline(d); }

  void close() override {
    if (tcp_->closed()) return;
    // A close_notify when the SSL object is free right now (never waiting for it), then the socket.
    if (std::unique_lock lock(m_, std::try_to_lock); lock.owns_lock()) {
      ERR_clear_error();
      SSL_shutdown(ssl_);
      ERR_clear_error();
    }
    tcp_->close();
  }

 private:
  std::unique_ptr<TcpStream> tcp_;
  SSL* ssl_;
  std::mutex m_;  // guards ssl_
};

}  // namespace

Result<std::unique_ptr<Stream>> dialTls(const DialOptions& o) {
  const TimePoint deadline = SteadyClock::now() + o.timeout;
  const std::string name = o.serverName.empty() ? o.host : o.serverName;
  const std::string where = "tls " + hostPort(o.host, o.port);

  auto tcp = dialTcpStream(o, deadline);
  if (!tcp.ok()) return tcp.err;

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return Error::other(where + ": " + sslErrorText());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Read on every dial, so that a changed SSL_CERT_FILE takes effect (dials are rare).
  SSL_CTX_set_default_verify_paths(ctx);
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the SSL object holds its own reference
  if (!ssl) return Error::other(where + ": " + sslErrorText());
  TcpStream& sock = *tcp.value;
  auto stream = std::make_unique<TlsStream>(std::move(tcp.value), ssl);

  BIO* bio = BIO_new(socketMethod());
  if (!bio) return Error::other(where + ": " + sslErrorText());
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(sock.fd())));
  SSL_set_bio(ssl, bio, bio);

  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (isIpLiteral(name)) {
    // No server name indication for an address (RFC 6066); the certificate must list the address.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1)
      return Error::other(where + ": bad address " + name);
  } else {
    SSL_set_tlsext_host_name(ssl, name.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, name.c_str()) != 1) return Error::other(where + ": bad server name " + name);
  }

  for (;;) {
    int rc, err, sysErr;
    std::string text;
    ERR_clear_error();
    rc = SSL_connect(ssl);
    if (rc == 1) break;
    err = SSL_get_error(ssl, rc);
    sysErr = errno;
    if (err == SSL_ERROR_SSL) text = sslErrorText();
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (auto e = sock.wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, "handshake")) {
        if (e.isTimeout()) return Error::timeout(where + ": handshake: i/o timeout");
        return e;
      }
      continue;
    }
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
      return Error::other(where + ": failed to verify certificate: " + X509_verify_cert_error_string(verify));
    if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN)
      return Error::other(where + ": handshake: " +
                          (sysErr ? std::string(std::strerror(sysErr)) : std::string("connection closed")));
    return Error::other(where + ": handshake: " + text);
  }
  return std::unique_ptr<Stream>(std::move(stream));
}

}  // namespace vq::net
