// The WebSocket client's frames: the buffered reader, sending (writeFrame) and receiving (readMsg).
#include <algorithm>
#include <cstring>

#include "crypto/crypto.h"
#include "relay/ws.h"

namespace vq {

namespace {

// p[i] ^= mask[i % 4], eight bytes at a time (the mask is copied out first, so that the compiler need not
// assume that writing p changes it).
void xorMask(std::uint8_t* p, size_t n, const std::array<std::uint8_t, 4>& mask) {
  std::uint8_t m8[8];
  for (int i = 0; i < 8; ++i) m8[i] = mask[i & 3];
  std::uint64_t word;
  std::memcpy(&word, m8, 8);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, 8);
    v ^= word;
    std::memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] ^= m8[i & 7];
}

}  // namespace

// ---------------------------------------------------------------- BufReader

net::Error BufReader::fill() {
  pos_ = end_ = 0;
  auto n = s_->read(buf_);
  if (!n.ok()) return n.err;
  end_ = n.value;
  return {};
}

net::Result<std::string> BufReader::readLine(size_t maxLen) {
  std::string line;
  for (;;) {
    if (pos_ == end_) {
      if (auto e = fill()) return e;
    }
    const std::uint8_t* start = buf_.data() + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    size_t take = nl ? static_cast<size_t>(static_cast<const std::uint8_t*>(nl) - start) + 1 : end_ - pos_;
    if (line.size() + take > maxLen) return net::Error::other("line too long");
    line.append(reinterpret_cast<const char*>(start), take);
    pos_ += take;
    if (nl) return line;
  }
}

net::Error BufReader::readFull(std::span<std::uint8_t> out) {
  size_t got = 0;
  auto failed = [&](net::Error e) {
    if (e.kind == net::ErrorKind::Eof && got > 0)
      return net::Error::make(net::ErrorKind::Eof, "unexpected EOF");
    return e;
  };
  while (got < out.size()) {
    if (pos_ < end_) {
      size_t n = std::min(end_ - pos_, out.size() - got);
      std::memcpy(out.data() + got, buf_.data() + pos_, n);
      pos_ += n;
      got += n;
    } else if (out.size() - got >= kSize) {
      // A large payload is read straight into its place, not through the buffer.
      auto n = s_->read(out.subspan(got));
      if (!n.ok()) return failed(n.err);
      got += n.value;
    } else if (auto e = fill()) {
      return failed(e);
    }
  }
  return {};
}

// ---------------------------------------------------------------- wsConn

wsConn::wsConn(std::unique_ptr<net::Stream> stream, WsTimeouts t, const net::Clock* clk)
    : c(std::move(stream)), r(c.get()), timeouts(t), clock(clk ? clk : &net::systemClock()) {}

Bytes wsEncodeFrame(std::uint8_t op, ByteView payload, const std::array<std::uint8_t, 4>& mask) {
  const size_t n = payload.size();
  Bytes f;
  f.reserve(14 + n);
  f.push_back(static_cast<std::uint8_t>(0x80 | (op & 0x0f)));
  if (n < 126) {
    f.push_back(static_cast<std::uint8_t>(0x80 | n));
  } else if (n < 65536) {
    f.push_back(0xFE);
    putU16(f, static_cast<std::uint16_t>(n));
  } else {
    f.push_back(0xFF);
    putU32(f, static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32));
    putU32(f, static_cast<std::uint32_t>(n));
  }
  f.insert(f.end(), mask.begin(), mask.end());
  const size_t off = f.size();
  f.insert(f.end(), payload.begin(), payload.end());
  xorMask(f.data() + off, n, mask);
  return f;
}

net::Error wsConn::writeFrame(std::uint8_t op, ByteView payload) {
  std::lock_guard lock(wm);
  if (broken_.load()) return net::Error::other("connection broken by an earlier write");
  std::array<std::uint8_t, 4> mask;
  crypto::randomBytes(mask);
  Bytes frame = wsEncodeFrame(op, payload, mask);
  c->setWriteDeadline(clock->now() + timeouts.write);
  net::Error err = c->write(frame);
  if (err) {
    broken_.store(true);
    c->close();
  }
  return err;
}

net::Result<Bytes> wsConn::readMsg(net::Deadline finishBy) {
  Bytes msg;
  // Between messages every frame (pings too) renews the deadline. Once a message has begun it must
  // end within one read time-out: pings in between do not buy a half-sent message more time.
  net::Deadline messageBy = finishBy;
  bool begun = false;
  for (;;) {
    net::TimePoint frameBy = clock->now() + timeouts.read;
    if (messageBy && *messageBy < frameBy) frameBy = *messageBy;
    c->setReadDeadline(frameBy);

    std::array<std::uint8_t, 2> head;
    if (auto e = r.readFull(head)) return e;
    std::uint64_t len = head[1] & 0x7f;
    if (len == 126) {
      std::array<std::uint8_t, 2> ext;
      if (auto e = r.readFull(ext)) return e;
      len = getU16(ext.data());
    } else if (len == 127) {
      std::array<std::uint8_t, 8> ext;
      if (auto e = r.readFull(ext)) return e;
      len = std::uint64_t{getU32(ext.data())} << 32 | getU32(ext.data() + 4);
    }
    if (len > kWsMaxFrame) return net::Error::other("frame too large");

    const bool masked = head[1] & 0x80;
    std::array<std::uint8_t, 4> mask{};
    if (masked) {
      if (auto e = r.readFull(mask)) return e;
    }
    const std::uint8_t op = head[0] & 0x0f;
    const bool control = op == kWsClose || op == kWsPing || op == kWsPong;
    if (!control && msg.size() + len > kWsMaxMessage) return net::Error::other("message too large");

    Bytes payload(static_cast<size_t>(len));
    if (auto e = r.readFull(payload)) return e;
    if (masked) xorMask(payload.data(), payload.size(), mask);

    switch (op) {
      case kWsClose:
        return net::Error::other("closed by server");  // no close frame is sent back
      case kWsPing:
        // A failed pong is not this read's failure: a broken link shows in the next read.
        writeFrame(kWsPong, payload);
        continue;
      case kWsPong:
        continue;
      default:  // continuation, text, binary (and the reserved data opcodes)
        if (!begun) {
          begun = true;
          net::TimePoint by = clock->now() + timeouts.read;
          if (!messageBy || by < *messageBy) messageBy = by;
        }
        if (msg.empty()) {
          msg = std::move(payload);
        } else {
          msg.insert(msg.end(), payload.begin(), payload.end());
        }
        if (head[0] & 0x80) return msg;
    }
  }
}

}  // namespace vq
