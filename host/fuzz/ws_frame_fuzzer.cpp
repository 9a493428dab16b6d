// Fuzz target: arbitrary bytes from the broker's side, read by the WebSocket client through an
// in-memory stream, so that no input can crash it, make it read past its buffers or return a message
// over the bound.
//
// Input: the first byte chooses how the bytes arrive; the rest is what the "broker" sends.
//   bits 0-3: the largest read the stream returns (1..15 bytes; 0: as much as asked for)
//   bit 4:    the rest starts with the upgrade response, read by dialWS, before the frames
//
// Without libFuzzer (the CMake build) this file is linked with replay_main.cpp and replays the corpus in
// host/fuzz/corpus/ws_frame_fuzzer/. With clang and libFuzzer (from /work/main, one command):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DVQ_LIBFUZZER -Ihost
//     host/fuzz/ws_frame_fuzzer.cpp host/ws.cpp host/ws_frame.cpp host/net/memory_stream.cpp
//     host/net/stream.cpp host/net/tcp_posix.cpp host/net/tls_openssl.cpp host/bytes.cpp
//     host/crypto/crypto_openssl.cpp -lssl -lcrypto -o ws_frame_fuzzer
//   ./ws_frame_fuzzer -max_total_time=300 -rss_limit_mb=4096 new_corpus host/fuzz/corpus/ws_frame_fuzzer
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/memory_stream.h"
#include "relay/ws.h"

namespace {

bool expectedError(const std::string& text) {
  return text == "EOF" || text == "unexpected EOF" || text == "frame too large" ||
         text == "message too large" || text == "closed by server" || text == "line too long" ||
         text.rfind("websocket refused: ", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace vq;
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  ByteView rest = size > 0 ? ByteView(data + 1, size - 1) : ByteView{};

  auto stream = std::make_unique<net::MemoryStream>(rest);
  stream->endInput();
  if (flags & 0x0f) stream->setMaxChunk(flags & 0x0f);
  stream->discardWrites(true);

  std::shared_ptr<wsConn> conn;
  if (flags & 0x10) {
    WsOptions o;
    o.dial = [&stream](const net::DialOptions&) -> net::Result<std::unique_ptr<net::Stream>> {
      return std::unique_ptr<net::Stream>(std::move(stream));
    };
    auto opened = dialWS("ws://fuzz.invalid/mqtt", o);
    if (!opened.ok()) {
      if (!expectedError(opened.err.text)) std::abort();
      return 0;
    }
    conn = opened.value;
  } else {
    conn = std::make_shared<wsConn>(std::move(stream));
  }

  // Every message needs at least 2 bytes of input, so this ends at the end of the input.
  for (;;) {
    auto msg = conn->readMsg();
    if (!msg.ok()) {
      if (!expectedError(msg.err.text)) std::abort();
      break;
    }
    if (msg.value.size() > kWsMaxMessage) std::abort();
  }
  return 0;
}
