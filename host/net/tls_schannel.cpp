// TLS client streams with Schannel over the Winsock TCP stream: TLS 1.2 or newer, server name indication,
// the certificate chain checked against the system's trusted roots with the host name (or address) check.
//
// Schannel works on buffers: the stream reads and writes records through the TCP stream itself, so
// deadlines and close() behave exactly as they do there. One mutex guards the security context, held
// only for the Schannel call itself and never while waiting on the socket: a reader blocked for 100 s
// does not hold up the writers.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS

// The order matters: winsock2.h (via the header) before windows.h, windows.h before the rest, and
// subauth.h's UNICODE_STRING before schannel.h's newer credential structure, which uses it.
// clang-format off
#include "net/tcp_winsock.h"
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>
#include <security.h>
#include <schannel.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/wide_windows.h"

namespace vq::net {

namespace {

// ---------------------------------------------------------------- handles

class Credentials {
 public:
  Credentials() = default;
  ~Credentials() {
    if (valid_) FreeCredentialsHandle(&h_);
  }
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  CredHandle* get() { return &h_; }
  void setValid() { valid_ = true; }

 private:
  CredHandle h_{};
  bool valid_ = false;
};

class SecurityContext {
 public:
  SecurityContext() = default;
  ~SecurityContext() {
    if (valid_) DeleteSecurityContext(&h_);
  }
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;
  CtxtHandle* get() { return &h_; }
  bool valid() const { return valid_; }
  void setValid() { valid_ = true; }

 private:
  CtxtHandle h_{};
  bool valid_ = false;
};

// A token Schannel allocated (ISC_REQ_ALLOCATE_MEMORY).
struct ContextBufferFree {
  void operator()(void* p) const { FreeContextBuffer(p); }
};
using ContextBuffer = std::unique_ptr<void, ContextBufferFree>;

struct CertFree {
  void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* c) const { CertFreeCertificateChain(c); }
};

// ---------------------------------------------------------------- error texts

std::string hexCode(std::uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(code));
  return buf;
}

// Schannel's and the chain policy's verdicts on a certificate, in words; empty for anything else.
std::string certificateProblem(std::uint32_t code, const std::string& name) {
  switch (static_cast<HRESULT>(code)) {
    case SEC_E_UNTRUSTED_ROOT:
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
      return "certificate signed by unknown authority";
    case CERT_E_CHAINING:
    case SEC_E_ISSUING_CA_UNTRUSTED:
      return "unable to get local issuer certificate";
    case SEC_E_WRONG_PRINCIPAL:
    case CERT_E_CN_NO_MATCH:
      return "certificate is not valid for " + name;
    case SEC_E_CERT_EXPIRED:
    case CERT_E_EXPIRED:
      return "certificate has expired or is not yet valid";
    case CRYPT_E_REVOKED:
      return "certificate revoked";
    case CERT_E_WRONG_USAGE:
    case SEC_E_CERT_WRONG_USAGE:
      return "certificate is not for server authentication";
    case SEC_E_CERT_UNKNOWN:
    case CERT_E_MALFORMED:
    case TRUST_E_CERT_SIGNATURE:
    case CERT_E_INVALID_POLICY:
    case CERT_E_INVALID_NAME:
    case CERT_E_CRITICAL:
    case CERT_E_PATHLENCONST:
    case CERT_E_ROLE:
      return "certificate not accepted";
    default:
      return "";
  }
}

std::string statusText(SECURITY_STATUS s) {
  const auto code = static_cast<std::uint32_t>(s);
  switch (s) {
    case SEC_E_ILLEGAL_MESSAGE:
      return "illegal message from the server (" + hexCode(code) + ")";
    case SEC_E_ALGORITHM_MISMATCH:
      return "no protocol version or cipher suite in common (" + hexCode(code) + ")";
    case SEC_E_UNSUPPORTED_FUNCTION:
      return "protocol version not supported (" + hexCode(code) + ")";
    case SEC_E_MESSAGE_ALTERED:
    case SEC_E_DECRYPT_FAILURE:
      return "bad record mac (" + hexCode(code) + ")";
    case SEC_E_INVALID_TOKEN:
      return "invalid token (" + hexCode(code) + ")";
    default:
      return systemErrorText(code) + " (" + hexCode(code) + ")";
  }
}

// ---------------------------------------------------------------- certificate check

// The chain the server sent, checked against the current user's trusted roots (which include the
// machine's) with the TLS server policy, which also matches the name. On Windows Schannel has made the
// same check during the handshake (automatic validation); it is made again here because some Schannel
// implementations (wine's) skip it, and no connection may go through unchecked. Nothing when it passes.
std::optional<std::uint32_t> verifyServerCertificate(CtxtHandle* ctx, const std::wstring& name) {
  const CERT_CONTEXT* raw = nullptr;
  SECURITY_STATUS s = QueryContextAttributesW(ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw);
  if (s != SEC_E_OK || !raw) return static_cast<std::uint32_t>(s != SEC_E_OK ? s : SEC_E_CERT_UNKNOWN);
  std::unique_ptr<const CERT_CONTEXT, CertFree> cert(raw);

  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH),
                    const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO), const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(std::size(usages));
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  const CERT_CHAIN_CONTEXT* rawChain = nullptr;
  // The certificates the server sent along (its store) serve as intermediates.
  if (!CertGetCertificateChain(nullptr, cert.get(), nullptr, cert->hCertStore, &para, 0, nullptr, &rawChain))
    return static_cast<std::uint32_t>(GetLastError());
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(rawChain);

  HTTPSPolicyCallbackData https{};
  https.cbStruct = sizeof https;
  https.dwAuthType = AUTHTYPE_SERVER;
  https.pwszServerName = const_cast<wchar_t*>(name.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &https;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    return static_cast<std::uint32_t>(GetLastError());
  if (status.dwError != 0) return static_cast<std::uint32_t>(status.dwError);
  return std::nullopt;
}

// ---------------------------------------------------------------- credentials

constexpr DWORD kCredFlags =
    SCH_CRED_AUTO_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
constexpr DWORD kTls12Plus = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

SECURITY_STATUS acquire(Credentials& cred, void* authData) {
  TimeStamp expiry;
  SECURITY_STATUS s =
      AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                authData, nullptr, nullptr, cred.get(), &expiry);
  if (s == SEC_E_OK) cred.setValid();
  return s;
}

// TLS 1.2 and 1.3 through the newer credential structure; Windows before 10 1809 knows only the older
// one, and with it only up to TLS 1.2.
SECURITY_STATUS acquireClientCredentials(Credentials& cred) {
  TLS_PARAMETERS tls{};
  tls.grbitDisabledProtocols =
      SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
  SCH_CREDENTIALS current{};
  current.dwVersion = SCH_CREDENTIALS_VERSION;
  current.dwFlags = kCredFlags;
  current.cTlsParameters = 1;
  current.pTlsParameters = &tls;
  if (acquire(cred, &current) == SEC_E_OK) return SEC_E_OK;
  SCHANNEL_CRED older{};
  older.dwVersion = SCHANNEL_CRED_VERSION;
  older.dwFlags = kCredFlags;
  older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  return acquire(cred, &older);
}

constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

// "read tcp a->b: ..." becomes "read tls a->b: ..." for failures of the connection under TLS; time-outs
// and closing keep the TCP stream's words, as they do over OpenSSL.
Error asTls(Error e) {
  if (e.kind != ErrorKind::Other) return e;
  for (const char* op : {"read ", "write "}) {
    std::string from = std::string(op) + "tcp ";
    if (e.text.rfind(from, 0) == 0) e.text = std::string(op) + "tls " + e.text.substr(from.size());
  }
  return e;
}

// ---------------------------------------------------------------- the stream

class TlsStream final : public Stream {
 public:
  TlsStream(std::unique_ptr<TcpStream> tcp, std::wstring target)
      : tcp_(std::move(tcp)), target_(std::move(target)) {}

  // Runs the client handshake until it completes or d passes. The error says what failed, without the
  // "tls host:port: " in front.
  Error handshake(Deadline d) {
    SECURITY_STATUS s = acquireClientCredentials(cred_);
    if (s != SEC_E_OK) return Error::other("credentials: " + statusText(s));
    if (auto e = negotiate(d, true)) return e;
    std::string name = narrow(target_);
    if (auto bad = verifyServerCertificate(ctx_.get(), target_)) {
      std::string problem = certificateProblem(*bad, name);
      return Error::other("failed to verify certificate: " +
                          (problem.empty() ? statusText(static_cast<SECURITY_STATUS>(*bad))
                                           : problem + " (" + hexCode(*bad) + ")"));
    }
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesW(ctx_.get(), SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK ||
        (info.dwProtocol & kTls12Plus) == 0)
      return Error::other("handshake: a protocol version older than TLS 1.2 was negotiated");
    if ((s = QueryContextAttributesW(ctx_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_)) != SEC_E_OK)
      return Error::other("handshake: " + statusText(s));
    return {};
  }

  Result<size_t> read(std::span<std::uint8_t> buf) override {
    if (closed()) return tcp_->closedError("read");
    if (buf.empty()) return size_t{0};
    const Deadline d = tcp_->readDeadline();
    if (d && SteadyClock::now() >= *d) return tcp_->timeoutError("read");
    for (;;) {
      if (plainAt_ < plain_.size()) {
        size_t n = std::min(buf.size(), plain_.size() - plainAt_);
        std::memcpy(buf.data(), plain_.data() + plainAt_, n);
        plainAt_ += n;
        return n;
      }
      if (ended_) return Error::make(ErrorKind::Eof, "EOF");
      if (!cipher_.empty()) {
        auto progress = decrypt(d);
        if (!progress.ok()) return closed() ? tcp_->closedError("read") : progress.err;
        if (progress.value) continue;
      }
      if (auto e = receive(d)) return closed() ? tcp_->closedError("read") : e;
    }
  }

  Error write(ByteView data) override {
    if (closed()) return tcp_->closedError("write");
    const Deadline d = tcp_->writeDeadline();
    if (d && SteadyClock::now() >= *d) return tcp_->timeoutError("write");
    std::lock_guard writers(wm_);
    // Records are gathered into batches of about this size for each write to the socket.
    constexpr size_t kBatch = 256 * 1024;
    Bytes out;
    for (size_t done = 0; done < data.size();) {
      size_t n = std::min<size_t>(data.size() - done, sizes_.cbMaximumMessage);
      size_t at = out.size();
      out.resize(at + sizes_.cbHeader + n + sizes_.cbTrailer);
      std::memcpy(out.data() + at + sizes_.cbHeader, data.data() + done, n);
      SecBuffer b[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, out.data() + at},
                        {static_cast<ULONG>(n), SECBUFFER_DATA, out.data() + at + sizes_.cbHeader},
                        {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, out.data() + at + sizes_.cbHeader + n},
                        {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
      SECURITY_STATUS s;
      {
        std::lock_guard lock(m_);
        s = EncryptMessage(ctx_.get(), 0, &desc, 0);
      }
      if (s != SEC_E_OK) {
        if (closed()) return tcp_->closedError("write");
        return Error::other("write tls " + tcp_->label() + ": " + statusText(s));
      }
      // The trailer may come out shorter than its room.
      out.resize(at + b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer);
      done += n;
      if (out.size() >= kBatch || done == data.size()) {
        if (auto e = tcp_->writeUntil(out, d)) return asTls(e);
        out.clear();
      }
    }
    return {};
  }

  void setReadDeadline(Deadline d) override { tcp_->setReadDeadline(d); }
  void setWriteDeadline(Deadline d) override { tcp_->setWriteDeadline(d); }

  void close() override {
    if (closing_.exchange(true)) return;
    // A close_notify when no writer is busy right now (never waiting for one), then the socket.
    if (std::unique_lock writers(wm_, std::try_to_lock); writers.owns_lock() && ctx_.valid()) {
      Bytes notify = closeNotify();
      if (!notify.empty()) tcp_->sendNow(notify);
    }
    tcp_->close();
  }

 private:
  bool closed() const { return closing_.load() || tcp_->closed(); }

  // Appends what the socket has to the undecrypted bytes, waiting until d.
  Error receive(Deadline d) {
    constexpr size_t kChunk = 17 * 1024;
    size_t at = cipher_.size();
    cipher_.resize(at + kChunk);
    auto n = tcp_->readUntil(std::span(cipher_).subspan(at), d);
    cipher_.resize(at + (n.ok() ? n.value : 0));
    return n.ok() ? Error{} : asTls(n.err);
  }

  // Drops the bytes Schannel has used up: all of the input, or all but the `extra` at its end.
  void consume(const SecBuffer& extra) {
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= cipher_.size()) {
      cipher_.erase(cipher_.begin(), cipher_.end() - extra.cbBuffer);
    } else {
      cipher_.clear();
    }
  }

  // Decrypts one record from cipher_ into plain_. True when something was used up, false when a whole
  // record has not arrived yet.
  Result<bool> decrypt(Deadline d) {
    SecBuffer b[4] = {{static_cast<ULONG>(cipher_.size()), SECBUFFER_DATA, cipher_.data()},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr},
                      {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
    const bool alertRecord = cipher_[0] == 21;  // the record's outer type (TLS 1.2; 1.3 hides it)
    SECURITY_STATUS s;
    {
      std::lock_guard lock(m_);
      s = DecryptMessage(ctx_.get(), &desc, 0, nullptr);
    }
    if (s == SEC_E_INCOMPLETE_MESSAGE) return false;
    if (s != SEC_E_OK && s != SEC_I_RENEGOTIATE && s != SEC_I_CONTEXT_EXPIRED)
      return Error::other("read tls " + tcp_->label() + ": " + statusText(s));
    // The plaintext is decrypted in place, inside cipher_: copy it out before cipher_ moves.
    plain_.erase(plain_.begin(), plain_.begin() + static_cast<std::ptrdiff_t>(plainAt_));
    plainAt_ = 0;
    SecBuffer extra{0, SECBUFFER_EMPTY, nullptr};
    for (const auto& x : b) {
      if (x.BufferType == SECBUFFER_DATA && x.cbBuffer > 0) {
        auto* p = static_cast<const std::uint8_t*>(x.pvBuffer);
        plain_.insert(plain_.end(), p, p + x.cbBuffer);
      }
      if (x.BufferType == SECBUFFER_EXTRA) extra = x;
    }
    consume(extra);
    // The server's close_notify. Some Schannels (wine's) report it as an alert that decrypted to
    // nothing, without SEC_I_CONTEXT_EXPIRED; a TLS 1.2 server sends no other alert it goes on after.
    if (s == SEC_I_CONTEXT_EXPIRED || (alertRecord && plain_.empty())) ended_ = true;
    if (s == SEC_I_RENEGOTIATE) {
      // TLS 1.3 messages after the handshake (tickets, key updates) and renegotiation requests come
      // this way; the handshake machinery takes them, with what followed them as its input.
      std::lock_guard writers(wm_);
      if (auto e = negotiate(d, false)) {
        if (e.isTimeout() || e.kind == ErrorKind::Closed)
          return e.isTimeout() ? tcp_->timeoutError("read") : e;
        return Error::other("read tls " + tcp_->label() + ": " + e.text);
      }
    }
    return true;
  }

  // Drives InitializeSecurityContextW until the handshake is complete, sending its tokens. The input is
  // cipher_; bytes that came behind the handshake stay there. `first` starts a new context.
  Error negotiate(Deadline d, bool first) {
    bool askedForCertificate = false;
    bool needInput = false;
    for (;;) {
      if (needInput) {
        if (auto e = receive(d)) {
          if (e.isTimeout()) return Error::timeout("handshake: i/o timeout");
          if (e.kind == ErrorKind::Eof) return Error::other("handshake: connection closed");
          if (e.kind == ErrorKind::Closed) return e;
          return Error::other("handshake: " + e.text);
        }
      }
      // The input always starts at a record. Some Schannels (wine's) would wait for the length an HTTP
      // answer or other junk seems to announce; what cannot be TLS is refused at once.
      if (cipher_.size() >= 2 && (cipher_[0] < 20 || cipher_[0] > 23 || cipher_[1] != 3))
        return Error::other("handshake: the server's answer is not TLS");
      SecBuffer in[2] = {{static_cast<ULONG>(cipher_.size()), SECBUFFER_TOKEN, cipher_.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
      SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
      ULONG attrs = 0;
      SECURITY_STATUS s;
      {
        std::lock_guard lock(m_);
        const bool fresh = first && !ctx_.valid();
        s = InitializeSecurityContextW(
            cred_.get(), fresh ? nullptr : ctx_.get(), const_cast<wchar_t*>(target_.c_str()), kContextFlags,
            0, 0, fresh ? nullptr : &inDesc, 0, fresh ? ctx_.get() : nullptr, &outDesc, &attrs, nullptr);
        if (fresh && (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED)) ctx_.setValid();
      }
      ContextBuffer token(out[0].pvBuffer);
      if (token && out[0].cbBuffer > 0) {
        ByteView bytes(static_cast<const std::uint8_t*>(token.get()), out[0].cbBuffer);
        if (FAILED(s)) {
          tcp_->sendNow(bytes);  // an alert for the server; the failure below is what counts
        } else if (auto e = tcp_->writeUntil(bytes, d)) {
          if (e.isTimeout()) return Error::timeout("handshake: i/o timeout");
          if (e.kind == ErrorKind::Closed) return e;
          return Error::other("handshake: " + e.text);
        }
      }
      if (s == SEC_E_INCOMPLETE_MESSAGE) {
        needInput = true;
        continue;
      }
      if (s == SEC_I_INCOMPLETE_CREDENTIALS && !askedForCertificate) {
        // The server asks for a client certificate; there is none, and saying so is up to Schannel
        // on the next call with the same input.
        askedForCertificate = true;
        needInput = false;
        continue;
      }
      if (s == SEC_E_OK) {
        consume(in[1]);
        return {};
      }
      if (s != SEC_I_CONTINUE_NEEDED) {
        if (s == SEC_I_CONTEXT_EXPIRED) return Error::other("handshake: connection closed");
        std::string problem = certificateProblem(static_cast<std::uint32_t>(s), narrow(target_));
        if (!problem.empty())
          return Error::other("failed to verify certificate: " + problem + " (" +
                              hexCode(static_cast<std::uint32_t>(s)) + ")");
        return Error::other("handshake: " + statusText(s));
      }
      consume(in[1]);
      needInput = cipher_.empty();
    }
  }

  // The close_notify alert, ready to send; empty when Schannel cannot make one.
  Bytes closeNotify() {
    std::lock_guard lock(m_);
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
    if (ApplyControlToken(ctx_.get(), &controlDesc) != SEC_E_OK) return {};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attrs = 0;
    SECURITY_STATUS s =
        InitializeSecurityContextW(cred_.get(), ctx_.get(), const_cast<wchar_t*>(target_.c_str()),
                                   kContextFlags, 0, 0, nullptr, 0, nullptr, &outDesc, &attrs, nullptr);
    ContextBuffer token(out.pvBuffer);
    if (FAILED(s) || !token) return {};
    auto* p = static_cast<const std::uint8_t*>(token.get());
    return Bytes(p, p + out.cbBuffer);
  }

  std::unique_ptr<TcpStream> tcp_;
  const std::wstring target_;
  Credentials cred_;
  SecurityContext ctx_;
  SecPkgContext_StreamSizes sizes_{};
  std::mutex m_;   // guards ctx_ during Schannel calls
  std::mutex wm_;  // one writer at a time, so that records go out in the order they were sealed
  std::atomic<bool> closing_{false};
  // The reader's own state.
  Bytes cipher_;  // received, not yet decrypted
  Bytes plain_;   // decrypted, from plainAt_ on not yet read
  size_t plainAt_ = 0;
  bool ended_ = false;
};

}  // namespace

Result<std::unique_ptr<Stream>> dialTls(const DialOptions& o) {
  const TimePoint deadline = SteadyClock::now() + o.timeout;
  const std::string name = o.serverName.empty() ? o.host : o.serverName;
  const std::string where = "tls " + hostPort(o.host, o.port);

  auto tcp = dialTcpStream(o, deadline);
  if (!tcp.ok()) return tcp.err;
  // Schannel sends the target name as SNI, except for an address literal, and checks the certificate
  // against it either way.
  auto stream = std::make_unique<TlsStream>(std::move(tcp.value), widen(name));
  // On failure the stream's end closes the socket; a half-made context has no close_notify to send.
  if (auto e = stream->handshake(deadline)) return Error::make(e.kind, where + ": " + e.text);
  return std::unique_ptr<Stream>(std::move(stream));
}

}  // namespace vq::net
