// The Winsock and Schannel streams against loopback servers written here: echo, end of stream,
// deadlines, close() from another thread, dial and handshake failures.
#include <gtest/gtest.h>

// winsock2.h (via the header) before windows.h, windows.h before the rest.
// clang-format off
#include "net/tcp_winsock.h"
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto/crypto.h"
#include "net/stream.h"

namespace vq::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// ---------------------------------------------------------------- a loopback server

// The test's own Winsock calls come before any dial, which would start Winsock otherwise.
void startWinsock() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  ASSERT_EQ(started, 0);
}

// Sends all of data on a blocking socket; false when the connection failed.
bool sendAll(SOCKET s, ByteView data) {
  size_t done = 0;
  while (done < data.size()) {
    int n =
        ::send(s, reinterpret_cast<const char*>(data.data() + done), static_cast<int>(data.size() - done), 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer ends the stream or the connection fails; what came.
Bytes drain(SOCKET s) {
  Bytes got;
  char buf[4096];
  for (int n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) got.insert(got.end(), buf, buf + n);
  return got;
}

// Accepts one connection on a loopback address and hands it, blocking, to a handler on its own thread.
// The handler is told through `stopping` when the test is over; the destructor also shuts the
// connection down first, which ends a handler blocked in recv or send.
class LoopbackServer {
 public:
  using Handler = std::function<void(SOCKET conn, std::shared_future<void> stopping)>;

  explicit LoopbackServer(Handler handler, const char* address = "127.0.0.1") {
    startWinsock();
    sockaddr_storage sa{};
    int len = sizeof sa;
    int family = std::string(address).find(':') != std::string::npos ? AF_INET6 : AF_INET;
    sa.ss_family = static_cast<ADDRESS_FAMILY>(family);
    void* where = family == AF_INET6 ? static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(sa).sin6_addr)
                                     : static_cast<void*>(&reinterpret_cast<sockaddr_in&>(sa).sin_addr);
    len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    inet_pton(family, address, where);
    listener_ = SocketHandle(::socket(family, SOCK_STREAM, IPPROTO_TCP));
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&sa), len) != 0 ||
        ::listen(listener_.get(), 4) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      listener_ = SocketHandle();
      return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(sa).sin6_port
                                     : reinterpret_cast<sockaddr_in&>(sa).sin_port);
    thread_ = std::thread([this, handler = std::move(handler), stopping = stop_.get_future().share()] {
      SocketHandle conn(::accept(listener_.get(), nullptr, nullptr));
      {
        std::lock_guard lock(m_);
        if (!conn || stopped_) return;
        conn_ = conn.get();
      }
      handler(conn.get(), stopping);
      // The destructor may still shut the connection down, so its handle stays valid until then.
      stopping.wait();
    });
  }

  ~LoopbackServer() {
    if (!thread_.joinable()) return;
    bool accepted;
    {
      std::lock_guard lock(m_);
      stopped_ = true;
      accepted = conn_ != INVALID_SOCKET;
      if (accepted) ::shutdown(conn_, SD_BOTH);
    }
    // Wakes an accept() still waiting: the thread then sees stopped_ and ends.
    if (!accepted) (void)dialTcp(DialOptions{"127.0.0.1", port(), false, "", seconds(5)});
    stop_.set_value();
    thread_.join();
  }

  bool ok() const { return bool(listener_); }
  std::string port() const { return std::to_string(port_); }

 private:
  SocketHandle listener_;
  unsigned port_ = 0;
  std::mutex m_;  // guards conn_ and stopped_
  SOCKET conn_ = INVALID_SOCKET;
  bool stopped_ = false;
  std::promise<void> stop_;
  std::thread thread_;
};

void echo(SOCKET s, std::shared_future<void>) {
  char buf[4096];
  for (int n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;)
    if (!sendAll(s, ByteView(reinterpret_cast<std::uint8_t*>(buf), static_cast<size_t>(n)))) return;
}

// Says nothing and reads nothing until the test is over.
void stall(SOCKET, std::shared_future<void> stopping) { stopping.wait(); }

std::unique_ptr<Stream> dialOk(const std::string& host, const std::string& port) {
  auto s = dialTcp(DialOptions{host, port, false, "", seconds(10)});
  EXPECT_TRUE(s.ok()) << s.err.text;
  return std::move(s.value);
}

// Reads exactly n bytes, or fails the test.
Bytes readN(Stream& s, size_t n) {
  Bytes got(n);
  size_t have = 0;
  while (have < n) {
    auto r = s.read(std::span(got).subspan(have));
    if (!r.ok()) {
      ADD_FAILURE() << "read after " << have << " of " << n << " bytes: " << r.err.text;
      break;
    }
    have += r.value;
  }
  got.resize(have);
  return got;
}

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// Runs fn on another thread after the current thread has had time to block in its own call.
// The pause only makes "blocked" the likely case; the outcome checked is the same either way.
std::thread soon(std::function<void()> fn) {
  return std::thread([fn = std::move(fn)] {
    std::this_thread::sleep_for(milliseconds(200));
    fn();
  });
}

// ---------------------------------------------------------------- TCP

TEST(WinsockTcp, EchoesOverEachLoopbackName) {
  struct Case {
    const char* listen;
    const char* dial;
  };
  // "localhost" goes through the lookup thread and may offer ::1 first, which refuses.
  const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {"127.0.0.1", "localhost"}, {"::1", "::1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dial);
    LoopbackServer server(echo, c.listen);
    if (!server.ok()) {
      ASSERT_STREQ(c.listen, "::1") << "no IPv4 loopback listener";
      std::printf("skipping ::1: this machine has no IPv6 loopback\n");
      continue;
    }
    auto s = dialOk(c.dial, server.port());
    if (!s) continue;
    const Bytes sent = pattern(300000);
    // One reader while the writer is still writing: the two directions do not wait on each other.
    Bytes echoed;
    std::thread reader([&] { echoed = readN(*s, sent.size()); });
    for (size_t at = 0; at < sent.size(); at += 10000)
      ASSERT_FALSE(s->write(ByteView(sent).subspan(at, std::min<size_t>(10000, sent.size() - at))));
    reader.join();
    EXPECT_EQ(echoed, sent);
    std::array<std::uint8_t, 1> one{};
    EXPECT_EQ(s->read(std::span(one).first(0)).value, 0u) << "an empty read returns at once";
  }
}

TEST(WinsockTcp, PeerEndGivesDataThenEof) {
  LoopbackServer server([](SOCKET c, std::shared_future<void>) {
    sendAll(c, asBytes("bye"));
    ::shutdown(c, SD_SEND);
    drain(c);
  });
  ASSERT_TRUE(server.ok());
  auto s = dialOk("127.0.0.1", server.port());
  ASSERT_TRUE(s);
  EXPECT_EQ(asText(readN(*s, 3)), "bye");
  std::array<std::uint8_t, 16> buf{};
  for (int i = 0; i < 2; ++i) {  // and it stays ended
    auto r = s->read(buf);
    EXPECT_EQ(r.err.kind, ErrorKind::Eof);
    EXPECT_EQ(r.err.text, "EOF");
  }
}

// Texts name both ends: "read tcp 127.0.0.1:50123->127.0.0.1:50122: i/o timeout".
std::string opText(const char* op, const std::string& port, const std::string& what) {
  return std::string(op) + " tcp 127.0.0.1:*->127.0.0.1:" + port + ": " + what;
}
bool sameText(const std::string& got, const std::string& want) {
  auto star = want.find('*');
  auto arrow = got.find("->");
  return star != std::string::npos && arrow != std::string::npos &&
         got.compare(0, star, want, 0, star) == 0 && got.substr(arrow) == want.substr(star + 1);
}

TEST(WinsockTcp, DeadlinesGiveTimeouts) {
  LoopbackServer server(stall);
  ASSERT_TRUE(server.ok());
  auto s = dialOk("127.0.0.1", server.port());
  ASSERT_TRUE(s);
  const std::string timeout = "i/o timeout";
  std::array<std::uint8_t, 16> buf{};

  struct Case {
    const char* name;
    milliseconds from;  // deadline relative to now
  };
  for (const Case& c : {Case{"passed", milliseconds(-1)}, Case{"ahead", milliseconds(150)}}) {
    SCOPED_TRACE(c.name);
    s->setReadDeadline(SteadyClock::now() + c.from);
    auto r = s->read(buf);
    EXPECT_EQ(r.err.kind, ErrorKind::Timeout);
    EXPECT_TRUE(sameText(r.err.text, opText("read", server.port(), timeout))) << r.err.text;

    // The server reads nothing, so a big enough write fills every buffer and then waits.
    s->setWriteDeadline(SteadyClock::now() + c.from);
    Error w = s->write(Bytes(64 << 20, 0x77));
    EXPECT_EQ(w.kind, ErrorKind::Timeout);
    EXPECT_TRUE(sameText(w.text, opText("write", server.port(), timeout))) << w.text;
  }
}

TEST(WinsockTcp, CloseFromAnotherThreadEndsBlockedCalls) {
  struct Case {
    const char* name;
    bool write;
  };
  for (const Case& c : {Case{"read", false}, Case{"write", true}}) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(stall);
    ASSERT_TRUE(server.ok());
    auto s = dialOk("127.0.0.1", server.port());
    ASSERT_TRUE(s);
    // Only a safety net against hanging: a stream that ignored close() would time out instead.
    s->setDeadline(SteadyClock::now() + seconds(30));
    std::thread closer = soon([&] { s->close(); });
    Error e;
    std::array<std::uint8_t, 16> buf{};
    if (c.write) {
      e = s->write(Bytes(64 << 20, 0x55));
    } else {
      e = s->read(buf).err;
    }
    closer.join();
    EXPECT_EQ(e.kind, ErrorKind::Closed) << e.text;
    EXPECT_TRUE(sameText(e.text, opText(c.name, server.port(), "use of closed network connection")))
        << e.text;

    // Every later call fails the same way; close() may be repeated.
    s->close();
    EXPECT_EQ(s->read(buf).err.kind, ErrorKind::Closed);
    EXPECT_EQ(s->write(asBytes("x")).kind, ErrorKind::Closed);
  }
}

// A port nothing listens on: bound, then let go.
std::string freePort() {
  SocketHandle s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof sa;
  ::bind(s.get(), reinterpret_cast<sockaddr*>(&sa), len);
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&sa), &len);
  return std::to_string(ntohs(sa.sin_port));
}

TEST(WinsockTcp, DialFailuresAreClearErrors) {
  startWinsock();
  const std::string port = freePort();
  struct Case {
    std::string host, port;
    ErrorKind kind;
    std::string text;  // the whole text, or its beginning when it ends in "..."
  };
  const Case cases[] = {
      {"127.0.0.1", port, ErrorKind::Other, "dial tcp 127.0.0.1:" + port + ": connect: Connection refused"},
      {"127.0.0.1", "no-such-service", ErrorKind::Other, "dial tcp: lookup 127.0.0.1:no-such-service: ..."},
      {"no-such-host.invalid", "80", ErrorKind::Other, "dial tcp: lookup no-such-host.invalid: ..."},
      {"", "80", ErrorKind::Other, "dial tcp: lookup : Name or service not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + ":" + c.port);
    auto s = dialTcp(DialOptions{c.host, c.port, false, "", seconds(20)});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.err.kind, c.kind) << s.err.text;
    if (c.text.ends_with("...")) {
      std::string head = c.text.substr(0, c.text.size() - 3);
      EXPECT_EQ(s.err.text.substr(0, head.size()), head);
      EXPECT_GT(s.err.text.size(), head.size()) << "says why";
    } else {
      EXPECT_EQ(s.err.text, c.text);
    }
  }
}

TEST(WinsockTcp, AddressLiterals) {
  for (const char* yes : {"127.0.0.1", "::1", "fe80::1", "2001:db8::8"}) EXPECT_TRUE(isIpLiteral(yes)) << yes;
  for (const char* no : {"localhost", "[::1]", "1.2.3", "", "example.com", "1.2.3.4:80"})
    EXPECT_FALSE(isIpLiteral(no)) << no;
}

// ---------------------------------------------------------------- a TLS 1.2 server for the tests

// wine's Schannel has no server side, so the tests serve TLS themselves: just enough TLS 1.2 (RFC 5246)
// for one client, with RSA key exchange and AES-128-GCM (TLS_RSA_WITH_AES_128_GCM_SHA256, RFC 5288),
// which Schannel offers everywhere. CryptoAPI holds the RSA key; CNG does the GCM.

// HMAC-SHA256 (RFC 2104) over the backend's SHA-256.
Bytes hmacSha256(ByteView key, ByteView msg) {
  std::array<std::uint8_t, 64> k{};
  if (key.size() > k.size()) {
    auto d = crypto::sha256(key);
    std::copy(d.begin(), d.end(), k.begin());
  } else {
    std::copy(key.begin(), key.end(), k.begin());
  }
  Bytes inner(64), outer(64);
  for (size_t i = 0; i < 64; ++i) {
    inner[i] = k[i] ^ 0x36;
    outer[i] = k[i] ^ 0x5c;
  }
  inner.insert(inner.end(), msg.begin(), msg.end());
  auto ih = crypto::sha256(inner);
  outer.insert(outer.end(), ih.begin(), ih.end());
  auto oh = crypto::sha256(outer);
  return Bytes(oh.begin(), oh.end());
}

Bytes cat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The TLS 1.2 PRF with SHA-256 (RFC 5246, section 5).
Bytes prf(ByteView secret, std::string_view label, ByteView seed, size_t n) {
  const Bytes labelSeed = cat({asBytes(label), seed});
  Bytes a = labelSeed, out;
  while (out.size() < n) {
    a = hmacSha256(secret, a);
    Bytes block = hmacSha256(secret, cat({a, labelSeed}));
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(n);
  return out;
}

// AES-128-GCM with additional data, straight from CNG (the backend's GCM has neither).
std::optional<Bytes> gcm128(bool seal, ByteView key, ByteView nonce, ByteView aad, ByteView in) {
  struct AlgClose {
    void operator()(void* h) const { BCryptCloseAlgorithmProvider(h, 0); }
  };
  struct KeyDestroy {
    void operator()(void* h) const { BCryptDestroyKey(h); }
  };
  BCRYPT_ALG_HANDLE rawAlg = nullptr;
  if (BCryptOpenAlgorithmProvider(&rawAlg, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) return std::nullopt;
  std::unique_ptr<void, AlgClose> alg(rawAlg);
  auto* mode = const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM);
  BCryptSetProperty(alg.get(), BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode),
                    static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0);
  BCRYPT_KEY_HANDLE rawKey = nullptr;
  if (BCryptGenerateSymmetricKey(alg.get(), &rawKey, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                 static_cast<ULONG>(key.size()), 0) < 0)
    return std::nullopt;
  std::unique_ptr<void, KeyDestroy> k(rawKey);
  if (!seal && in.size() < 16) return std::nullopt;
  const size_t len = seal ? in.size() : in.size() - 16;
  Bytes out(len + (seal ? 16 : 0));
  Bytes tag = seal ? Bytes(16) : Bytes(in.end() - 16, in.end());
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce.data());
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = const_cast<PUCHAR>(aad.data());
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = tag.data();
  info.cbTag = 16;
  ULONG done = 0;
  auto* src = const_cast<PUCHAR>(in.data());
  NTSTATUS s = seal ? BCryptEncrypt(k.get(), src, static_cast<ULONG>(len), &info, nullptr, 0, out.data(),
                                    static_cast<ULONG>(len), &done, 0)
                    : BCryptDecrypt(k.get(), src, static_cast<ULONG>(len), &info, nullptr, 0, out.data(),
                                    static_cast<ULONG>(len), &done, 0);
  if (s < 0) return std::nullopt;
  if (seal) std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(len));
  return out;
}

// A throwaway RSA key in an ephemeral CryptoAPI key set, and a self-signed certificate for "localhost"
// and 127.0.0.1 made with it at run time. Nothing of it outlives the process.
class TestIdentity {
 public:
  TestIdentity() {
    if (!CryptAcquireContextW(&prov_, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
      return;
    if (!CryptGenKey(prov_, AT_KEYEXCHANGE, (2048u << 16) | CRYPT_EXPORTABLE, &key_)) return;
    BYTE name[256];
    DWORD nameLen = sizeof name;
    if (!CertStrToNameW(X509_ASN_ENCODING, L"CN=localhost", CERT_X500_NAME_STR, nullptr, name, &nameLen,
                        nullptr))
      return;
    CERT_NAME_BLOB subject{nameLen, name};
    BYTE loopback[4] = {127, 0, 0, 1};
    CERT_ALT_NAME_ENTRY alt[2] = {};
    alt[0].dwAltNameChoice = CERT_ALT_NAME_DNS_NAME;
    alt[0].pwszDNSName = const_cast<wchar_t*>(L"localhost");
    alt[1].dwAltNameChoice = CERT_ALT_NAME_IP_ADDRESS;
    alt[1].IPAddress = {sizeof loopback, loopback};
    CERT_ALT_NAME_INFO altInfo{2, alt};
    BYTE altDer[256];
    DWORD altLen = sizeof altDer;
    if (!CryptEncodeObject(X509_ASN_ENCODING, X509_ALTERNATE_NAME, &altInfo, altDer, &altLen)) return;
    CERT_EXTENSION ext{const_cast<char*>(szOID_SUBJECT_ALT_NAME2), FALSE, {altLen, altDer}};
    CERT_EXTENSIONS exts{1, &ext};
    CRYPT_KEY_PROV_INFO keyInfo{};
    keyInfo.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
    keyInfo.dwProvType = PROV_RSA_AES;
    keyInfo.dwKeySpec = AT_KEYEXCHANGE;
    CRYPT_ALGORITHM_IDENTIFIER sha256Rsa{const_cast<char*>(szOID_RSA_SHA256RSA), {}};
    cert_ = CertCreateSelfSignCertificate(prov_, &subject, 0, &keyInfo, &sha256Rsa, nullptr, nullptr, &exts);
  }
  ~TestIdentity() {
    if (cert_) CertFreeCertificateContext(cert_);
    if (key_) CryptDestroyKey(key_);
    if (prov_) CryptReleaseContext(prov_, 0);
  }
  TestIdentity(const TestIdentity&) = delete;
  TestIdentity& operator=(const TestIdentity&) = delete;

  bool ok() const { return cert_ != nullptr; }
  const CERT_CONTEXT* cert() const { return cert_; }
  ByteView der() const { return {cert_->pbCertEncoded, cert_->cbCertEncoded}; }

  // RSA with PKCS #1 v1.5 padding, as the client sealed the premaster secret.
  std::optional<Bytes> decrypt(ByteView sealed) const {
    Bytes buf(sealed.rbegin(), sealed.rend());  // CryptoAPI takes the number little-endian
    DWORD len = static_cast<DWORD>(buf.size());
    if (!CryptDecrypt(key_, 0, TRUE, 0, buf.data(), &len)) return std::nullopt;
    buf.resize(len);
    return buf;
  }

 private:
  HCRYPTPROV prov_ = 0;
  HCRYPTKEY key_ = 0;
  const CERT_CONTEXT* cert_ = nullptr;
};

constexpr std::uint8_t kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22, kAppData = 23;

Bytes u24(size_t n) {
  return {static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}
Bytes u64(std::uint64_t n) {
  Bytes out;
  putU32(out, static_cast<std::uint32_t>(n >> 32));
  putU32(out, static_cast<std::uint32_t>(n));
  return out;
}
Bytes handshakeMessage(std::uint8_t type, ByteView body) {
  return cat({Bytes{type}, u24(body.size()), body});
}

// One TLS 1.2 connection, server side, over a blocking socket. Every step reports failure as false or
// nothing; the test then sees the client's side of it.
class TlsServerConn {
 public:
  TlsServerConn(SOCKET s, const TestIdentity& id) : s_(s), id_(id) {}

  bool handshake() { return readClientHello() && sendServerFlight() && finishHandshake(); }

  // The next application data; nothing at the client's close_notify, its end or an error.
  std::optional<Bytes> readApp() {
    for (;;) {
      auto r = readRecord();
      if (!r || r->type == kAlert) return std::nullopt;
      if (r->type == kAppData) return std::move(r->body);
    }
  }
  bool writeApp(ByteView data) { return sendRecord(kAppData, data); }
  bool sendCloseNotify() { return sendRecord(kAlert, Bytes{1, 0}); }

 private:
  // Reads the ClientHello; false unless it offers TLS_RSA_WITH_AES_128_GCM_SHA256.
  bool readClientHello() {
    auto ch = readHandshake(1);
    if (!ch || ch->size() < 35) return false;
    clientRandom_.assign(ch->begin() + 2, ch->begin() + 34);
    size_t at = 34 + 1 + (*ch)[34];  // past the session id
    if (at + 2 > ch->size()) return false;
    size_t suites = getU16(ch->data() + at);
    for (size_t i = at + 2; i + 1 < at + 2 + suites && i + 1 < ch->size(); i += 2)
      if (getU16(ch->data() + i) == 0x009c) return true;
    return false;
  }

  // ServerHello, Certificate and ServerHelloDone in one record.
  bool sendServerFlight() {
    serverRandom_.resize(32);
    crypto::randomBytes(serverRandom_);
    Bytes hello;
    putU16(hello, 0x0303);
    hello.insert(hello.end(), serverRandom_.begin(), serverRandom_.end());
    // No session id, the one suite, no compression, and the empty renegotiation_info (RFC 5746).
    hello.insert(hello.end(), {0x00, 0x00, 0x9c, 0x00, 0x00, 0x05, 0xff, 0x01, 0x00, 0x01, 0x00});
    Bytes flight = handshakeMessage(2, hello);
    flight = cat(
        {flight, handshakeMessage(11, cat({u24(id_.der().size() + 3), u24(id_.der().size()), id_.der()}))});
    flight = cat({flight, handshakeMessage(14, {})});
    transcript_ = cat({transcript_, flight});
    return sendRecord(kHandshake, flight);
  }

  // The client's key exchange and Finished, then the server's Finished.
  bool finishHandshake() {
    auto kx = readHandshake(16);
    if (!kx || kx->size() < 2) return false;
    auto premaster = id_.decrypt(ByteView(*kx).subspan(2));
    if (!premaster || premaster->size() != 48) return false;
    master_ = prf(*premaster, "master secret", cat({clientRandom_, serverRandom_}), 48);
    keys_ = prf(master_, "key expansion", cat({serverRandom_, clientRandom_}), 40);
    auto ccs = readRecord();
    if (!ccs || ccs->type != kChangeCipherSpec) return false;
    readKeys_ = true;
    auto h = crypto::sha256(transcript_);
    Bytes expected = prf(master_, "client finished", h, 12);
    auto finished = readHandshake(20);
    if (!finished || *finished != expected) return false;
    if (!sendRecord(kChangeCipherSpec, Bytes{1})) return false;
    writeKeys_ = true;
    h = crypto::sha256(transcript_);
    return sendRecord(kHandshake, handshakeMessage(20, prf(master_, "server finished", h, 12)));
  }

  struct Record {
    std::uint8_t type;
    Bytes body;
  };

  bool recvExactly(Bytes& out, size_t n) {
    out.resize(n);
    for (size_t have = 0; have < n;) {
      int got = ::recv(s_, reinterpret_cast<char*>(out.data() + have), static_cast<int>(n - have), 0);
      if (got <= 0) return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }

  // nonce = the 4-byte salt from the key block + the 8-byte explicit part; the additional data is the
  // sequence number, type, version and plaintext length (RFC 5288, section 3).
  Bytes aad(std::uint64_t seq, std::uint8_t type, size_t len) {
    Bytes a = cat({u64(seq), Bytes{type, 3, 3}});
    putU16(a, static_cast<std::uint16_t>(len));
    return a;
  }

  std::optional<Record> readRecord() {
    Bytes head, body;
    if (!recvExactly(head, 5) || !recvExactly(body, getU16(head.data() + 3))) return std::nullopt;
    if (readKeys_) {
      if (body.size() < 8 + 16) return std::nullopt;
      Bytes nonce = cat({ByteView(keys_).subspan(32, 4), ByteView(body).first(8)});
      auto plain = gcm128(false, ByteView(keys_).first(16), nonce, aad(readSeq_++, head[0], body.size() - 24),
                          ByteView(body).subspan(8));
      if (!plain) return std::nullopt;
      body = std::move(*plain);
    }
    return Record{head[0], std::move(body)};
  }

  bool sendRecord(std::uint8_t type, ByteView payload) {
    Bytes body(payload.begin(), payload.end());
    if (writeKeys_) {
      Bytes explicitNonce = u64(writeSeq_);
      Bytes nonce = cat({ByteView(keys_).subspan(36, 4), explicitNonce});
      auto sealed = gcm128(true, ByteView(keys_).subspan(16, 16), nonce,
                           aad(writeSeq_++, type, payload.size()), payload);
      if (!sealed) return false;
      body = cat({explicitNonce, *sealed});
    }
    Bytes record{type, 3, 3};
    putU16(record, static_cast<std::uint16_t>(body.size()));
    return sendAll(s_, cat({record, body}));
  }

  // The next handshake message of the given type, added to the transcript.
  std::optional<Bytes> readHandshake(std::uint8_t type) {
    while (pending_.size() < 4 ||
           pending_.size() < 4 + (size_t{pending_[1]} << 16 | getU16(pending_.data() + 2))) {
      auto r = readRecord();
      if (!r || r->type != kHandshake) return std::nullopt;
      pending_.insert(pending_.end(), r->body.begin(), r->body.end());
    }
    size_t len = size_t{pending_[1]} << 16 | getU16(pending_.data() + 2);
    if (pending_[0] != type) return std::nullopt;
    transcript_.insert(transcript_.end(), pending_.begin(),
                       pending_.begin() + 4 + static_cast<std::ptrdiff_t>(len));
    Bytes body(pending_.begin() + 4, pending_.begin() + 4 + static_cast<std::ptrdiff_t>(len));
    pending_.erase(pending_.begin(), pending_.begin() + 4 + static_cast<std::ptrdiff_t>(len));
    return body;
  }

  SOCKET s_;
  const TestIdentity& id_;
  Bytes clientRandom_, serverRandom_, master_, keys_, transcript_, pending_;
  bool readKeys_ = false, writeKeys_ = false;
  std::uint64_t readSeq_ = 0, writeSeq_ = 0;
};

const TestIdentity& identity() {
  static const TestIdentity id;
  return id;
}

// Whether certificates this machine's chain engine trusts can be made here: a throwaway root is added
// to the machine's trusted roots (which takes an administrator on Windows; its key dies with the
// process, so a root left behind by a crash trusts nothing anyone holds) and must then pass the same
// check the client makes. wine's chain engine trusts only the host's own CA files, so it never does.
class TrustedIdentity {
 public:
  TrustedIdentity() {
    if (!identity().ok()) return;
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store_ || !CertAddCertificateContextToStore(store_, identity().cert(), CERT_STORE_ADD_NEW, &added_))
      return;
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    if (!CertGetCertificateChain(nullptr, identity().cert(), nullptr, nullptr, &para, 0, nullptr, &chain))
      return;
    HTTPSPolicyCallbackData https{};
    https.cbStruct = sizeof https;
    https.dwAuthType = AUTHTYPE_SERVER;
    https.pwszServerName = const_cast<wchar_t*>(L"localhost");
    CERT_CHAIN_POLICY_PARA policy{sizeof policy, 0, &https};
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    trusted_ = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
               status.dwError == 0;
    CertFreeCertificateChain(chain);
  }
  ~TrustedIdentity() {
    if (added_) CertDeleteCertificateFromStore(added_);  // frees added_ too
    if (store_) CertCloseStore(store_, 0);
  }
  TrustedIdentity(const TrustedIdentity&) = delete;
  TrustedIdentity& operator=(const TrustedIdentity&) = delete;
  bool trusted() const { return trusted_; }

 private:
  HCERTSTORE store_ = nullptr;
  const CERT_CONTEXT* added_ = nullptr;
  bool trusted_ = false;
};

// ---------------------------------------------------------------- TLS

TEST(SchannelTls, HandshakeFailuresAreClearErrors) {
  ASSERT_TRUE(identity().ok()) << "no test certificate";
  using Serve = std::function<void(SOCKET, std::shared_future<void>)>;
  struct Case {
    const char* name;
    Serve serve;
    milliseconds timeout;
    ErrorKind kind;
    std::string text;  // after "tls 127.0.0.1:<port>: "; its beginning when it ends in "..."
  };
  const Case cases[] = {
      {"self-signed certificate the system does not trust",
       [](SOCKET c, std::shared_future<void> stopping) {
         TlsServerConn tls(c, identity());
         tls.handshake();
         stopping.wait();
       },
       seconds(10), ErrorKind::Other,
       "failed to verify certificate: certificate signed by unknown authority (..."},
      {"server not speaking TLS",
       [](SOCKET c, std::shared_future<void> stopping) {
         sendAll(c, asBytes("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"));
         stopping.wait();
       },
       seconds(10), ErrorKind::Other, "handshake: the server's answer is not TLS"},
      {"server hanging up", [](SOCKET c, std::shared_future<void>) { ::shutdown(c, SD_SEND); }, seconds(10),
       ErrorKind::Other, "handshake: connection closed"},
      {"server saying nothing", stall, milliseconds(300), ErrorKind::Timeout, "handshake: i/o timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.serve);
    ASSERT_TRUE(server.ok());
    auto s = dialTls(DialOptions{"127.0.0.1", server.port(), true, "localhost", c.timeout});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.err.kind, c.kind) << s.err.text;
    const std::string want = "tls 127.0.0.1:" + server.port() + ": " + c.text;
    if (want.ends_with("...")) {
      std::string head = want.substr(0, want.size() - 3);
      EXPECT_EQ(s.err.text.substr(0, head.size()), head);
      EXPECT_GT(s.err.text.size(), head.size()) << "says why";
    } else {
      EXPECT_EQ(s.err.text, want);
    }
  }
}

TEST(SchannelTls, TcpFailureComesFirst) {
  startWinsock();
  const std::string port = freePort();
  auto s = dialTls(DialOptions{"127.0.0.1", port, true, "", seconds(10)});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.err.text, "dial tcp 127.0.0.1:" + port + ": connect: Connection refused");
}

// The rest needs a certificate the client accepts; see TrustedIdentity.
class SchannelTrusted : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(identity().ok()) << "no test certificate";
    if (!trust_.trusted())
      GTEST_SKIP() << "cannot make a trusted test root here (wine, or not an administrator on Windows)";
  }
  std::unique_ptr<Stream> dial(const std::string& port, const std::string& serverName = "localhost") {
    auto s = dialTls(DialOptions{"127.0.0.1", port, true, serverName, seconds(10)});
    EXPECT_TRUE(s.ok()) << s.err.text;
    return std::move(s.value);
  }
  TrustedIdentity trust_;
};

void tlsEcho(SOCKET c, std::shared_future<void>) {
  TlsServerConn tls(c, identity());
  if (!tls.handshake()) return;
  while (auto data = tls.readApp())
    if (!tls.writeApp(*data)) return;
}

TEST_F(SchannelTrusted, EchoesAcrossManyRecordsAndSmallReads) {
  LoopbackServer server(tlsEcho);
  auto s = dial(server.port());
  ASSERT_TRUE(s);
  // More than a record holds, so the client splits it and the echoes arrive several to a read.
  const Bytes sent = pattern(100000);
  Bytes echoed;
  std::thread reader([&] { echoed = readN(*s, sent.size()); });
  ASSERT_FALSE(s->write(sent));
  reader.join();
  EXPECT_EQ(echoed, sent);

  // Reads smaller than a record get the rest of it on the next read.
  ASSERT_FALSE(s->write(asBytes("0123456789")));
  std::array<std::uint8_t, 3> small{};
  std::string got;
  while (got.size() < 10) {
    auto r = s->read(small);
    ASSERT_TRUE(r.ok()) << r.err.text;
    got.append(reinterpret_cast<char*>(small.data()), r.value);
  }
  EXPECT_EQ(got, "0123456789");
}

TEST_F(SchannelTrusted, CloseNotifyGivesEof) {
  LoopbackServer server([](SOCKET c, std::shared_future<void> stopping) {
    TlsServerConn tls(c, identity());
    if (tls.handshake() && tls.writeApp(asBytes("bye"))) tls.sendCloseNotify();
    stopping.wait();
  });
  auto s = dial(server.port());
  ASSERT_TRUE(s);
  EXPECT_EQ(asText(readN(*s, 3)), "bye");
  std::array<std::uint8_t, 16> buf{};
  auto r = s->read(buf);
  EXPECT_EQ(r.err.kind, ErrorKind::Eof);
  EXPECT_EQ(r.err.text, "EOF");
}

TEST_F(SchannelTrusted, ReadDeadlineAndCloseFromAnotherThread) {
  LoopbackServer server(tlsEcho);
  auto s = dial(server.port());
  ASSERT_TRUE(s);
  std::array<std::uint8_t, 16> buf{};
  s->setReadDeadline(SteadyClock::now() + milliseconds(150));
  auto r = s->read(buf);
  EXPECT_EQ(r.err.kind, ErrorKind::Timeout);
  EXPECT_TRUE(sameText(r.err.text, opText("read", server.port(), "i/o timeout"))) << r.err.text;

  s->setReadDeadline(SteadyClock::now() + seconds(30));  // only a safety net against hanging
  std::thread closer = soon([&] { s->close(); });
  r = s->read(buf);
  closer.join();
  EXPECT_EQ(r.err.kind, ErrorKind::Closed) << r.err.text;
  EXPECT_EQ(s->write(asBytes("x")).kind, ErrorKind::Closed);
}

TEST_F(SchannelTrusted, CertificateMustNameTheServer) {
  LoopbackServer server([](SOCKET c, std::shared_future<void> stopping) {
    TlsServerConn tls(c, identity());
    tls.handshake();
    stopping.wait();
  });
  auto s = dialTls(DialOptions{"127.0.0.1", server.port(), true, "example.com", seconds(10)});
  ASSERT_FALSE(s.ok());
  const std::string head = "tls 127.0.0.1:" + server.port() +
                           ": failed to verify certificate: certificate is not valid for example.com";
  EXPECT_EQ(s.err.text.substr(0, head.size()), head);
}

}  // namespace
}  // namespace vq::net
