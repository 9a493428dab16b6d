/*
 * Runs the server side of one WebSocket connection on a background thread and makes the
 * certificates for its TLS cases. The constructor binds a loopback port and starts run, which
 * accepts one client, does the TLS handshake when a context is given, and hands a WsPeer to the
 * script. WsPeer sends everything through sendRaw and reads through recvSome, so requests and
 * frames work the same with and without TLS. A script normally calls handshake before it exchanges
 * frames. The test thread should join before it reads results that the script or the handshake
 * left behind.
 */
#include "test/ws_server_double.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace vq::test {

// ---------------------------------------------------------------- certificates

namespace {

// The value uses OpenSSL's configuration syntax. The context supplies the subject and issuer
// certificates from which "hash" and "keyid:always" are worked out. X509_add_ext stores a copy, so
// the extension is freed here.
bool addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return true;
}

// Without an issuer the certificate signs itself: its own subject becomes the issuer name and its
// own key makes the signature. The alternative names are used only when ca is false.
CertKey makeCert(const std::string& cn, const CertKey* issuer, bool ca, const std::string& altNames) {
  // Shared by all calls, so each certificate of a test run gets its own serial number, starting at
  // 1001.
  static long serial = 1000;
  CertKey out;
  out.key.reset(EVP_EC_gen("P-256"));
  out.cert.reset(X509_new());
  X509* x = out.cert.get();
  // The field counts from zero: 2 means X.509 version 3, which extensions need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, out.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  X509* issuerCert = issuer ? issuer->cert.get() : x;
  // The subject must be filled in by now, because a self-signed certificate copies its own name
  // here.
  X509_set_issuer_name(x, X509_get_subject_name(issuerCert));
  // The hash is taken from the public key, so the key is set earlier. A server certificate's
  // authority key identifier is later copied from this extension in its issuer.
  addExt(x, issuerCert, NID_subject_key_identifier, "hash");
  if (ca) {
    addExt(x, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExt(x, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(x, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExt(x, issuerCert, NID_key_usage, "critical,digitalSignature");
    addExt(x, issuerCert, NID_ext_key_usage, "serverAuth");
    addExt(x, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (!altNames.empty()) addExt(x, issuerCert, NID_subject_alt_name, altNames.c_str());
  }
  // Signing comes last, because the signature covers all the fields and extensions set above.
  X509_sign(x, issuer ? issuer->key.get() : out.key.get(), EVP_sha256());
  return out;
}

}  // namespace

CertKey makeCa(const std::string& commonName) { return makeCert(commonName, nullptr, true, ""); }

CertKey makeServerCert(const CertKey& ca, const std::string& commonName, const std::string& altNames) {
  return makeCert(commonName, &ca, false, altNames);
}

std::string certPem(const X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, const_cast<X509*>(cert));
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data pointer refers to memory owned by the BIO, so the text is copied before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

bool writePem(const std::string& path, const X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::string pem = certPem(cert);
  bool ok = std::fwrite(pem.data(), 1, pem.size(), f) == pem.size();
  // fclose stands first so that the file is closed even after a short write, and an error while
  // flushing also counts as failure.
  return std::fclose(f) == 0 && ok;
}

// The context takes its own references to the certificate and key, so leaf may be destroyed
// afterwards.
SslCtxPtr makeServerCtx(const CertKey& leaf, int maxVersion) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  SSL_CTX_use_certificate(ctx.get(), leaf.cert.get());
  SSL_CTX_use_PrivateKey(ctx.get(), leaf.key.get());
  // A client that drops the connection without a TLS close message then counts as a normal end,
  // which recvSome reports as 0.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Old protocol versions need more than a lower maximum: security level 0 admits their weaker
  // algorithms, and a minimum of 0 means the lowest version the library supports.
  if (maxVersion) {
    SSL_CTX_set_security_level(ctx.get(), 0);
    SSL_CTX_set_min_proto_version(ctx.get(), 0);
    SSL_CTX_set_max_proto_version(ctx.get(), maxVersion);
    SSL_CTX_set_cipher_list(ctx.get(), "ALL:@SECLEVEL=0");
  }
  return ctx;
}

std::string wsAcceptFor(const std::string& key) {
  std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
  unsigned char out[64];
  // The 20-byte digest becomes 28 Base64 characters. The returned length leaves out the
  // terminating NUL, which also fits in the buffer.
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// ---------------------------------------------------------------- WsPeer

long WsPeer::recvSome(std::uint8_t* p, size_t n) {
  // Both branches give a positive byte count, 0 when the client ended its side, or a negative
  // value on an error or timeout.
  if (ssl_) {
    int r = SSL_read(ssl_, p, static_cast<int>(n));
    return r > 0 ? r : (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
  }
  for (;;) {
    ssize_t r = ::recv(fd_, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

bool WsPeer::sendRaw(ByteView data) {
  size_t done = 0;
  while (done < data.size()) {
    long n;
    if (ssl_) {
      // SSL_write takes an int length, so one call is limited to 1 GiB and the loop sends the
      // rest.
      n = SSL_write(ssl_, data.data() + done,
                    static_cast<int>(std::min<size_t>(data.size() - done, 1 << 30)));
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE. The
      // TLS branch has no such flag and relies on the constructor ignoring the signal.
      n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// An empty span succeeds without reading, which lets readFrame handle frames with no payload.
bool WsPeer::readExact(std::span<std::uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    long n = recvSome(out.data() + got, out.size() - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> WsPeer::readRequest() {
  std::string req;
  std::uint8_t ch;
  while (req.size() < 65536) {
    // Reading one byte at a time keeps frames sent right behind the request in the stream for
    // readFrame.
    if (recvSome(&ch, 1) != 1) return std::nullopt;
    req.push_back(static_cast<char>(ch));
    if (req.size() >= 4 && req.compare(req.size() - 4, 4, "\r\n\r\n") == 0) return req;
  }
  return std::nullopt;
}

bool WsPeer::waitEof(std::chrono::milliseconds within) {
  // The deadline is fixed once, so a client that keeps sending can't extend the wait by each
  // arrival. Whatever it sends is discarded.
  auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Bytes already decrypted inside the SSL object don't make the socket readable, so poll would
    // miss them.
    if (!ssl_ || SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r == 0) return false;
      if (r < 0) continue;
    }
    std::uint8_t buf[4096];
    if (recvSome(buf, sizeof buf) <= 0) return true;
  }
}

bool WsPeer::handshake(ByteView extra) {
  auto req = readRequest();
  if (!req) return false;
  request = *req;
  const std::string field = "Sec-WebSocket-Key: ";
  // The field name is matched with exactly this spelling and case. If it isn't found, key keeps
  // its earlier value, and the answer is still sent.
  if (size_t at = request.find(field); at != std::string::npos) {
    size_t end = request.find("\r\n", at);
    key = request.substr(at + field.size(), end - at - field.size());
  }
  std::string resp =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      wsAcceptFor(key) + "\r\nSec-WebSocket-Protocol: mqtt\r\n\r\n";
  Bytes out(resp.begin(), resp.end());
  out.insert(out.end(), extra.begin(), extra.end());
  return sendRaw(out);
}

bool WsPeer::answer(std::string_view response) {
  auto req = readRequest();
  if (!req) return false;
  request = *req;
  return sendText(response);
}

namespace {
void putLen(Bytes& out, std::uint8_t maskBit, std::uint64_t len, int form) {
  // Form 0 picks the shortest form: 125 fits the 7-bit form, 126 to 65535 take 16 bits, and 65536
  // upwards 64 bits. For example, 300 is written as the marker 126 followed by a two-byte 300. A
  // forced form isn't checked against len, so form 7 needs a length below 126.
  if (form == 0) form = len < 126 ? 7 : len < 65536 ? 16 : 64;
  if (form == 7) {
    out.push_back(static_cast<std::uint8_t>(maskBit | len));
  } else if (form == 16) {
    out.push_back(maskBit | 126);
    putU16(out, static_cast<std::uint16_t>(len));
  } else {
    out.push_back(maskBit | 127);
    putU32(out, static_cast<std::uint32_t>(len >> 32));
    putU32(out, static_cast<std::uint32_t>(len));
  }
}
}  // namespace

bool WsPeer::sendFrame(std::uint8_t b0, ByteView payload, std::optional<std::array<std::uint8_t, 4>> mask,
                       int form) {
  Bytes out{b0};
  putLen(out, mask ? 0x80 : 0, payload.size(), form);
  if (mask) out.insert(out.end(), mask->begin(), mask->end());
  // Marks where the payload starts, behind the header and mask, so that masking leaves those bytes
  // alone.
  size_t off = out.size();
  out.insert(out.end(), payload.begin(), payload.end());
  if (mask)
    for (size_t i = 0; i < payload.size(); ++i) out[off + i] ^= (*mask)[i & 3];
  return sendRaw(out);
}

bool WsPeer::sendHeader(std::uint8_t b0, std::uint64_t len, int form) {
  Bytes out{b0};
  putLen(out, 0, len, form);
  return sendRaw(out);
}

std::optional<WsPeer::Frame> WsPeer::readFrame() {
  Frame f;
  std::uint8_t h[2];
  if (!readExact(h)) return std::nullopt;
  f.b0 = h[0];
  f.b1 = h[1];
  f.masked = h[1] & 0x80;
  // Seven bits hold the length itself up to 125; 126 and 127 announce a 2-byte or 8-byte length
  // behind them.
  f.len = h[1] & 0x7f;
  f.form = 7;
  if (f.len == 126) {
    std::uint8_t e[2];
    if (!readExact(e)) return std::nullopt;
    f.len = getU16(e);
    f.form = 16;
  } else if (f.len == 127) {
    std::uint8_t e[8];
    if (!readExact(e)) return std::nullopt;
    f.len = std::uint64_t{getU32(e)} << 32 | getU32(e + 4);
    f.form = 64;
  }
  if (f.masked && !readExact(f.mask)) return std::nullopt;
  // Checked before the resize, so an absurd announced length ends in failure instead of a huge
  // allocation.
  if (f.len > (std::uint64_t{1} << 30)) return std::nullopt;
  f.payload.resize(static_cast<size_t>(f.len));
  if (!readExact(f.payload)) return std::nullopt;
  if (f.masked)
    for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= f.mask[i & 3];
  return f;
}

// ---------------------------------------------------------------- WsServerDouble

WsServerDouble::WsServerDouble(Script script, SSL_CTX* tlsCtx) {
  // OpenSSL writes with write(): a client that hangs up first must not kill the test with SIGPIPE.
  if (tlsCtx) std::signal(SIGPIPE, SIG_IGN);
  // Socket, port and backlog are ready before the thread starts, so a client may connect as soon
  // as the constructor returns.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 16);
  // Port 0 let the system choose a free port, and getsockname reads back which one it was.
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The thread owns the script but only borrows tlsCtx, so the caller must keep the context alive
  // while the thread may still use it.
  thread_ = std::thread([this, script = std::move(script), tlsCtx] { run(script, tlsCtx); });
}

WsServerDouble::~WsServerDouble() {
  // The thread must end before the socket is closed, because run polls and accepts on it.
  join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void WsServerDouble::join() {
  if (thread_.joinable()) thread_.join();
}

// The thread writes this string without a lock, so call join before reading it.
std::string WsServerDouble::tlsError() const { return tlsError_; }

std::string WsServerDouble::url(const std::string& scheme, const std::string& host,
                                const std::string& path) const {
  return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

void WsServerDouble::run(Script script, SSL_CTX* tlsCtx) {
  pollfd p{listenFd_, POLLIN, 0};
  // If no client comes within 20 seconds the thread ends, so join doesn't wait forever and
  // accepted stays false.
  if (::poll(&p, 1, 20000) <= 0) return;
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  accepted_ = true;
  // A broken test must not hang: every blocking call of the double gives up after 30 s.
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SSL* ssl = nullptr;
  if (tlsCtx) {
    ssl = SSL_new(tlsCtx);
    SSL_set_fd(ssl, fd);
    // Emptying the error queue first makes sure that the error fetched below belongs to this
    // handshake.
    ERR_clear_error();
    if (SSL_accept(ssl) != 1) {
      unsigned long e = ERR_get_error();
      char buf[256];
      ERR_error_string_n(e, buf, sizeof buf);
      tlsError_ = e ? buf : "handshake failed";
      ERR_clear_error();
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  WsPeer peer(fd, ssl);
  if (ssl) {
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    peer.serverName = sni ? sni : "";
  }
  if (script) {
    script(peer);
  } else {
    peer.waitEof(std::chrono::seconds(20));
  }
  if (ssl) {
    // Sends the TLS close message without waiting for the client's. SSL_free leaves the descriptor
    // open, so it is closed separately.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::close(fd);
}

}  // namespace vq::test
