// The host's WebSocket client against a server double on a loopback socket, plain and TLS.
#include "relay/ws.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "net/memory_stream.h"
#include "net/stream.h"
#include "net/tcp_posix.h"
#include "test/ws_server_double.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using test::WsPeer;
using test::WsServerDouble;

// The largest payload a single frame may announce, 64 * 1024 * 1024. The tests probe both sides of
// it: exactly this many bytes must be read, and one more must be refused.
constexpr std::uint64_t k64MiB = 67108864;

// Makes repeatable test data, so that both ends of a connection can compute the same bytes without
// sharing them. The term i * 31 alone repeats after 256 bytes; adding i >> 12 shifts each
// 4096-byte block by one, so a block that lands in the wrong place shows up. With seed 7, byte 0
// is 7, byte 1 is 38 and byte 4096 is 8.
Bytes pattern(size_t n, std::uint8_t seed = 7) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 12));
  return b;
}

Bytes textBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Opens a client connection to the double; fails the test when it cannot.
std::shared_ptr<wsConn> mustDial(const std::string& url, const WsOptions& opts = {}) {
  auto conn = dialWS(url, opts);
  EXPECT_TRUE(conn.ok()) << conn.err.text;
  // Returns null after a failed dial instead of stopping the test, because gtest's ASSERT macros
  // only work in functions that return void. Callers therefore check the pointer with ASSERT_TRUE
  // before they use it.
  return conn.ok() ? conn.value : nullptr;
}

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// span.
double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A clock that stands still until a test changes t. Deadlines can then be compared for exact
// equality, for example with t + 15s, instead of within a tolerance.
class FakeClock final : public net::Clock {
 public:
  // Far ahead of the real clock, so that deadlines computed from it never pass during a test.
  net::TimePoint t = net::SteadyClock::now() + 1h;
  net::TimePoint now() const override { return t; }
};

// Sets an environment variable for the lifetime of the object and then puts back the earlier
// value, or removes the variable if there was none. The environment belongs to the whole process,
// so without this a test's trust settings would leak into the tests after it. Only the name's
// pointer is kept, so it must outlive the object, as a string literal does.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // Copies the old value before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------- addresses and the request

TEST(WsUrl, WssWithoutPortUses443AndNamesOnlyTheHost) {
  auto u = parseWsUrl("wss://broker.example.org/mqtt");
  ASSERT_TRUE(u.ok()) << u.err.text;
  EXPECT_EQ(u.value.scheme, "wss");
  EXPECT_TRUE(u.value.tls());
  EXPECT_EQ(u.value.host, "broker.example.org");
  EXPECT_EQ(u.value.port, "443");
  // The Host header leaves the port out when the URL has none, while address() always carries one,
  // with the scheme's default filled in.
  EXPECT_EQ(u.value.hostHeader, "broker.example.org");
  EXPECT_EQ(u.value.target, "/mqtt");
  EXPECT_EQ(u.value.address(), "broker.example.org:443");
}

TEST(WsUrl, ExplicitPortQueryAndEmptyPath) {
  // The query stays in the request target, but the fragment is dropped, since it is never sent to
  // an HTTP server.
  auto u = parseWsUrl("wss://broker.example.org:8884/mqtt?x=1&y=2#frag");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u.value.port, "8884");
  EXPECT_EQ(u.value.hostHeader, "broker.example.org:8884");
  EXPECT_EQ(u.value.target, "/mqtt?x=1&y=2");

  auto plain = parseWsUrl("ws://127.0.0.1");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.value.tls());
  EXPECT_EQ(plain.value.port, "80");
  EXPECT_EQ(plain.value.target, "/");

  // Two rules at once: the scheme is compared without regard to case and stored in lower case, and
  // a query that follows the host directly gets the path "/" put in front of it.
  auto q = parseWsUrl("WS://h:1?q");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q.value.scheme, "ws");
  EXPECT_EQ(q.value.target, "/?q");
}

// The host is kept without brackets, which is the form for resolving and for certificate checks.
// The brackets come back in hostHeader and address(), where the colons of the address would
// otherwise run into the one before the port.
TEST(WsUrl, Ipv6LiteralIsBracketedInTheAddress) {
  auto u = parseWsUrl("ws://[::1]:9001/mqtt");
  ASSERT_TRUE(u.ok()) << u.err.text;
  EXPECT_EQ(u.value.host, "::1");
  EXPECT_EQ(u.value.port, "9001");
  EXPECT_EQ(u.value.hostHeader, "[::1]:9001");
  EXPECT_EQ(u.value.address(), "[::1]:9001");
  auto noPort = parseWsUrl("wss://[2001:db8::1]/");
  ASSERT_TRUE(noPort.ok());
  EXPECT_EQ(noPort.value.address(), "[2001:db8::1]:443");
  EXPECT_EQ(noPort.value.hostHeader, "[2001:db8::1]");
}

TEST(WsUrl, UserInfoIsNotPartOfTheHost) {
  auto u = parseWsUrl("wss://user:pw@broker.example:443/m");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u.value.host, "broker.example");
  // A port written in the URL stays in the Host header even when it equals the scheme's default;
  // only a missing port is left out.
  EXPECT_EQ(u.value.hostHeader, "broker.example:443");
}

TEST(WsUrl, BadAddressesAreParseErrors) {
  // One case for each way to fail: empty text, no scheme, a single slash, no host, a port without
  // a host, an unclosed bracket, text after the bracket, a port that is not a number, a foreign
  // scheme, a space in the host, a line break in the path, and a scheme that starts with a digit.
  // The line break matters because the target is copied into the request, where it would begin a
  // new header line.
  for (const char* bad : {"", "broker.example/mqtt", "wss:/broker.example", "wss://", "wss://:443/",
                          "wss://[::1/mqtt", "wss://[::1]x/", "wss://host:44x3/", "http://broker.example/",
                          "wss://bro ker/", "wss://broker/\r\nX: 1", "1ws://h/"}) {
    auto u = parseWsUrl(bad);
    ASSERT_FALSE(u.ok()) << bad;
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means
    // "starts with". The message has to quote the address exactly as it was passed in. The same
    // idiom is used for the request texts below.
    EXPECT_EQ(u.err.text.rfind("parse \"" + std::string(bad) + "\": ", 0), 0u) << u.err.text;
  }
  // dialWS returns the parse error unchanged.
  auto conn = dialWS("wss://[::1/mqtt");
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "parse \"wss://[::1/mqtt\": missing ']' in host");
}

TEST(WsHandshake, RequestText) {
  auto u = parseWsUrl("wss://broker.example:8884/mqtt?a=b");
  ASSERT_TRUE(u.ok());
  // The key is the sample nonce of RFC 6455. Passing a fixed key makes the whole request
  // predictable, so it can be compared byte for byte, including the order of the headers and the
  // empty line that ends them.
  EXPECT_EQ(wsRequest(u.value, "dGhlIHNhbXBsZSBub25jZQ=="),
            "GET /mqtt?a=b HTTP/1.1\r\n"
            "Host: broker.example:8884\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Protocol: mqtt\r\n"
            "User-Agent: Velquin-Desktop\r\n"
            "\r\n");
}

TEST(WsHandshake, KeyIs16RandomBytesInPaddedBase64) {
  std::string a = wsNewKey(), b = wsNewKey();
  // Base64 turns 3 bytes into 4 characters. 16 bytes are five full groups, 20 characters, plus one
  // byte left over that gives 2 characters and "==", so 24 in all, with the padding at index 22.
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a.substr(22), "==");
  EXPECT_NE(a, b);
  for (char ch : a.substr(0, 22))
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/');
}

// ---------------------------------------------------------------- the opening, with an injected stream

// Hands the connection a stream that forwards to a MemoryStream the test keeps, so that the test can
// still look at it after dialWS has dropped a failed connection.
class SharedStream final : public net::Stream {
 public:
  explicit SharedStream(std::shared_ptr<net::MemoryStream> s) : s_(std::move(s)) {}
  net::Result<size_t> read(std::span<std::uint8_t> buf) override { return s_->read(buf); }
  net::Error write(ByteView data) override { return s_->write(data); }
  void setReadDeadline(net::Deadline d) override { s_->setReadDeadline(d); }
  void setWriteDeadline(net::Deadline d) override { s_->setWriteDeadline(d); }
  // Forwarding close() is what lets the tests tell a closed stream from a dropped one. Destroying
  // this wrapper leaves the MemoryStream alone, so isClosed() turns true only if the connection
  // really called close().
  void close() override { s_->close(); }

 private:
  std::shared_ptr<net::MemoryStream> s_;
};

// What the injected dialer records: the options of each dial, and the stream it opened last. The
// dialer holds a reference to this object, so it must outlive the options and any dial made with
// them.
struct Injected {
  std::vector<net::DialOptions> dials;
  std::shared_ptr<net::MemoryStream> stream;
};

// Options whose dialer opens a MemoryStream that answers with `response` and then ends.
WsOptions injectedOptions(Injected& inj, std::string response, const net::Clock* clock = nullptr) {
  WsOptions o;
  o.clock = clock;
  // The response is captured by value because the function's parameter is gone by the time dialWS
  // calls the dialer. The Injected object is captured by reference so that the test sees what is
  // written to it.
  o.dial = [&inj, response](const net::DialOptions& d) -> net::Result<std::unique_ptr<net::Stream>> {
    inj.dials.push_back(d);
    inj.stream = std::make_shared<net::MemoryStream>(asBytes(response));
    // Ends the input behind the response, so a response that stops too early is reported as EOF.
    inj.stream->endInput();
    return std::unique_ptr<net::Stream>(std::make_unique<SharedStream>(inj.stream));
  };
  return o;
}

TEST(WsDial, WssWithoutPortDialsTls443AndSendsTheRequest) {
  Injected inj;
  FakeClock clock;
  auto conn = dialWS("wss://broker.example/mqtt",
                     injectedOptions(inj, "HTTP/1.1 101 Switching Protocols\r\nX: y\r\n\r\n", &clock));
  ASSERT_TRUE(conn.ok()) << conn.err.text;
  ASSERT_EQ(inj.dials.size(), 1u);
  EXPECT_EQ(inj.dials[0].host, "broker.example");
  EXPECT_EQ(inj.dials[0].port, "443");
  EXPECT_TRUE(inj.dials[0].tls);
  // The test sets neither value, so these are the defaults that dialWS hands to its dialer: 10 s
  // for connecting and 30 s for keep-alive.
  EXPECT_EQ(inj.dials[0].timeout, 10s);
  EXPECT_EQ(inj.dials[0].keepAlive, 30s);

  std::string req = asText(inj.stream->written());
  EXPECT_EQ(req.rfind("GET /mqtt HTTP/1.1\r\nHost: broker.example\r\nUpgrade: websocket\r\n", 0), 0u) << req;
  EXPECT_NE(req.find("\r\nSec-WebSocket-Protocol: mqtt\r\n"), std::string::npos);
  // The request goes out in one write, not line by line.
  EXPECT_EQ(inj.stream->writeCalls(), 1u);

  // The whole exchange under one 15 s deadline, cleared afterwards.
  auto reads = inj.stream->readDeadlines(), writes = inj.stream->writeDeadlines();
  // Two entries in each direction: the deadline set before the exchange and the nullopt that
  // removes it afterwards. Without the second step the handshake's limit would still apply to the
  // open connection and end it 15 s after the dial.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], clock.t + 15s);
  EXPECT_EQ(reads[1], std::nullopt);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], clock.t + 15s);
  EXPECT_EQ(writes[1], std::nullopt);
}

TEST(WsDial, PlainWithPortAndNoPath) {
  Injected inj;
  auto conn = dialWS("ws://127.0.0.1:1883", injectedOptions(inj, "HTTP/1.1 101 OK\r\n\r\n"));
  ASSERT_TRUE(conn.ok()) << conn.err.text;
  EXPECT_FALSE(inj.dials[0].tls);
  EXPECT_EQ(inj.dials[0].port, "1883");
  std::string req = asText(inj.stream->written());
  EXPECT_EQ(req.rfind("GET / HTTP/1.1\r\nHost: 127.0.0.1:1883\r\n", 0), 0u) << req;
}

// The dialer's error must come through without a prefix or a change of wording, since the dialer
// already names the address and the step that failed.
TEST(WsDial, DialErrorIsReturnedUnchanged) {
  WsOptions o;
  o.dial = [](const net::DialOptions&) -> net::Result<std::unique_ptr<net::Stream>> {
    return net::Error::other("dial tcp 192.0.2.1:443: connect: Network is unreachable");
  };
  auto conn = dialWS("wss://192.0.2.1/", o);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "dial tcp 192.0.2.1:443: connect: Network is unreachable");
}

TEST(WsDial, RefusedStatusClosesTheStream) {
  Injected inj;
  auto conn = dialWS("ws://h/", injectedOptions(inj, "HTTP/1.1 403 Forbidden\r\n\r\n"));
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "websocket refused: HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(inj.stream->isClosed());
}

// White space on both sides of the status line is removed before the line is put in the error
// text.
TEST(WsDial, StatusLineIsTrimmed) {
  Injected inj;
  auto conn = dialWS("ws://h/", injectedOptions(inj, "  HTTP/1.1 503 Service Unavailable \t\r\n\r\n"));
  EXPECT_EQ(conn.err.text, "websocket refused: HTTP/1.1 503 Service Unavailable");
}

// A status of 101 alone does not make a connection. The headers must be read up to their empty
// line, which never comes here, so the dial fails and has to close the stream itself.
TEST(WsDial, EndOfStreamInTheResponseClosesTheStream) {
  Injected inj;
  auto conn =
      dialWS("ws://h/", injectedOptions(inj, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"));
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "EOF");
  EXPECT_TRUE(inj.stream->isClosed());
}

TEST(WsDial, WriteErrorOfTheRequestClosesTheStream) {
  Injected inj;
  WsOptions o = injectedOptions(inj, "HTTP/1.1 101 OK\r\n\r\n");
  auto inner = o.dial;
  // The stream exists only after the inner dialer has run, so the write failure is armed between
  // that call and the return to dialWS. The wrapper holds its own copy of the inner dialer because
  // o.dial is replaced by the wrapper itself.
  o.dial = [&, inner](const net::DialOptions& d) {
    auto r = inner(d);
    inj.stream->failWrites(net::Error::other("write tcp a->b: broken pipe"));
    return r;
  };
  auto conn = dialWS("ws://h/", o);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "write tcp a->b: broken pipe");
  EXPECT_TRUE(inj.stream->isClosed());
}

// The counterpart of the failure cases: after a successful dial the stream stays open and belongs
// to the connection, and close() on the connection reaches it.
TEST(WsDial, SuccessLeavesTheStreamOpen) {
  Injected inj;
  auto conn = dialWS("ws://h/", injectedOptions(inj, "HTTP/1.1 101 OK\r\n\r\n"));
  ASSERT_TRUE(conn.ok());
  EXPECT_FALSE(inj.stream->isClosed());
  conn.value->close();
  EXPECT_TRUE(inj.stream->isClosed());
}

TEST(WsDial, OverlongHeaderLineFails) {
  Injected inj;
  // The header name and its separator take 3 characters, so this line is over the limit by 3 even
  // before its line end is counted.
  std::string resp = "HTTP/1.1 101 OK\r\nX: " + std::string(kWsMaxHandshakeLine, 'a') + "\r\n\r\n";
  auto conn = dialWS("ws://h/", injectedOptions(inj, resp));
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "line too long");
}

// ---------------------------------------------------------------- deadlines, with a fake clock

TEST(WsDeadlines, ReadDeadlineIs100sPerFrameAndWriteDeadline20s) {
  FakeClock clock;
  auto stream = std::make_unique<net::MemoryStream>();
  // The connection takes over the stream, and this plain pointer keeps a way to look into it. It
  // is valid as long as conn lives, which here is to the end of the test.
  net::MemoryStream* s = stream.get();
  wsConn conn(std::move(stream), WsTimeouts{}, &clock);

  // Two frames of one message, and a ping between them.
  Bytes in = {0x01, 0x01, 'a', 0x89, 0x00, 0x80, 0x01, 'b'};
  s->feed(in);
  auto msg = conn.readMsg();
  ASSERT_TRUE(msg.ok()) << msg.err.text;
  EXPECT_EQ(asText(msg.value), "ab");
  auto reads = s->readDeadlines();
  ASSERT_EQ(reads.size(), 3u);  // renewed for every frame
  // The clock stands still while the message is read, so all three deadlines are the same point in
  // time.
  for (auto& d : reads) EXPECT_EQ(d, clock.t + 100s);
  auto writes = s->writeDeadlines();
  ASSERT_EQ(writes.size(), 1u);  // the pong
  EXPECT_EQ(writes[0], clock.t + 20s);

  clock.t += 5s;
  // writeFrame returns an error object that counts as true when something failed, so ASSERT_FALSE
  // means that the write succeeded. The clock has moved by 5 s since the pong, and the new
  // deadline must start from the new time.
  ASSERT_FALSE(conn.writeFrame(kWsBinary, textBytes("x")));
  EXPECT_EQ(s->writeDeadlines().back(), clock.t + 20s);
}

TEST(WsDeadlines, SingleWritePerFrame) {
  auto stream = std::make_unique<net::MemoryStream>();
  net::MemoryStream* s = stream.get();
  wsConn conn(std::move(stream));
  // 100000 is above 65535, so the header takes 2 bytes plus an 8-byte length, and the mask adds 4:
  // 14 bytes in front of the payload. Header and payload must leave in a single write.
  ASSERT_FALSE(conn.writeFrame(kWsBinary, pattern(100000)));
  EXPECT_EQ(s->writeCalls(), 1u);
  EXPECT_EQ(s->written().size(), 100000u + 14u);
}

TEST(WsDeadlines, WriteErrorIsReturned) {
  auto stream = std::make_unique<net::MemoryStream>();
  stream->failWrites(net::Error::timeout("write tcp a->b: i/o timeout"));
  wsConn conn(std::move(stream));
  auto e = conn.writeFrame(kWsBinary, textBytes("x"));
  EXPECT_EQ(e.text, "write tcp a->b: i/o timeout");
  EXPECT_TRUE(e.isTimeout());
}

// ---------------------------------------------------------------- frames in memory

TEST(WsFrames, EncodingOfLengths) {
  std::array<std::uint8_t, 4> mask{1, 2, 3, 4};
  // b1 is the second byte of the frame: the mask bit 0x80 plus the length code. A length up to 125
  // is its own code, so 125 gives 0xFD; 126 announces a 16-bit length (0xFE) and 127 a 64-bit one
  // (0xFF). head counts the bytes before the mask.
  struct Case {
    size_t n;
    std::uint8_t b1;
    size_t head;
  };
  // The sizes sit on both sides of each change of form: 125 is the last short length, 126 the
  // first with 16 bits, 65535 the last with 16 bits and 65536 the first with 64.
  for (auto c : {Case{0, 0x80, 2}, Case{125, 0xFD, 2}, Case{126, 0xFE, 4}, Case{65535, 0xFE, 4},
                 Case{65536, 0xFF, 10}}) {
    Bytes f = wsEncodeFrame(kWsBinary, pattern(c.n), mask);
    ASSERT_EQ(f.size(), c.head + 4 + c.n) << c.n;
    EXPECT_EQ(f[0], 0x82);
    EXPECT_EQ(f[1], c.b1) << c.n;
    if (c.head == 4) {
      EXPECT_EQ(getU16(&f[2]), c.n);
    }
    if (c.head == 10) {
      // The 64-bit length is read as two big-endian halves. For 65536 the upper half is 0 and the
      // lower half holds the whole value.
      EXPECT_EQ(getU32(&f[2]), 0u);
      EXPECT_EQ(getU32(&f[6]), c.n);
    }
    EXPECT_TRUE(std::equal(mask.begin(), mask.end(), f.begin() + static_cast<long>(c.head)));
    Bytes p = pattern(c.n);
    // Masking is an XOR with the mask byte at i % 4, so applying the same XOR again must give back
    // the original byte.
    for (size_t i = 0; i < c.n; ++i) ASSERT_EQ(f[c.head + 4 + i] ^ mask[i % 4], p[i]);
  }
  EXPECT_EQ(wsEncodeFrame(kWsPong, {}, mask)[0], 0x8A);
}

TEST(WsFrames, ShortReadsAndUnexpectedEof) {
  // Every read returns one byte: the reader still assembles frames.
  auto stream = std::make_unique<net::MemoryStream>();
  net::MemoryStream* s = stream.get();
  s->setMaxChunk(1);
  // 0x7E announces a 16-bit length, and 01 00 is 256 in big-endian order. With one byte per read,
  // even the header has to be put together from several reads.
  Bytes in = {0x82, 0x7E, 0x01, 0x00};
  Bytes body = pattern(256);
  in.insert(in.end(), body.begin(), body.end());
  in.insert(in.end(), {0x82, 0x05, 'a', 'b'});  // 5 announced, 2 there
  s->feed(in);
  s->endInput();
  wsConn conn(std::move(stream));
  auto m = conn.readMsg();
  ASSERT_TRUE(m.ok()) << m.err.text;
  EXPECT_EQ(m.value, body);
  auto cut = conn.readMsg();
  ASSERT_FALSE(cut.ok());
  // A stream that ends inside a frame is told apart from one that ends between frames by its text
  // only; the kind is Eof here too.
  EXPECT_EQ(cut.err.text, "unexpected EOF");
  EXPECT_EQ(cut.err.kind, net::ErrorKind::Eof);
  // The broken frame's bytes are already used up, so the next call starts at the end of the stream
  // and reports the plain "EOF".
  auto end = conn.readMsg();
  EXPECT_EQ(end.err.text, "EOF");
}

TEST(WsFrames, FrameAt64MiBFromMemoryAndMessageBound) {
  // A text frame of exactly 64 MiB, not final, then a continuation of 1 byte: the message would pass
  // 64 MiB, which this client refuses (a bound of our own choosing).
  Bytes in = {0x01, 0x7F, 0, 0, 0, 0, 0x04, 0, 0, 0};
  in.resize(in.size() + k64MiB, 0x5a);
  in.insert(in.end(), {0x80, 0x01, 'x'});
  auto stream = std::make_unique<net::MemoryStream>(in);
  wsConn conn(std::move(stream));
  auto m = conn.readMsg();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.err.text, "message too large");
}

TEST(WsFrames, PongAndReservedOpcodes) {
  // A pong is dropped; the other opcodes count as data.
  Bytes in = {0x8A, 0x02, 'p', 'q', 0x03, 0x01, 'a', 0x80, 0x01, 'b'};
  auto stream = std::make_unique<net::MemoryStream>(in);
  net::MemoryStream* s = stream.get();
  wsConn conn(std::move(stream));
  auto m = conn.readMsg();
  ASSERT_TRUE(m.ok()) << m.err.text;
  EXPECT_EQ(asText(m.value), "ab");
  EXPECT_TRUE(s->written().empty());  // nothing answers a pong
}

// ---------------------------------------------------------------- against the server double

TEST(WsLoopback, HandshakeAndBytesRightBehindTheResponse) {
  Bytes first = {0x82, 0x03, 'o', 'n', 'e'};
  std::string seenRequest;
  WsServerDouble server([&](WsPeer& p) {
    // The frame follows directly after the response, so the client may receive it in the same read
    // as the headers. Bytes read past the empty line must be kept for the first readMsg, or the
    // message would be lost.
    ASSERT_TRUE(p.handshake(first));
    seenRequest = p.request;
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url("ws", "127.0.0.1", ""));
  ASSERT_TRUE(conn);
  auto m = conn->readMsg();
  ASSERT_TRUE(m.ok()) << m.err.text;
  EXPECT_EQ(asText(m.value), "one");
  // Closing comes before join because the script stays in waitEof until the client hangs up. The
  // request text is looked at only after join, when the server's thread no longer writes it.
  conn->close();
  server.join();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(seenRequest.rfind("GET / HTTP/1.1\r\nHost: " + host + "\r\n", 0), 0u) << seenRequest;
  EXPECT_NE(seenRequest.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
  EXPECT_NE(seenRequest.find("\r\nUser-Agent: Velquin-Desktop\r\n\r\n"), std::string::npos);
}

TEST(WsLoopback, LocalhostFallsBackAcrossAddresses) {
  // "localhost" may resolve to ::1 first; the double listens on 127.0.0.1 only.
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url("ws", "localhost"));
  ASSERT_TRUE(conn);
  conn->close();
}

TEST(WsLoopback, FragmentsWithPingBetweenAreJoinedAndPingIsAnswered) {
  std::optional<WsPeer::Frame> pong;
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    ASSERT_TRUE(p.sendFrame(0x01, textBytes("hello, ")));                            // text, not final
    ASSERT_TRUE(p.sendFrame(0x89, textBytes("are you there?")));                     // ping
    // This fragment carries a mask, although servers normally send none. The client has to undo
    // the mask, or "world" would come out garbled.
    ASSERT_TRUE(p.sendFrame(0x80, textBytes("world"), {{0xa1, 0xb2, 0xc3, 0xd4}}));  // continuation, final
    pong = p.readFrame();
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  auto m = conn->readMsg();
  ASSERT_TRUE(m.ok()) << m.err.text;
  EXPECT_EQ(asText(m.value), "hello, world");
  conn->close();  // the pong was sent before readMsg returned
  server.join();
  ASSERT_TRUE(pong);
  // 0x8A is the final bit plus opcode 10, a pong. It must repeat the ping's payload and be masked
  // like any other frame a client sends.
  EXPECT_EQ(pong->b0, 0x8A);
  EXPECT_TRUE(pong->masked);
  EXPECT_EQ(asText(pong->payload), "are you there?");
}

TEST(WsLoopback, CloseFrame) {
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    // 0x03E8 is 1000, the status code for a normal closure, followed by the reason text. Neither
    // shows up in the client's error, which is the same fixed text.
    Bytes reason = {0x03, 0xE8, 'b', 'y', 'e'};
    ASSERT_TRUE(p.sendFrame(0x88, reason));
    // No close frame comes back: the next thing is the client closing the stream.
    auto f = p.readFrame();
    EXPECT_FALSE(f) << "unexpected frame with opcode " << int(f->op());
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  auto m = conn->readMsg();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.err.text, "closed by server");
  conn->close();
}

TEST(WsLoopback, FrameOfExactly64MiBIsRead) {
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    ASSERT_TRUE(p.sendFrame(0x82, pattern(k64MiB, 3)));
    p.waitEof(30s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  auto m = conn->readMsg();
  ASSERT_TRUE(m.ok()) << m.err.text;
  ASSERT_EQ(m.value.size(), k64MiB);
  EXPECT_TRUE(m.value == pattern(k64MiB, 3));
  conn->close();
}

TEST(WsLoopback, FrameOf64MiBPlusOneIsRefused) {
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    ASSERT_TRUE(p.sendHeader(0x82, k64MiB + 1));  // no payload follows: the client must not wait for it
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  auto m = conn->readMsg();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.err.text, "frame too large");
  conn->close();
}

TEST(WsLoopback, HugeAnnouncedLengthIsRefusedAsUnsigned) {
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    // Only the top bit is set. Taken as a signed 64-bit number this would be negative and would
    // slip under a check for "more than 64 MiB"; as an unsigned number it is far above the limit.
    ASSERT_TRUE(p.sendHeader(0x82, 0x8000000000000000ull));
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->readMsg().err.text, "frame too large");
  conn->close();
}

TEST(WsLoopback, LengthFormsReceived) {
  // Pairs of payload size and length form in bits. The last two send 5 bytes with a longer form
  // than needed, and the client accepts them.
  const std::vector<std::pair<size_t, int>> cases = {{0, 7},      {125, 7}, {126, 16}, {65535, 16},
                                                     {65536, 64}, {5, 64},  {5, 16}};
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    for (auto [n, form] : cases)
      ASSERT_TRUE(p.sendFrame(0x82, pattern(n, static_cast<std::uint8_t>(n)), {}, form));
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  for (auto [n, form] : cases) {
    auto m = conn->readMsg();
    ASSERT_TRUE(m.ok()) << m.err.text;
    EXPECT_EQ(m.value, pattern(n, static_cast<std::uint8_t>(n))) << n << " in the " << form << "-bit form";
  }
  conn->close();
}

TEST(WsLoopback, LengthFormsAndMaskingSent) {
  const std::vector<size_t> sizes = {0, 1, 125, 126, 65535, 65536, 300000};
  std::vector<WsPeer::Frame> got;
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    for (size_t i = 0; i < sizes.size(); ++i) {
      auto f = p.readFrame();
      ASSERT_TRUE(f);
      got.push_back(*f);
    }
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  for (size_t n : sizes) ASSERT_FALSE(conn->writeFrame(kWsBinary, pattern(n))) << n;
  conn->close();
  server.join();
  ASSERT_EQ(got.size(), sizes.size());
  std::set<std::array<std::uint8_t, 4>> masks;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto& f = got[i];
    size_t n = sizes[i];
    EXPECT_EQ(f.b0, 0x82);
    EXPECT_TRUE(f.masked) << n;
    // When sending, the client must pick the shortest form that holds the length, whereas on
    // receipt it also takes longer ones.
    EXPECT_EQ(f.form, n < 126 ? 7 : n < 65536 ? 16 : 64) << n;
    EXPECT_EQ(f.len, n);
    EXPECT_EQ(f.payload, pattern(n)) << n;
    masks.insert(f.mask);
  }
  // Seven frames must show at least six different masks. One chance repeat is tolerated, while a
  // mask fixed for the connection would leave a single entry in the set.
  EXPECT_GE(masks.size(), sizes.size() - 1);  // fresh per frame (a repeat is a 1 in 2^32 chance)
}

TEST(WsLoopback, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 4, kFrames = 40;
  // These plain variables are changed only by the server's script and read by the test after
  // server.join(), so they need no lock.
  std::map<int, int> lastSeq;
  int bad = 0, total = 0;
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    for (int i = 0; i < kThreads * kFrames; ++i) {
      auto f = p.readFrame();
      ASSERT_TRUE(f) << "frame " << i;
      ++total;
      const Bytes& b = f->payload;
      if (b.size() < 2 || f->b0 != 0x82 || !f->masked) {
        ++bad;
        continue;
      }
      int tid = b[0], seq = b[1];
      // The first two payload bytes name the thread and its frame number, and the rest can be
      // computed from them. With 40 frames per thread, tid * 64 + seq never repeats and stays
      // below 256: the highest is 3 * 64 + 39 = 231. A piece of another frame mixed into this one
      // would therefore not match.
      Bytes want = pattern(b.size() - 2, static_cast<std::uint8_t>(tid * 64 + seq));
      if (!std::equal(want.begin(), want.end(), b.begin() + 2)) ++bad;
      // Frames of different threads may arrive in any order, but those of one thread must keep the
      // order in which it wrote them.
      if (lastSeq.count(tid) && lastSeq[tid] + 1 != seq) ++bad;
      lastSeq[tid] = seq;
    }
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  std::vector<std::thread> writers;
  std::atomic<int> errors{0};
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int s = 0; s < kFrames; ++s) {
        // With the two leading bytes the payloads are 70002, 302 and 22 bytes long, so the threads
        // mix all three length forms. The large frames give the others the most time to break in
        // if writes were not kept apart.
        size_t n = (s % 3 == 0) ? 70000 : (s % 3 == 1) ? 300 : 20;
        Bytes body = pattern(n, static_cast<std::uint8_t>(t * 64 + s));
        Bytes payload = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(s)};
        payload.insert(payload.end(), body.begin(), body.end());
        if (conn->writeFrame(kWsBinary, payload)) ++errors;
      }
    });
  }
  for (auto& w : writers) w.join();
  conn->close();
  server.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(total, kThreads * kFrames);
  EXPECT_EQ(bad, 0);
}

TEST(WsLoopback, RefusedStatus) {
  // Only 101 is accepted. Even a successful 200 is a refusal, because the server has not switched
  // to the WebSocket protocol.
  for (std::string status : {"HTTP/1.1 403 Forbidden", "HTTP/1.1 200 OK", "HTTP/1.0 400 Bad Request"}) {
    bool closedByClient = false;
    WsServerDouble server([&](WsPeer& p) {
      ASSERT_TRUE(p.answer(status + "\r\nContent-Length: 0\r\n\r\n"));
      closedByClient = p.waitEof(10s);
    });
    auto conn = dialWS(server.url());
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.err.text, "websocket refused: " + status);
    server.join();
    EXPECT_TRUE(closedByClient) << "dialWS must close the stream";
  }
}

TEST(WsLoopback, AcceptHeaderIsNotExamined) {
  // After a status line with " 101" the header lines are read but not examined, so
  // a wrong Sec-WebSocket-Accept (or none) does not refuse the connection.
  WsServerDouble server([&](WsPeer& p) {
    // The line that ends the headers holds three spaces here. It counts as empty, and the frame
    // right after it must be read as a frame, not as one more header line.
    ASSERT_TRUE(p.answer("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: wrong\r\n   \r\n"));
    ASSERT_TRUE(p.sendFrame(0x82, textBytes("in")));
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  EXPECT_EQ(asText(conn->readMsg().value), "in");
  conn->close();
}

TEST(WsLoopback, ServerHangsUpDuringHandshake) {
  // The script reads the request before it ends. Closing a TCP socket with unread data can send a
  // reset, and the client would then see that instead of a clean end of stream.
  WsServerDouble server([&](WsPeer& p) { ASSERT_TRUE(p.readRequest()); });
  auto conn = dialWS(server.url());
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "EOF");
  EXPECT_EQ(conn.err.kind, net::ErrorKind::Eof);
}

TEST(WsLoopback, HandshakeDeadline) {
  bool closedByClient = false;
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.readRequest());
    ASSERT_TRUE(p.sendText("HTTP/1.1 101 Switching"));  // and never the rest
    closedByClient = p.waitEof(10s);
  });
  WsOptions o;
  o.timeouts.handshake = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto conn = dialWS(server.url(), o);
  double took = secondsSince(start);
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.err.isTimeout()) << conn.err.text;
  EXPECT_NE(conn.err.text.find("i/o timeout"), std::string::npos) << conn.err.text;
  // The lower bound shows that the client really waited for its deadline, with 10 ms left for
  // rounding. The upper one is loose, so that a busy machine does not fail the test.
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 5.0);
  server.join();
  EXPECT_TRUE(closedByClient);
}

TEST(WsLoopback, ReadDeadline) {
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.waitEof(10s);
  });
  WsOptions o;
  o.timeouts.read = 300ms;
  auto conn = mustDial(server.url(), o);
  ASSERT_TRUE(conn);
  auto start = std::chrono::steady_clock::now();
  auto m = conn->readMsg();
  double took = secondsSince(start);
  ASSERT_FALSE(m.ok());
  EXPECT_TRUE(m.err.isTimeout()) << m.err.text;
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 5.0);
  conn->close();
}

TEST(WsLoopback, PingsRenewTheReadDeadlineOnlyBetweenMessages) {
  // Under a 500 ms read deadline: pings 200 ms apart for 800 ms, then a message, arrive; a message
  // begun and then kept waiting behind pings for as long fails with a time-out.
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    // The pings arrive after about 200, 400, 600 and 800 ms. Each gap is below 500 ms but the
    // total is above it, so the first readMsg can succeed only if a ping before the message starts
    // a new deadline.
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(200ms);
      ASSERT_TRUE(p.sendFrame(0x89, textBytes("p")));
    }
    ASSERT_TRUE(p.sendFrame(0x82, textBytes("whole")));
    ASSERT_TRUE(p.sendFrame(0x02, textBytes("begun")));
    // These pings could go on for 5 s, far beyond the read deadline. The message "begun" is never
    // finished, so the client has to give up in spite of the steady traffic; its close then makes
    // a send fail, which ends the script.
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      if (!p.sendFrame(0x89, textBytes("p"))) return;
    }
  });
  WsOptions o;
  o.timeouts.read = 500ms;
  auto conn = mustDial(server.url(), o);
  ASSERT_TRUE(conn);
  auto m = conn->readMsg();
  ASSERT_TRUE(m.ok()) << m.err.text;
  EXPECT_EQ(asText(m.value), "whole");
  auto unfinished = conn->readMsg();
  ASSERT_FALSE(unfinished.ok());
  EXPECT_TRUE(unfinished.err.isTimeout()) << unfinished.err.text;
  conn->close();
}

TEST(WsLoopback, WriteDeadline) {
  std::promise<void> done;
  auto finished = done.get_future();
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    // The wait ends as soon as the test sets the promise. The 20 s bound lets the script finish
    // even if a failed assertion leaves the test before that.
    finished.wait_for(20s);  // reads nothing until the client has given up
  });
  WsOptions o;
  o.timeouts.write = 300ms;
  auto conn = mustDial(server.url(), o);
  ASSERT_TRUE(conn);
  auto start = std::chrono::steady_clock::now();
  auto e = conn->writeFrame(kWsBinary, Bytes(32u << 20, 1));  // far more than the socket buffers hold
  double took = secondsSince(start);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.isTimeout()) << e.text;
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 10.0);
  conn->close();
  done.set_value();
}

TEST(WsLoopback, CloseFromAnotherTaskEndsABlockedRead) {
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.waitEof(10s);
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  auto reading = std::async(std::launch::async, [&] { return conn->readMsg(); });
  // Gives the other thread time to get into its blocking read, so that close() has to wake it up
  // instead of merely coming first.
  std::this_thread::sleep_for(100ms);
  auto start = std::chrono::steady_clock::now();
  conn->close();
  // Waits with a limit before get(), so that a read which does not wake up is reported here as a
  // failure.
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
  auto m = reading.get();
  EXPECT_LT(secondsSince(start), 2.0);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.err.kind, net::ErrorKind::Closed) << m.err.text;
  // Writing on a closed connection fails too.
  EXPECT_EQ(conn->writeFrame(kWsBinary, textBytes("late")).kind, net::ErrorKind::Closed);
}

TEST(WsLoopback, ServerEndsTheStreamBetweenFrames) {
  WsServerDouble server([&](WsPeer& p) {
    ASSERT_TRUE(p.handshake());
    ASSERT_TRUE(p.sendFrame(0x82, textBytes("last")));
  });
  auto conn = mustDial(server.url());
  ASSERT_TRUE(conn);
  EXPECT_EQ(asText(conn->readMsg().value), "last");
  auto m = conn->readMsg();
  EXPECT_EQ(m.err.text, "EOF");
}

TEST(WsLoopback, ConnectRefused) {
  // A port that was just free: bound, never listened on, released.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, so the kernel picks a free one and getsockname reads it
  // back. Nothing listens there, so the later connect is refused at once.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  std::string port = std::to_string(ntohs(a.sin_port));
  auto conn = dialWS("ws://127.0.0.1:" + port + "/");
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "dial tcp 127.0.0.1:" + port + ": connect: Connection refused");
}

TEST(WsLoopback, ConnectTimeout) {
  // A listener whose accept queue is full drops further SYNs, so the connect hangs.
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lfd, 0), 0);
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // The fillers do not block, because a connect that finds the queue full would otherwise hold
    // up the test itself.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(50ms);
  WsOptions o;
  o.timeouts.connect = 400ms;
  auto start = std::chrono::steady_clock::now();
  auto conn = dialWS("ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", o);
  double took = secondsSince(start);
  // The sockets are closed before the assertions, since a failing ASSERT returns from the test at
  // once and would leave them open.
  for (int fd : fillers) ::close(fd);
  ::close(lfd);
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.err.isTimeout()) << conn.err.text;
  EXPECT_GE(took, 0.39);
  EXPECT_LT(took, 5.0);
}

TEST(WsLoopback, SocketOptions) {
  WsServerDouble server([&](WsPeer& p) { p.waitEof(10s); });
  net::DialOptions d;
  d.host = "127.0.0.1";
  d.port = std::to_string(server.port());
  // Dials the TCP layer directly, because the options can only be read through the stream's file
  // descriptor. No keep-alive time is given, so the 30 s expected below is the default.
  auto s = net::dialTcpStream(d, net::SteadyClock::now() + 10s);
  ASSERT_TRUE(s.ok()) << s.err.text;
  auto opt = [&](int level, int name) {
    // Starts at -1, a value no check expects, so a failing getsockopt cannot pass for a correct
    // setting.
    int v = -1;
    socklen_t l = sizeof v;
    getsockopt(s.value->fd(), level, name, &v, &l);
    return v;
  };
  EXPECT_EQ(opt(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(opt(IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(opt(IPPROTO_TCP, TCP_KEEPINTVL), 30);
  EXPECT_EQ(opt(IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(s.value->label().rfind("127.0.0.1:", 0), 0u);
  s.value->close();
}

// ---------------------------------------------------------------- TLS

class WsTls : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vq_ws_tls_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    ca_ = test::makeCa("Velquin Test CA");
    otherCa_ = test::makeCa("Somebody Else's CA");
    caFile_ = (dir_ / "ca.pem").string();
    otherCaFile_ = (dir_ / "other-ca.pem").string();
    ASSERT_TRUE(test::writePem(caFile_, ca_.cert.get()));
    ASSERT_TRUE(test::writePem(otherCaFile_, otherCa_.cert.get()));
    good_ = test::makeServerCert(ca_, "localhost", "DNS:localhost,IP:127.0.0.1");
    wrongName_ = test::makeServerCert(ca_, "other.example", "DNS:other.example");
    // An empty directory for SSL_CERT_DIR. It keeps the machine's own certificate directory out of
    // the tests, so that only the file in SSL_CERT_FILE decides whom the client trusts.
    emptyDir_ = (dir_ / "certs").string();
    std::filesystem::create_directories(emptyDir_);
  }
  void TearDown() override {
    // With an error code, remove_all does not throw, so a failed clean-up cannot turn into a test
    // failure.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static inline int counter_ = 0;
  std::filesystem::path dir_;
  test::CertKey ca_, otherCa_, good_, wrongName_;
  std::string caFile_, otherCaFile_, emptyDir_;
};

TEST_F(WsTls, TrustedCaConnectsWithSniAndCarriesFramesBothWays) {
  EnvVar trust("SSL_CERT_FILE", caFile_);
  EnvVar dir("SSL_CERT_DIR", emptyDir_);
  auto ctx = test::makeServerCtx(good_);
  std::string request, sni;
  std::optional<WsPeer::Frame> echoed;
  WsServerDouble server(
      [&](WsPeer& p) {
        sni = p.serverName;
        ASSERT_TRUE(p.handshake());
        request = p.request;
        // A TLS record carries at most 16384 bytes, so these 40000 need at least three. The reader
        // has to join records into a frame and then both fragments into a message.
        ASSERT_TRUE(p.sendFrame(0x02, pattern(40000, 1)));  // across several TLS records, in two fragments
        ASSERT_TRUE(p.sendFrame(0x89, textBytes("tls-ping")));
        ASSERT_TRUE(p.sendFrame(0x80, pattern(30000, 2)));
        // The client answers the ping while it is still reading the message, and it writes its own
        // frame only after readMsg has returned. The pong therefore has to be the first frame to
        // arrive.
        auto pong = p.readFrame();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->op(), kWsPong);
        EXPECT_EQ(asText(pong->payload), "tls-ping");
        echoed = p.readFrame();
        p.waitEof(10s);
      },
      ctx.get());
  auto conn = mustDial(server.url("wss", "localhost"));
  ASSERT_TRUE(conn);
  auto m = conn->readMsg();
  ASSERT_TRUE(m.ok()) << m.err.text;
  Bytes want = pattern(40000, 1), second = pattern(30000, 2);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(m.value, want);
  ASSERT_FALSE(conn->writeFrame(kWsBinary, pattern(100000, 9)));
  // The connection is closed right after the write, yet the server must still receive the whole
  // 100000-byte frame.
  conn->close();
  server.join();
  EXPECT_EQ(sni, "localhost");
  EXPECT_EQ(
      request.rfind("GET /mqtt HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n", 0),
      0u);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->payload, pattern(100000, 9));
}

TEST_F(WsTls, AddressLiteralIsCheckedAgainstTheCertificate) {
  EnvVar trust("SSL_CERT_FILE", caFile_);
  EnvVar dir("SSL_CERT_DIR", emptyDir_);
  auto ctx = test::makeServerCtx(good_);
  // Starts with a value that cannot be the result, so the empty name checked at the end proves
  // that the script ran and stored it.
  std::string sni = "unset";
  WsServerDouble server(
      [&](WsPeer& p) {
        sni = p.serverName;
        ASSERT_TRUE(p.handshake());
        p.waitEof(10s);
      },
      ctx.get());
  auto conn = mustDial(server.url("wss", "127.0.0.1"));
  ASSERT_TRUE(conn);
  conn->close();
  server.join();
  EXPECT_EQ(sni, "");  // no SNI for an address
}

TEST_F(WsTls, UntrustedCaIsRefused) {
  EnvVar trust("SSL_CERT_FILE", otherCaFile_);
  EnvVar dir("SSL_CERT_DIR", emptyDir_);
  auto ctx = test::makeServerCtx(good_);
  // Stays false only if the script is never started: the client breaks off during the TLS
  // handshake, before any WebSocket data is exchanged.
  bool scriptRan = false;
  WsServerDouble server([&](WsPeer&) { scriptRan = true; }, ctx.get());
  auto conn = dialWS(server.url("wss", "localhost"));
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.err.text, "tls localhost:" + std::to_string(server.port()) +
                               ": failed to verify certificate: unable to get local issuer certificate");
  server.join();
  EXPECT_FALSE(scriptRan);
}

TEST_F(WsTls, SystemRootsDoNotTrustTheTestCa) {
  // Without SSL_CERT_FILE the system's roots are used, and they do not know the throwaway CA.
  EnvVar dir("SSL_CERT_DIR", emptyDir_);
  EnvVar trust("SSL_CERT_FILE", "/nonexistent/vq-no-such-file.pem");
  // The variable has to be absent, not set to a bad path. The EnvVar above is there to remember
  // the earlier value and put it back at the end; the path it sets is removed again before the
  // dial.
  unsetenv("SSL_CERT_FILE");
  auto ctx = test::makeServerCtx(good_);
  WsServerDouble server([&](WsPeer&) {}, ctx.get());
  auto conn = dialWS(server.url("wss", "localhost"));
  ASSERT_FALSE(conn.ok());
  EXPECT_NE(conn.err.text.find("failed to verify certificate"), std::string::npos) << conn.err.text;
}

TEST_F(WsTls, CertificateForAnotherHostIsRefused) {
  EnvVar trust("SSL_CERT_FILE", caFile_);
  EnvVar dir("SSL_CERT_DIR", emptyDir_);
  // The certificate comes from the trusted CA, so the chain is in order and only the name check
  // can fail. A host name and an address literal are compared with different entries of the
  // certificate, hence the two blocks with their own messages.
  auto ctx = test::makeServerCtx(wrongName_);
  {
    WsServerDouble server([&](WsPeer&) {}, ctx.get());
    auto conn = dialWS(server.url("wss", "localhost"));
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.err.text, "tls localhost:" + std::to_string(server.port()) +
                                 ": failed to verify certificate: hostname mismatch");
  }
  {
    WsServerDouble server([&](WsPeer&) {}, ctx.get());
    auto conn = dialWS(server.url("wss", "127.0.0.1"));
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.err.text, "tls 127.0.0.1:" + std::to_string(server.port()) +
                                 ": failed to verify certificate: IP address mismatch");
  }
}

TEST_F(WsTls, TlsOlderThan12IsRefused) {
  EnvVar trust("SSL_CERT_FILE", caFile_);
  EnvVar dir("SSL_CERT_DIR", emptyDir_);
  // The certificate and the trusted CA are the same as in the successful test, so only the
  // protocol version can make this handshake fail.
  auto ctx = test::makeServerCtx(good_, TLS1_1_VERSION);
  WsServerDouble server([&](WsPeer&) {}, ctx.get());
  auto conn = dialWS(server.url("wss", "localhost"));
  ASSERT_FALSE(conn.ok());
  EXPECT_NE(conn.err.text.find("handshake"), std::string::npos) << conn.err.text;
}

TEST_F(WsTls, ConnectTimeOutCoversTheTlsHandshake) {
  EnvVar trust("SSL_CERT_FILE", caFile_);
  // A plain TCP listener that never speaks TLS.
  WsServerDouble server([&](WsPeer& p) { p.waitEof(10s); });
  WsOptions o;
  o.timeouts.connect = 400ms;
  auto start = std::chrono::steady_clock::now();
  auto conn = dialWS(server.url("wss", "127.0.0.1"), o);
  double took = secondsSince(start);
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.err.isTimeout()) << conn.err.text;
  EXPECT_GE(took, 0.39);
  EXPECT_LT(took, 5.0);
}

TEST_F(WsTls, ReaderAndWritersAtOnce) {
  // One task reads while others write, on the same TLS stream: the server echoes every frame.
  EnvVar trust("SSL_CERT_FILE", caFile_);
  EnvVar dir("SSL_CERT_DIR", emptyDir_);
  auto ctx = test::makeServerCtx(good_);
  constexpr int kWriters = 3, kFrames = 30;
  WsServerDouble server(
      [&](WsPeer& p) {
        ASSERT_TRUE(p.handshake());
        // The server sends each frame back before it reads the next, so it can stall when its
        // echoes are not collected. That forces the client to read and write at the same time.
        for (int i = 0; i < kWriters * kFrames; ++i) {
          auto f = p.readFrame();
          ASSERT_TRUE(f);
          ASSERT_TRUE(p.sendFrame(0x82, f->payload));
        }
        p.waitEof(10s);
      },
      ctx.get());
  auto conn = mustDial(server.url("wss", "localhost"));
  ASSERT_TRUE(conn);
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int s = 0; s < kFrames; ++s) {
        // Odd frames have 20000 bytes and need more than one TLS record, even ones have 50 and fit
        // into one. Half of the 90 frames are large, about 900000 bytes in each direction.
        Bytes payload = pattern(s % 2 ? 20000 : 50, static_cast<std::uint8_t>(t * 50 + s));
        payload[0] = static_cast<std::uint8_t>(t);
        EXPECT_FALSE(conn->writeFrame(kWsBinary, payload));
      }
    });
  }
  int got = 0;
  for (; got < kWriters * kFrames; ++got) {
    auto m = conn->readMsg();
    ASSERT_TRUE(m.ok()) << m.err.text;
  }
  // The writers are joined only after all the echoes have been read. Waiting for them first could
  // block for good: with nobody reading, the server would stop at a full send buffer, and so would
  // the writers.
  for (auto& w : writers) w.join();
  conn->close();
  EXPECT_EQ(got, kWriters * kFrames);
}

}  // namespace
}  // namespace vq
