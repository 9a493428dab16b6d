// The host's WebSocket client: the small client side of RFC 6455 that carries MQTT to a broker.
//
//   auto conn = dialWS("wss://broker.example/mqtt");          // sub-protocol "mqtt"
//   if (!conn.ok()) log(conn.err.text);
//   conn.value->writeFrame(kWsBinary, packet);                  // any task; one frame at a time on the wire
//   auto msg = conn.value->readMsg();                           // the session's task only
//   conn.value->c->close();                                     // from any task; the reader fails at once
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "net/stream.h"

namespace vq {

// Opcodes.
inline constexpr std::uint8_t kWsContinuation = 0;
inline constexpr std::uint8_t kWsText = 1;
inline constexpr std::uint8_t kWsBinary = 2;
inline constexpr std::uint8_t kWsClose = 8;
inline constexpr std::uint8_t kWsPing = 9;
inline constexpr std::uint8_t kWsPong = 10;

// The largest frame payload read: 64 MiB. Also the bound this client applies to a whole message made of
// fragments (a bound of our own choosing); passing it fails with "message too large".
inline constexpr std::uint64_t kWsMaxFrame = 67108864;
inline constexpr std::uint64_t kWsMaxMessage = kWsMaxFrame;
// The longest status or header line accepted in the upgrade response.
inline constexpr size_t kWsMaxHandshakeLine = 65536;

// The time-outs; tests shorten them.
struct WsTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(10)};    // TCP connect and TLS handshake
  std::chrono::milliseconds keepAlive{std::chrono::seconds(30)};  // TCP keep-alive probe period
  std::chrono::milliseconds handshake{std::chrono::seconds(15)};  // the whole upgrade exchange
  std::chrono::milliseconds write{std::chrono::seconds(20)};      // each frame written
  std::chrono::milliseconds read{std::chrono::seconds(100)};      // each frame read
};

using WsDialer = std::function<net::Result<std::unique_ptr<net::Stream>>(const net::DialOptions&)>;

struct WsOptions {
  WsTimeouts timeouts;
  const net::Clock* clock = nullptr;  // the source of "now" for deadlines; nullptr: net::systemClock()
  WsDialer dial;                      // opens the byte stream; empty: net::dial (TCP, TLS for "wss")
};

// A buffered reader over a stream.
class BufReader {
 public:
  static constexpr size_t kSize = 4096;
  explicit BufReader(net::Stream* s) : s_(s) {}

  // Reads up to and including the first '\n'. A stream error (also "EOF" before a '\n') is returned
  // unchanged; a line longer than maxLen fails with "line too long".
  net::Result<std::string> readLine(size_t maxLen);
  // Fills out completely. The stream's error is returned unchanged, except that an end of the stream
  // after part of out was filled reads "unexpected EOF".
  net::Error readFull(std::span<std::uint8_t> out);
  size_t buffered() const { return end_ - pos_; }

 private:
  net::Error fill();

  net::Stream* s_;
  std::array<std::uint8_t, kSize> buf_{};
  size_t pos_ = 0;
  size_t end_ = 0;
};

// One open broker connection. The connection has no state beyond these fields (and its settings); it is
// closed by closing c.
struct wsConn {
  std::unique_ptr<net::Stream> c;  // the byte stream to the broker
  BufReader r;                     // 4096-byte buffered reader over c, for the handshake and every read
  std::mutex wm;                   // serialises writers: held for one whole frame

  explicit wsConn(std::unique_ptr<net::Stream> stream, WsTimeouts t = {}, const net::Clock* clock = nullptr);
  wsConn(const wsConn&) = delete;
  wsConn& operator=(const wsConn&) = delete;

  // Sends payload as one final frame with opcode op (kWsBinary for MQTT, kWsPong), masked with a fresh
  // mask, in a single write under a 20 s write deadline. Safe from several tasks at once. A failed
  // write may leave half a frame on the wire, so it closes the connection, and every later write
  // fails at once instead of waiting out its own deadline.
  net::Error writeFrame(std::uint8_t op, ByteView payload);
  bool broken() const { return broken_.load(); }
  // The next complete data message (fragments joined); answers pings with pongs, drops pongs. Each frame
  // has 100 s to arrive, and a message that has begun must end within 100 s of its first frame, pings or
  // not; finishBy, when given, is a further bound for the whole read (the MQTT session's unfinished
  // packet). Errors: "closed by server", "frame too large", "message too large", or the stream's error
  // unchanged (a passed deadline is a time-out). One reader only.
  net::Result<Bytes> readMsg(net::Deadline finishBy = std::nullopt);
  // Closes c (makes a blocked readMsg or writeFrame fail).
  void close() { c->close(); }

  WsTimeouts timeouts;
  const net::Clock* clock;

 private:
  std::atomic<bool> broken_{false};
};

// A broker address taken apart.
struct WsUrl {
  std::string scheme;      // "ws" or "wss" (lower case)
  std::string host;        // without port and brackets: for DNS, SNI and the certificate check
  std::string port;        // the URL's, else "443" for "wss" and "80" for "ws"
  std::string hostHeader;  // the host exactly as written in the URL, with its port if it has one
  std::string target;      // path and query; "/" when the path is empty
  bool tls() const { return scheme == "wss"; }
  // host:port, the host in brackets when it contains ':'.
  std::string address() const;
};

// Errors read `parse "URL": reason`. Schemes other than "ws" and "wss" are refused.
net::Result<WsUrl> parseWsUrl(std::string_view url);

// The upgrade request text for the URL and key.
std::string wsRequest(const WsUrl& u, std::string_view key);
// A fresh key: 16 random bytes in standard padded base64 (24 characters).
std::string wsNewKey();
// One final, masked client frame: header, mask, masked payload.
Bytes wsEncodeFrame(std::uint8_t op, ByteView payload, const std::array<std::uint8_t, 4>& mask);

// Opens a connection to a broker address ("ws" or "wss", host, optional port, path and query) with the
// upgrade handshake for the sub-protocol "mqtt". Never returns a half-open connection: every failure
// after the TCP connect closes the stream.
net::Result<std::shared_ptr<wsConn>> dialWS(std::string_view url, const WsOptions& opts = {});

}  // namespace vq
