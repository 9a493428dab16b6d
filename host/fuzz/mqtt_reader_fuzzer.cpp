// Fuzz target: arbitrary bytes from a broker through the MQTT packet splitter and the PUBLISH parser,
// so that no input can crash them, make them hand out a packet over the size cap, or keep bytes after
// the stream was given up on.
//
// Input: the first byte is the size of each feed (1..255; 0: everything at once); the rest is the stream.
//
// Without libFuzzer (the CMake build) this file is linked with replay_main.cpp and replays the corpus in
// host/fuzz/corpus/mqtt_reader_fuzzer/.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "relay/mqtt_packets.h"

using namespace vq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] ? data[0] : size;
  ByteView rest(data + 1, size - 1);
  mqReader r;
  while (!rest.empty()) {
    size_t n = std::min(step, rest.size());
    r.feed(rest.first(n));
    rest = rest.subspan(n);
    while (auto p = r.next()) {
      if (p->body.size() > kMqMaxPacket) std::abort();
      if ((p->first >> 4) == 3) {
        if (auto pub = mqParsePublish(p->first, p->body))
          if (pub->topic.size() + pub->payload.size() > p->body.size()) std::abort();
      }
    }
    if (r.tooLarge && r.next()) std::abort();
    // What stays after draining is less than one packet.
    if (!r.tooLarge && r.buf.size() - r.pos > kMqMaxPacket + 5) std::abort();
  }
  return 0;
}
