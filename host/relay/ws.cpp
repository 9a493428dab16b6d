// The WebSocket client's opening: broker address, upgrade request and response.
#include "relay/ws.h"

#include <algorithm>
#include <cctype>

#include "crypto/crypto.h"

namespace vq {

namespace {

// A fixed set, so the result does not depend on the locale as std::isspace would.
bool isSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// True for an empty view, which lets "host:" through to the default port.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Characters allowed in a host name as written (RFC 3986 reg-name: unreserved, sub-delims, '%').
bool hostChar(char ch) {
  // The cast matters: std::isalnum is undefined for a negative char, which a byte above 0x7f can
  // be.
  if (std::isalnum(static_cast<unsigned char>(ch))) return true;
  return std::string_view("-._~%!$&'()*+,;=").find(ch) != std::string_view::npos;
}

bool ipv6Char(char ch) {
  return std::isxdigit(static_cast<unsigned char>(ch)) || ch == ':' || ch == '.' || ch == '%' ||
         std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '~';
}

// Maps the URL-safe alphabet to the standard one and pads to a multiple of four: 16 bytes make 22
// characters, then "==" brings them to 24.
std::string toStdBase64(ByteView b) {
  std::string s = toB64u(b);
  for (char& ch : s) {
    if (ch == '-') ch = '+';
    if (ch == '_') ch = '/';
  }
  while (s.size() % 4) s.push_back('=');
  return s;
}

}  // namespace

std::string WsUrl::address() const {
  // Only a host written in brackets can contain ':', and parsing strips them, so "::1" with port
  // 443 becomes "[::1]:443" again.
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

// Cuts the URL from left to right: scheme, authority, then path and query. Each piece is checked
// before it is stored, and the first problem ends the parse.
net::Result<WsUrl> parseWsUrl(std::string_view url) {
  auto fail = [&](const std::string& reason) {
    return net::Error::other("parse \"" + std::string(url) + "\": " + reason);
  };
  // The host and target are later copied unchanged into the request text, where a line break or
  // space would split a line or the request's fields.
  for (char ch : url) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return fail("invalid control character in URL");
    if (ch == ' ') return fail("invalid character \" \" in URL");
  }
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return fail("missing protocol scheme");
  WsUrl u;
  // An address without a scheme fails here or just below: "localhost:8080" reads as the
  // unsupported scheme "localhost".
  for (size_t i = 0; i < colon; ++i) {
    char ch = url[i];
    bool ok =
        std::isalpha(static_cast<unsigned char>(ch)) ||
        (i > 0 && (std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.'));
    if (!ok) return fail("first path segment in URL cannot contain colon");
    u.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  if (u.scheme != "ws" && u.scheme != "wss") return fail("unsupported scheme \"" + u.scheme + "\"");
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return fail("missing \"//\" after the scheme");
  rest.remove_prefix(2);

  size_t authEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authEnd);
  std::string_view tail = authEnd == std::string_view::npos ? std::string_view{} : rest.substr(authEnd);
  // Drops user information up to the last '@', so it reaches neither the host nor the Host header.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return fail("missing host");

  std::string_view host, port;
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("invalid port \"" + std::string(after) + "\" after host");
      port = after.substr(1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), ipv6Char))
      return fail("invalid IPv6 host \"" + std::string(host) + "\"");
  } else {
    // Splits at the last colon. In an unbracketed "a:b:80" the host is then "a:b", which hostChar
    // refuses, so IPv6 addresses need brackets.
    size_t c = authority.rfind(':');
    host = authority.substr(0, c);
    if (c != std::string_view::npos) port = authority.substr(c + 1);
    if (host.empty()) return fail("missing host");
    if (!std::all_of(host.begin(), host.end(), hostChar))
      return fail("invalid character in host name \"" + std::string(host) + "\"");
  }
  if (!allDigits(port)) return fail("invalid port \":" + std::string(port) + "\" after host");

  u.host = std::string(host);
  u.port = !port.empty() ? std::string(port) : u.tls() ? "443" : "80";
  u.hostHeader = std::string(authority);

  std::string_view path = tail.substr(0, tail.find_first_of("?#"));
  u.target = path.empty() ? "/" : std::string(path);
  // A '?' after '#' belongs to the fragment, which is never sent: "/mqtt?a=1#x" gives "/mqtt?a=1",
  // and "#x?a=1" gives just "/".
  if (size_t q = tail.find('?'); q != std::string_view::npos && q < tail.find('#')) {
    std::string_view query = tail.substr(q);
    u.target += std::string(query.substr(0, query.find('#')));
  }
  return u;
}

std::string wsRequest(const WsUrl& u, std::string_view key) {
  std::string r;
  r += "GET " + u.target + " HTTP/1.1\r\n";
  r += "Host: " + u.hostHeader + "\r\n";
  r += "Upgrade: websocket\r\n";
  r += "Connection: Upgrade\r\n";
  r += "Sec-WebSocket-Key: " + std::string(key) + "\r\n";
  r += "Sec-WebSocket-Version: 13\r\n";
  r += "Sec-WebSocket-Protocol: mqtt\r\n";
  r += "User-Agent: Velquin-Desktop\r\n";
  // The empty line ends the request; without it the server would keep waiting for headers.
  r += "\r\n";
  return r;
}

std::string wsNewKey() {
  auto key = crypto::randomArray<16>();
  return toStdBase64(key);
}

// Parses the address, opens the stream, then sends the request and reads the response up to its
// blank line. Errors before the stream exists are returned directly; later ones go through fail,
// which closes it first.
net::Result<std::shared_ptr<wsConn>> dialWS(std::string_view url, const WsOptions& opts) {
  auto parsed = parseWsUrl(url);
  if (!parsed.ok()) return parsed.err;
  const WsUrl& u = parsed.value;
  const net::Clock& clock = opts.clock ? *opts.clock : net::systemClock();

  net::DialOptions d;
  d.host = u.host;
  d.port = u.port;
  d.tls = u.tls();
  d.timeout = opts.timeouts.connect;
  d.keepAlive = opts.timeouts.keepAlive;
  auto stream = opts.dial ? opts.dial(d) : net::dial(d);
  if (!stream.ok()) return stream.err;
  if (!stream.value) return net::Error::other("dial " + u.address() + ": no stream");

  auto conn = std::make_shared<wsConn>(std::move(stream.value), opts.timeouts, &clock);
  auto fail = [&](net::Error e) -> net::Result<std::shared_ptr<wsConn>> {
    conn->c->close();
    return e;
  };

  // One fixed point in time for the write and all reads that follow, so a server sending its
  // headers slowly gains no extra time per line.
  conn->c->setDeadline(clock.now() + opts.timeouts.handshake);
  std::string request = wsRequest(u, wsNewKey());
  if (auto e = conn->c->write(asBytes(request))) return fail(e);

  // Read through conn->r, not the stream: the buffer may already hold the first frame bytes that
  // followed the headers, and readMsg continues from the same buffer.
  auto status = conn->r.readLine(kWsMaxHandshakeLine);
  if (!status.ok()) return fail(status.err);
  if (status.value.find(" 101") == std::string::npos)
    return fail(net::Error::other("websocket refused: " + std::string(trimSpace(status.value))));
  // The header lines are not examined.
  for (;;) {
    auto line = conn->r.readLine(kWsMaxHandshakeLine);
    if (!line.ok()) return fail(line.err);
    // The line still carries its "\r\n", so the blank line ending the headers is empty only after
    // trimming.
    if (trimSpace(line.value).empty()) break;
  }
  // Lifts the handshake limit, which would otherwise cut off the open connection later; readMsg
  // and writeFrame set their own deadlines.
  conn->c->setDeadline(std::nullopt);
  return conn;
}

}  // namespace vq
